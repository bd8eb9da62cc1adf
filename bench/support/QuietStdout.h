#pragma once
// Standard output sent to /dev/null while it lives, for a command run as a user runs it whose
// printing is not what is measured; flushed on both sides so that no line lands on the wrong one.
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

class TQuietStdout {
public:
  TQuietStdout() {
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    null_ = ::open("/dev/null", O_WRONLY);
    ::dup2(null_, STDOUT_FILENO);
  }
  ~TQuietStdout() {
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    ::close(null_);
  }
  TQuietStdout(const TQuietStdout&) = delete;
  TQuietStdout& operator=(const TQuietStdout&) = delete;

private:
  int saved_ = -1;
  int null_ = -1;
};
