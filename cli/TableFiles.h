#pragma once
// One file a table in a folder of the user's: names that the file system takes as one plain
// name in that folder, and writes that never leave it.
#include <QByteArray>

#include <string>
#include <vector>

// The most bytes of a table's name that its file name keeps, well inside the 255 that common
// file systems allow, with room for a suffix that tells two tables apart and ".sql".
inline constexpr std::size_t kMaxFileStem = 200;

// One file name ("NAME.sql") for each table, in the same order: no '/', no NUL or control
// character, no "..", no leading '.', at most kMaxFileStem bytes before the suffix. Names that
// need no change keep it; two names that would be the same (also when they differ only in case,
// for file systems that ignore it) are told apart by "~2", "~3", ... in the order given.
std::vector<std::string> TableFileNames(const std::vector<std::string>& tables);

// The folder, opened once and written only through its descriptor, so that a link planted in
// it or swapped for it while the command runs leads nowhere else.
class TOutputFolder {
public:
  // Creates the folder when missing. Refuses a path whose last part is a symbolic link, or
  // that is no folder; the failure is a TCommandError.
  explicit TOutputFolder(const std::string& path);
  ~TOutputFolder();
  TOutputFolder(const TOutputFolder&) = delete;
  TOutputFolder& operator=(const TOutputFolder&) = delete;

  // Writes a new file and renames it over `name`: an entry already there (a file, a symbolic or
  // a hard link) is replaced, never written through. A failure is a TCommandError.
  void Write(const std::string& name, const QByteArray& bytes);

private:
  std::string path_;
  int fd_ = -1;
  unsigned serial_ = 0;
};
