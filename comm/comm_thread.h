// One worker thread. There is no forced termination: a worker ends itself
// when it sees its port's stop request, and a worker that does not end in
// time is left alone (detached) together with everything it may use.
#pragma once

#include <pthread.h>

#include <cstdint>

using CommThreadEntry = void (*)(void* param);

class CommThread {
 public:
  CommThread() = default;
  ~CommThread();
  CommThread(const CommThread&) = delete;
  CommThread& operator=(const CommThread&) = delete;

  // Starts a thread that calls entry(param). The stack is at least
  // stackSize bytes; sanitizer builds need more than the transports ask for,
  // so a floor applies. True when the thread was created.
  bool Start(uint32_t stackSize, CommThreadEntry entry, void* param);
  // Names the thread for ps, top and the idle-cost harness (15 characters).
  void Name(const char* name);
  bool Started() const { return started_; }
  // The worker has said it is done (its done event is raised): wait for its
  // last instructions to finish.
  void Join();
  // The worker did not end in time: let it run on, unowned.
  void Abandon();

 private:
  pthread_t thread_{};
  bool started_ = false;
};
