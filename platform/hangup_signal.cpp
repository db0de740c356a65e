/*
 * Turns signals into a flag and a readable pipe end. The handler sets the flag before it writes
 * the byte, so a wait woken by the descriptor already finds the flag set.
 */
#include "hangup_signal.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

std::atomic<bool> signalled{false};
int wakeRead = -1;
int wakeWrite = -1;

void OnHangup(int) {
  const int saved = errno;
  signalled.store(true);
  const char byte = 1;
  ssize_t ignored = ::write(wakeWrite, &byte, 1);  // non-blocking: a full pipe already wakes
  (void)ignored;
  // The write may change errno, which the interrupted code could be about to check.
  errno = saved;
}

}  // namespace

void CatchHangupSignals(std::initializer_list<int> signals) {
  // A later call keeps the first pipe, so a descriptor already handed out stays valid.
  if (wakeRead < 0) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    for (int fd : fds) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    wakeRead = fds[0];
    wakeWrite = fds[1];
  }
  struct sigaction action {};
  action.sa_handler = OnHangup;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int sig : signals) sigaction(sig, &action, nullptr);
}

bool HangupSignalled() { return signalled.load(); }

int HangupSignalFd() { return wakeRead; }
