#include "host/db/engines/MariaDBOptionFile.h"

#include "text/TextUtil.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <fstream>

std::string ReadOptionFilePassword(std::istream& in, const std::string& extraGroup) {
  // An option file is a few lines; a bigger one is not what the user meant to give.
  constexpr std::size_t kLimit = 4 * 1024 * 1024;
  constexpr auto kEnd = std::char_traits<char>::eof();
  std::size_t read = 0;
  std::string line, password;
  bool inGroup = false;
  for (bool more = true; more;) {
    // Line by line, but never past the limit, also where no line break comes; a line that the
    // limit cuts is not what the file says, so it is not read.
    line.clear();
    std::char_traits<char>::int_type c = kEnd;
    while (read < kLimit && (c = in.get()) != kEnd && c != '\n') {
      line += static_cast<char>(c);
      ++read;
    }
    if (c == '\n') ++read;
    else if (c != kEnd) break;
    else more = false;
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';' || line[0] == '!') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      if (close == std::string::npos) continue;
      const std::string group = Lower(Trim(line.substr(1, close - 1)));
      inGroup = group == "client" || group == "client-server" || group == "client-mariadb" ||
                (!extraGroup.empty() && group == Lower(extraGroup));
      continue;
    }
    if (!inGroup) continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Lower(Trim(line.substr(0, eq)));
    std::replace(key.begin(), key.end(), '_', '-');
    if (key != "password") continue;
    std::string value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    password = value;
  }
  return password;
}

std::string HomeOptionFile() {
  const QString home = QDir::homePath();
  return home.isEmpty() ? std::string() : (home + "/.my.cnf").toStdString();
}

// Like the client programs, a file that anyone may write is not trusted.
std::string OptionFilePassword(const std::string& file, const std::string& extraGroup) {
  const std::string path = file.empty() ? HomeOptionFile() : file;
  QFileInfo info(QString::fromStdString(path));
  if (!info.isFile() || (info.permissions() & QFileDevice::WriteOther)) return {};
  std::ifstream in(path);
  return ReadOptionFilePassword(in, extraGroup);
}
