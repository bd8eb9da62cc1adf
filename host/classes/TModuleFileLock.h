#pragma once
// The lock that every save of a module file holds across its reading, comparing and renaming.
#include "host/classes/TModuleFile.h"

#include <chrono>
#include <string>

// How long a save waits for another one to finish. A save holds the lock for the few
// milliseconds its file takes to read and write; a holder past this is stuck or gone astray.
inline constexpr std::chrono::milliseconds kModuleFileLockWait{10000};

// Another save held the lock for longer than the wait; nothing was saved.
class EModuleFileLocked : public EModuleFileError {
public:
  using EModuleFileError::EModuleFileError;
};

// An exclusive hold on a module file's lock for the life of the object. The lock is an advisory
// lock (flock) on NAME.lock beside the module, not on the module itself: a save renames a new
// file over the module, so a lock on the module's own inode would be left behind on the old
// file, where a writer that opened it earlier still waits. The lock file lives only while a save
// holds it: the holder removes it before it lets go, and a waiter that wins the lock of a file
// removed meanwhile starts again on the one that is there now.
class TModuleFileLock {
public:
  // Waits at most `wait` for the lock, then throws EModuleFileLocked. A lock file that cannot be
  // made, or a name beside the module that is not a plain file (a link, a pipe), is an
  // EModuleFileError: the save would not be safe.
  explicit TModuleFileLock(const std::string& fileName, std::chrono::milliseconds wait = kModuleFileLockWait);
  ~TModuleFileLock();
  TModuleFileLock(const TModuleFileLock&) = delete;
  TModuleFileLock& operator=(const TModuleFileLock&) = delete;

  // The module file it locks.
  const std::string& FileName() const { return fileName_; }

private:
  std::string fileName_;
  std::string lockName_;
  int fd_ = -1;
};
