#pragma once
// Temporary files that a stopped process leaves behind neither when SIGINT or SIGTERM ends it
// nor, once it died of anything else, after the next process that writes there has looked.
#include <string>
#include <sys/types.h>
#include <vector>

// What starts the name of every temporary of this process after its own prefix:
// "kovrel-PID-", so that another process can tell whose it is.
std::string TemporaryTag();

// The pid of the process that owns `name`, when `name` is `prefix` + "kovrel-PID-SERIAL.tmp"
// with SERIAL of digits, followed by nothing or by one of `suffixes` (such as SQLite's
// "-journal"); otherwise 0.
pid_t TemporaryOwner(const std::string& name, const std::string& prefix, const std::vector<std::string>& suffixes = {});

// Removes from the folder open at `folder` every temporary by the rule above whose owning process
// no longer exists (kill(pid, 0) says so). A process that lives, also one of another user, keeps
// its files. Returns how many were removed; a folder that cannot be read is left alone.
int RemoveStaleTemporaries(int folder, const std::string& prefix, const std::vector<std::string>& suffixes = {});

// While it lives, SIGINT and SIGTERM remove the entries `names` in the folder open at `folder`
// (AT_FDCWD with absolute names) before the signal takes its course, so that an interrupted
// write leaves nothing. The handler only unlinks what was prepared here and raises the signal
// again; it is installed the first time and keeps a signal that was ignored ignored.
class TSignalRemoval {
public:
  TSignalRemoval(int folder, const std::vector<std::string>& names);
  ~TSignalRemoval();
  TSignalRemoval(const TSignalRemoval&) = delete;
  TSignalRemoval& operator=(const TSignalRemoval&) = delete;

private:
  std::vector<int> slots_;
};
