// The MariaDB option-file reader (ReadOptionFilePassword) that gives a connection its password.
// The first byte picks the extra group (odd: "Kovrel") and whether the text is also read as a
// file that never ends (0x0e); the rest is the file.
//
// MariaDB's client library reads option files only while it connects and keeps nothing of them
// when the connection fails, so it cannot be asked without a server; and its reader does things
// ours does not need (escapes, !include). The checks are properties instead:
//  - any bytes are read without fault; the password is text of the file, from one line;
//  - it is the same password when the lines end in CR LF, when comment and blank lines come
//    first, and when a server group with a password of its own follows;
//  - the reading is bounded: the text repeated without end is read to no more than the limit,
//    also when it holds no line break (for the first few such inputs of a process only: each
//    takes long).
#include "fuzz/FuzzCheck.h"
#include "host/db/engines/MariaDBOptionFile.h"

#include <istream>
#include <sstream>
#include <streambuf>
#include <string>

namespace {

// The same bytes over and over, counting what was taken.
class TEndless : public std::streambuf {
public:
  explicit TEndless(const std::string& text) {
    // Whole copies in a block of some size, so that the reader is not called back every few bytes.
    while (text_.size() < 64 * 1024) text_ += text;
  }
  std::size_t Taken() const { return taken_ + static_cast<std::size_t>(gptr() - eback()); }

protected:
  int_type underflow() override {
    taken_ += static_cast<std::size_t>(gptr() - eback());
    setg(text_.data(), text_.data(), text_.data() + text_.size());
    return traits_type::to_int_type(text_[0]);
  }

private:
  std::string text_;
  std::size_t taken_ = 0;
};

std::string Read(const std::string& file, const std::string& group) {
  std::istringstream in(file);
  return ReadOptionFilePassword(in, group);
}

std::string Replaced(const std::string& s, const std::string& from, const std::string& to) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    if (s.compare(i, from.size(), from) == 0) {
      out += to;
      i += from.size();
    } else {
      out += s[i++];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string group = (data[0] & 1) ? "Kovrel" : "";
  // Reading to the limit takes a good part of a second under the sanitizers, and the inputs that
  // descend from an endless one stay endless, so a process reads only its first few that way.
  // A kept input replayed alone is read the same way again.
  static int endlessRuns = 0;
  const bool endless = data[0] == 0x0e && endlessRuns < 16;
  if (endless) ++endlessRuns;
  const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string password = Read(file, group);
  FUZZ_CHECK(password.find('\n') == std::string::npos, "a password of more than one line");
  FUZZ_CHECK(file.find(password) != std::string::npos, "a password that is not text of the file");

  FUZZ_CHECK(Read(Replaced(file, "\n", "\r\n"), group) == password, "another password with CR LF line ends");
  FUZZ_CHECK(Read("# Kovrel\n\n  ; comment\n" + file, group) == password, "another password after comments");
  FUZZ_CHECK(Read(file + "\n[mysqld]\npassword=server\n[mariadb]\npassword = server\n", group) == password,
             "a server group's password");

  if (endless && !file.empty()) {
    TEndless source(file);
    std::istream in(&source);
    ReadOptionFilePassword(in, group);
    // The reader's limit is 4 MB; a line that it cuts there is not read on.
    FUZZ_CHECK(source.Taken() <= 4 * 1024 * 1024 + file.size(), "an endless file read past the limit");
  }
  return 0;
}
