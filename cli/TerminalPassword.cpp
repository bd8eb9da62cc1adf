#include "cli/TerminalPassword.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The most a typed password may take; a longer line is no password, and memory stays bounded.
constexpr std::size_t kMaxPassword = 4096;

// The terminal, opened apart from the standard streams: those may be pipes or files.
class TTerminal {
public:
  TTerminal() : fd_(open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
  ~TTerminal() {
    if (fd_ >= 0) close(fd_);
  }
  TTerminal(const TTerminal&) = delete;
  TTerminal& operator=(const TTerminal&) = delete;
  int Fd() const { return fd_; }

private:
  int fd_;
};

// The settings to put back when a signal ends the program while echo is off; only the handler
// and the one TNoEcho alive touch them.
int gQuietFd = -1;
termios gLoudSettings{};

extern "C" void RestoreEchoAndDie(int signal) {
  if (gQuietFd >= 0) tcsetattr(gQuietFd, TCSANOW, &gLoudSettings);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Echo off while it lives; the settings before it come back at its end, and also when Ctrl+C or
// another signal ends the program meanwhile, so that the terminal is not left silent.
class TNoEcho {
public:
  explicit TNoEcho(int fd) : fd_(fd) {
    if (tcgetattr(fd_, &saved_) != 0) return;
    termios quiet = saved_;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    gQuietFd = fd_;
    gLoudSettings = saved_;
    for (int i = 0; i < kSignals; ++i) previous_[i] = std::signal(kEnding[i], RestoreEchoAndDie);
    active_ = tcsetattr(fd_, TCSAFLUSH, &quiet) == 0;
  }
  ~TNoEcho() {
    if (active_) tcsetattr(fd_, TCSAFLUSH, &saved_);
    for (int i = 0; i < kSignals; ++i) std::signal(kEnding[i], previous_[i]);
    gQuietFd = -1;
  }
  TNoEcho(const TNoEcho&) = delete;
  TNoEcho& operator=(const TNoEcho&) = delete;
  bool Active() const { return active_; }

private:
  static constexpr int kSignals = 4;
  static constexpr int kEnding[kSignals] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
  int fd_;
  termios saved_{};
  bool active_ = false;
  void (*previous_[kSignals])(int) = {};
};

void WriteAll(int fd, const std::string& text) {
  std::size_t at = 0;
  while (at < text.size()) {
    const ssize_t n = write(fd, text.data() + at, text.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    at += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool HasTerminal() { return TTerminal().Fd() >= 0; }

bool ReadTerminalPassword(const std::string& prompt, std::string& password) {
  std::fill(password.begin(), password.end(), '\0');
  password.clear();
  const TTerminal terminal;
  if (terminal.Fd() < 0) return false;
  bool ended = false;
  {
    // Echo goes off before the prompt shows: what is typed once it shows is never echoed, nor
    // dropped by the switch.
    const TNoEcho quiet(terminal.Fd());
    // Without echo turned off the password would show as it is typed.
    if (!quiet.Active()) return false;
    WriteAll(terminal.Fd(), prompt);
    password.reserve(kMaxPassword);
    char c = 0;
    while (password.size() < kMaxPassword) {
      const ssize_t n = read(terminal.Fd(), &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      if (c == '\n' || c == '\r') {
        ended = true;
        break;
      }
      password += c;
    }
    c = 0;
  }
  if (ended) return true;
  std::fill(password.begin(), password.end(), '\0');
  password.clear();
  return false;
}
