#include "host/classes/TemporaryFiles.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <mutex>
#include <unistd.h>

namespace {

// The handler may run at any instruction, so what it reads is prepared beforehand in fixed
// storage: a slot is filled while it is Filling and read by the handler only once Armed.
enum : int { kFree = 0, kFilling = 1, kArmed = 2 };

struct TSlot {
  std::atomic<int> state{kFree};
  int folder = AT_FDCWD;
  char name[PATH_MAX] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler reads the slots' states");

// A handful suffice: a process writes one temporary at a time, with SQLite's companions.
TSlot gSlots[32];
struct sigaction gPriorInt {}, gPriorTerm {};

void RemoveOnSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  for (TSlot& slot : gSlots)
    if (slot.state.load(std::memory_order_acquire) == kArmed) ::unlinkat(slot.folder, slot.name, 0);
  errno = savedErrno;
  const struct sigaction& prior = signal == SIGINT ? gPriorInt : gPriorTerm;
  if ((prior.sa_flags & SA_SIGINFO) && prior.sa_sigaction) {
    prior.sa_sigaction(signal, info, context);
  } else if (!(prior.sa_flags & SA_SIGINFO) && prior.sa_handler != SIG_DFL && prior.sa_handler != SIG_IGN) {
    prior.sa_handler(signal);
  } else {
    // The default action, as if we had never been here: the process ends by this signal, and
    // its parent sees so.
    ::sigaction(signal, &prior, nullptr);
    ::raise(signal);
  }
}

void InstallFor(int signal, struct sigaction& prior) {
  if (::sigaction(signal, nullptr, &prior) != 0) return;
  // nohup and the like asked for the signal to be ignored; so it stays.
  if (!(prior.sa_flags & SA_SIGINFO) && prior.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_sigaction = RemoveOnSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  // Both at once would otherwise interrupt one removal with the other's re-raise.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  ::sigaction(signal, &action, nullptr);
}

void InstallHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    InstallFor(SIGINT, gPriorInt);
    InstallFor(SIGTERM, gPriorTerm);
  });
}

bool TakeDigits(const std::string& text, std::size_t& at, long long& value, long long most) {
  const std::size_t start = at;
  value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    value = value * 10 + (text[at] - '0');
    if (value > most) return false;
    ++at;
  }
  return at > start;
}

}  // namespace

std::string TemporaryTag() {
  return "kovrel-" + std::to_string(::getpid()) + "-";
}

pid_t TemporaryOwner(const std::string& name, const std::string& prefix, const std::vector<std::string>& suffixes) {
  static const std::string kTag = "kovrel-";
  if (name.compare(0, prefix.size(), prefix) != 0 || name.compare(prefix.size(), kTag.size(), kTag) != 0) return 0;
  std::size_t at = prefix.size() + kTag.size();
  long long pid = 0, serial = 0;
  if (!TakeDigits(name, at, pid, INT_MAX) || pid <= 0) return 0;
  if (at >= name.size() || name[at++] != '-') return 0;
  if (!TakeDigits(name, at, serial, LLONG_MAX / 10)) return 0;
  if (name.compare(at, 4, ".tmp") != 0) return 0;
  const std::string rest = name.substr(at + 4);
  if (!rest.empty()) {
    bool known = false;
    for (const std::string& suffix : suffixes) known = known || rest == suffix;
    if (!known) return 0;
  }
  return static_cast<pid_t>(pid);
}

int RemoveStaleTemporaries(int folder, const std::string& prefix, const std::vector<std::string>& suffixes) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return 0;
  }
  int removed = 0;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir)) {
    const pid_t owner = TemporaryOwner(entry->d_name, prefix, suffixes);
    // EPERM means the process is there but another user's; only a pid that is gone is stale.
    if (owner <= 0 || owner == self || ::kill(owner, 0) == 0 || errno != ESRCH) continue;
    if (::unlinkat(folder, entry->d_name, 0) == 0) ++removed;
  }
  ::closedir(dir);
  return removed;
}

TSignalRemoval::TSignalRemoval(int folder, const std::vector<std::string>& names) {
  InstallHandlers();
  for (const std::string& name : names) {
    if (name.empty() || name.size() >= PATH_MAX) continue;
    for (int i = 0; i < static_cast<int>(std::size(gSlots)); ++i) {
      int expected = kFree;
      if (!gSlots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acq_rel)) continue;
      gSlots[i].folder = folder;
      std::memcpy(gSlots[i].name, name.c_str(), name.size() + 1);
      gSlots[i].state.store(kArmed, std::memory_order_release);
      slots_.push_back(i);
      break;
    }
  }
}

TSignalRemoval::~TSignalRemoval() {
  for (int i : slots_) gSlots[i].state.store(kFree, std::memory_order_release);
}
