#include "temp_file.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// The one file a signal handler may have to remove; set while it exists.
// unlink() is safe to call from a handler.
char g_pendingPath[4096];
volatile sig_atomic_t g_pending = 0;

extern "C" void RemovePendingAndDie(int sig) {
  if (g_pending) unlink(g_pendingPath);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

TempFile::TempFile(const std::string& prefix, OnSignal onSignal) {
  onSignal_ = onSignal == OnSignal::kRemove;
  if (onSignal_ && prefix.size() + 7 > sizeof g_pendingPath) {
    errno_ = ENAMETOOLONG;
    error_ = "list file path too long";
    return;
  }
  std::vector<char> name(prefix.begin(), prefix.end());
  for (char c : std::string_view("XXXXXX")) name.push_back(c);
  name.push_back('\0');
  // Block the cleanup signals while the name is published, so a handler
  // never sees half a path.
  sigset_t all, old;
  if (onSignal_) {
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
  }
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  errno_ = fd_ < 0 ? errno : 0;
  if (fd_ >= 0) {
    path_ = name.data();
    if (onSignal_) {
      std::memcpy(g_pendingPath, name.data(), name.size());
      g_pending = 1;
    }
  }
  if (onSignal_) sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd_ < 0) error_ = std::string("cannot create ") + name.data() + ": " + std::strerror(errno_);
}

TempFile::~TempFile() {
  Close();
  if (!path_.empty() && !kept_) unlink(path_.c_str());  // A file that cannot be removed is left; nothing else to do.
  Forget();
}

bool TempFile::Close() {
  if (fd_ < 0) return true;
  const int fd = fd_;
  fd_ = -1;
  return close(fd) == 0;
}

void TempFile::Keep() {
  kept_ = true;
  Forget();
}

void TempFile::Forget() {
  if (onSignal_) g_pending = 0;
  onSignal_ = false;
}

void RemoveTempFileOnSignals() {
  struct sigaction sa {};
  sa.sa_handler = RemovePendingAndDie;
  sigfillset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaction(sig, &sa, nullptr);
}
