#include "cli/TableFiles.h"

#include "cli/Output.h"
#include "host/classes/TemporaryFiles.h"
#include "text/TextUtil.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {
std::string Stem(const std::string& table) {
  std::string stem;
  stem.reserve(table.size());
  for (const char ch : table) {
    const auto c = static_cast<unsigned char>(ch);
    const bool control = c < 0x20 || c == 0x7f;
    // A leading dot hides the file; two dots in a row could climb out of the folder.
    const bool dot = c == '.' && (stem.empty() || stem.back() == '.');
    stem += (c == '/' || c == '\\' || control || dot) ? '_' : ch;
  }
  // ".sql" follows, which a trailing dot would make "..".
  if (!stem.empty() && stem.back() == '.') stem.back() = '_';
  if (stem.size() > kMaxFileStem) {
    std::size_t cut = kMaxFileStem;
    // Never in the middle of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  if (stem.empty()) stem = "_";
  return stem;
}

std::string Errno() { return std::strerror(errno); }

// The temporaries start with a dot, which no table's file name does.
const std::string kTemporaryPrefix = ".";
}  // namespace

std::vector<std::string> TableFileNames(const std::vector<std::string>& tables) {
  std::vector<std::string> stems(tables.size()), names(tables.size());
  std::unordered_set<std::string> taken;
  // First the names that need no change, so that a table keeps its own name where it can.
  for (std::size_t i = 0; i < tables.size(); ++i) {
    stems[i] = Stem(tables[i]);
    if (stems[i] == tables[i] && taken.insert(Lower(stems[i])).second) names[i] = stems[i] + ".sql";
  }
  for (std::size_t i = 0; i < tables.size(); ++i) {
    if (!names[i].empty()) continue;
    std::string candidate = stems[i];
    for (unsigned n = 2; !taken.insert(Lower(candidate)).second; ++n) candidate = stems[i] + "~" + std::to_string(n);
    names[i] = candidate + ".sql";
  }
  return names;
}

TOutputFolder::TOutputFolder(const std::string& path) : path_(path) {
  if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
    throw TCommandError{QString::fromStdString("cannot create the folder " + path + ": " + Errno())};
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    // With O_DIRECTORY, Linux reports a symbolic link as no folder.
    struct stat entry {};
    const bool link = error == ELOOP || (::lstat(path.c_str(), &entry) == 0 && S_ISLNK(entry.st_mode));
    const std::string why = link ? "it is a symbolic link; give the folder it leads to" : std::strerror(error);
    throw TCommandError{QString::fromStdString("cannot write into " + path + ": " + why)};
  }
  // What a run that was killed (SIGKILL, a crash, a power cut) left behind.
  RemoveStaleTemporaries(fd_, kTemporaryPrefix);
}

TOutputFolder::~TOutputFolder() {
  if (fd_ >= 0) ::close(fd_);
}

void TOutputFolder::Write(const std::string& name, const QByteArray& bytes) {
  const auto fail = [&](const std::string& why) {
    return TCommandError{QString::fromStdString("cannot write " + path_ + "/" + name + ": " + why)};
  };
  std::string temporary;
  int file = -1;
  // From before it exists until it has its name, SIGINT or SIGTERM takes the temporary away. A
  // name that is taken already holds our pid, so it is what a dead process of that pid left.
  std::optional<TSignalRemoval> removal;
  for (int tries = 0; file < 0 && tries < 100; ++tries) {
    temporary = kTemporaryPrefix + TemporaryTag() + std::to_string(++serial_) + ".tmp";
    removal.reset();
    removal.emplace(fd_, std::vector<std::string>{temporary});
    file = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (file < 0 && errno != EEXIST) throw fail(Errno());
  }
  if (file < 0) throw fail("no free temporary name");
  const char* at = bytes.constData();
  std::size_t left = static_cast<std::size_t>(bytes.size());
  while (left > 0) {
    const ssize_t n = ::write(file, at, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string why = Errno();
      ::close(file);
      ::unlinkat(fd_, temporary.c_str(), 0);
      throw fail(why);
    }
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  if (::close(file) != 0 || ::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) {
    const std::string why = Errno();
    ::unlinkat(fd_, temporary.c_str(), 0);
    throw fail(why);
  }
}
