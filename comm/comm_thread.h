// One worker thread. There is no forced termination: a worker ends itself
// when it sees its port's stop request, and a worker that does not end in
// time is left alone (detached) together with everything it may use.
#pragma once

#include <cstdint>
#include <memory>

using CommThreadEntry = void (*)(void* param);

class CommThread {
 public:
  CommThread() = default;
  ~CommThread();
  CommThread(const CommThread&) = delete;
  CommThread& operator=(const CommThread&) = delete;

  // Starts a thread that calls entry(param), named `name` for ps, top and
  // the idle-cost harness (15 characters). The stack is at least stackSize
  // bytes; sanitizer builds need more than the transports ask for, so a
  // floor applies. True when the thread was created.
  bool Start(uint32_t stackSize, const char* name, CommThreadEntry entry, void* param);
  bool Started() const { return started_; }
  // The worker has said it is done (its done event is raised): wait for its
  // last instructions to finish.
  void Join();
  // The worker did not end in time: let it run on, unowned.
  void Abandon();

  struct Shared;

 private:
  // Threads run detached: a worker that ends by itself (the reader after a
  // hang-up) while nobody stops the port, as in a session whose connection
  // belongs to the BBS, must not be left behind as an unjoined thread. Join
  // waits for the mark the thread sets after its entry routine returned.
  std::shared_ptr<Shared> shared_;
  bool started_ = false;
};
