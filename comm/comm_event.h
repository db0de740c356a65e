// A manual-reset event: once raised it stays raised, and every wait on it
// succeeds, until someone lowers it.
//
// It rests on an eventfd, so a worker can wait on it together with a socket
// or a tty in one poll(), and the door can block on it beside the keyboard.
// Raising an event that is already raised, and lowering one that is already
// lowered, cost one atomic load and no system call: the door raises request
// events on every send and every carrier check.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

class CommEvent {
 public:
  CommEvent() = default;
  ~CommEvent() { Close(); }
  CommEvent(const CommEvent&) = delete;
  CommEvent& operator=(const CommEvent&) = delete;

  // Makes the event, raised or lowered as asked; false when the system gives
  // no descriptor.
  bool Create(bool raised);
  void Raise();
  void Lower();
  bool IsRaised() const { return raised_.load(std::memory_order_acquire); }
  // Waits up to `milliseconds` (negative: without limit); true only when the
  // event was raised within that time.
  bool Wait(int32_t milliseconds) const;
  // Readable exactly while the event is raised; -1 before Create.
  int Fd() const { return fd_; }
  void Close();
  // Raises the event once more so that no waiter is left hanging, then closes.
  void Done();

 private:
  int fd_ = -1;
  std::atomic<bool> raised_{false};
  // Serialises the transitions, so the flag and the descriptor never disagree.
  std::mutex transition_;
};
