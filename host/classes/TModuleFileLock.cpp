#include "host/classes/TModuleFileLock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string WaitText(std::chrono::milliseconds wait) {
  if (wait.count() % 1000 == 0) return std::to_string(wait.count() / 1000) + " s";
  return std::to_string(wait.count()) + " ms";
}

}  // namespace

TModuleFileLock::TModuleFileLock(const std::string& fileName, std::chrono::milliseconds wait)
    : fileName_(fileName), lockName_(fileName + ".lock") {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + wait;
  const auto refused = [&](const std::string& why) {
    return EModuleFileError(fileName_ + ": cannot save the module (" + why + "); the old file is unchanged");
  };
  const auto timedOut = [&] {
    return EModuleFileLocked(fileName_ + ": another save held the lock " + lockName_ + " for all of the " +
                             WaitText(wait) + " this one waits; the module was not saved");
  };
  // flock has no time limit of its own: the lock is tried without blocking, in pauses that grow
  // from a millisecond, since another save is usually done within a few.
  std::chrono::milliseconds pause{1};
  for (;;) {
    // Read-only is enough for flock and lets anyone who may save the module take it. A link
    // planted at the name is not followed (it would make the lock create a file elsewhere), and
    // a pipe planted there does not hold up the open.
    const int fd = open(lockName_.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
      const int error = errno;
      if (error == EINTR) continue;
      throw refused(error == ELOOP ? lockName_ + " is a symbolic link"
                                   : "cannot open its lock file " + lockName_ + ": " + std::strerror(error));
    }
    struct stat held {};
    if (fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
      close(fd);
      throw refused(lockName_ + " is not a plain file");
    }
    for (;;) {
      if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
      const int error = errno;
      if (error == EINTR) continue;
      if (error != EWOULDBLOCK) {
        close(fd);
        throw refused("cannot lock " + lockName_ + ": " + std::strerror(error));
      }
      const Clock::time_point now = Clock::now();
      if (now >= deadline) {
        close(fd);
        throw timedOut();
      }
      std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
      pause = std::min(pause * 2, std::chrono::milliseconds(20));
    }
    // The lock counts only on the file that bears the name now: the last holder removes its file
    // before it lets go, so the one won may have no name any more, and whoever came since made
    // and locked a new one.
    struct stat named {};
    if (lstat(lockName_.c_str(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino) {
      fd_ = fd;
      return;
    }
    close(fd);
    if (Clock::now() >= deadline) throw timedOut();
  }
}

TModuleFileLock::~TModuleFileLock() {
  // Removed while still held: a waiter that wins it after this finds it nameless and starts
  // again, so at most one holder ever has the file that bears the name.
  unlink(lockName_.c_str());
  close(fd_);
}
