// Signals taken as messages rather than by handlers: blocked, so that no
// thread is interrupted by them, and read one by one from a descriptor by
// the thread that acts on them (a server stopping cleanly, reloading its
// settings).
#pragma once

#include <initializer_list>

class SignalQueue {
 public:
  // Blocks the signals in the calling thread and in every thread it starts
  // from now on: make the queue before starting any.
  explicit SignalQueue(std::initializer_list<int> signals);
  ~SignalQueue();
  SignalQueue(const SignalQueue&) = delete;
  SignalQueue& operator=(const SignalQueue&) = delete;

  // Readable while a signal waits; -1 when none could be made.
  int Fd() const { return fd_; }
  // The next signal, waiting for one; 0 once Interrupt was called (or the
  // queue is unusable).
  int Take();
  // The next signal when one waits, else 0 at once.
  int TakeIfAny();
  // Makes Take, in any thread, return 0 from now on.
  void Interrupt();

 private:
  int fd_ = -1;
  int interruptRead_ = -1, interruptWrite_ = -1;
};

// A write to a connection the peer closed fails with EPIPE instead of
// ending the program.
void IgnoreBrokenPipe();
