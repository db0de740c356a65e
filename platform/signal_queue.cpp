/*
 * Turns chosen signals into something a thread can wait for. The constructor blocks them and opens
 * a signalfd for the same set; Take polls that together with a pipe, which Interrupt writes to.
 */
#include "signal_queue.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>

SignalQueue::SignalQueue(std::initializer_list<int> signals) {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : signals) sigaddset(&set, sig);
  // Left unblocked, a signal would take its usual action instead of waiting in the descriptor.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  fd_ = signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  int wake[2];
  if (pipe2(wake, O_CLOEXEC | O_NONBLOCK) == 0) {
    interruptRead_ = wake[0];
    interruptWrite_ = wake[1];
  }
}

SignalQueue::~SignalQueue() {
  for (int fd : {fd_, interruptRead_, interruptWrite_}) {
    if (fd >= 0) close(fd);
  }
}

int SignalQueue::TakeIfAny() {
  signalfd_siginfo info{};
  ssize_t n;
  do {
    n = read(fd_, &info, sizeof info);
  } while (n < 0 && errno == EINTR);
  return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
}

int SignalQueue::Take() {
  if (fd_ < 0) return 0;
  for (;;) {
    pollfd fds[2] = {{fd_, POLLIN, 0}, {interruptRead_, POLLIN, 0}};
    const int r = poll(fds, interruptRead_ >= 0 ? 2 : 1, -1);
    if (r < 0 && errno == EINTR) continue;
    // The byte in the pipe is never read, so every later Take returns 0 too, even with a signal
    // waiting.
    if (r < 0 || fds[1].revents) return 0;
    // Another thread may have taken the signal since the poll; then this gives 0 and the wait
    // starts over.
    if (const int sig = TakeIfAny()) return sig;
  }
}

void SignalQueue::Interrupt() {
  const char one = 1;
  if (interruptWrite_ >= 0 && write(interruptWrite_, &one, 1) < 0) {
    // Full: Take is woken already.
  }
}

void IgnoreBrokenPipe() { signal(SIGPIPE, SIG_IGN); }
