#include "temp_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <vector>

namespace cgi {
namespace {

// The one file a signal handler may have to remove; set while it exists.
// unlink() is safe to call from a handler.
char g_pendingPath[4096];
volatile std::sig_atomic_t g_pending = 0;

extern "C" void RemovePendingAndDie(int sig) {
  if (g_pending) unlink(g_pendingPath);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

TempFile::TempFile(const std::string& prefix) {
  if (prefix.size() + 7 > sizeof g_pendingPath) {
    error_ = "list file path too long";
    return;
  }
  std::vector<char> name(prefix.begin(), prefix.end());
  for (char c : std::string_view("XXXXXX")) name.push_back(c);
  name.push_back('\0');
  // Block the cleanup signals while the name is published, so a handler
  // never sees half a path.
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  fd_ = mkostemp(name.data(), O_CLOEXEC);
  int err = errno;
  if (fd_ >= 0) {
    path_ = name.data();
    std::memcpy(g_pendingPath, name.data(), name.size());
    g_pending = 1;
  }
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd_ < 0) error_ = std::string("cannot create ") + name.data() + ": " + std::strerror(err);
}

TempFile::~TempFile() {
  Close();
  if (!path_.empty()) {
    unlink(path_.c_str());  // A file that cannot be removed is left; nothing else to do.
    g_pending = 0;
  }
}

void TempFile::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

void InstallTempFileCleanup() {
  struct sigaction sa {};
  sa.sa_handler = RemovePendingAndDie;
  sigfillset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaction(sig, &sa, nullptr);
}

}  // namespace cgi
