// A manual-reset event: once raised it stays raised, and every wait on it
// succeeds, until someone lowers it.
//
// A pollable event rests on a wake-up descriptor, so a worker can wait on it
// together with a socket or a tty in one wait, and the door can block on it
// beside the keyboard. An event that is only ever waited on by itself rests
// on a futex word instead, and lowering it costs no system call.
//
// Raising an event that is already raised, and lowering one that is already
// lowered, cost one atomic load and no system call: the door raises request
// events on every send and every carrier check.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "fd_wait.h"

class CommEvent {
 public:
  CommEvent() = default;
  ~CommEvent() { Close(); }
  CommEvent(const CommEvent&) = delete;
  CommEvent& operator=(const CommEvent&) = delete;

  // Makes the event, raised or lowered as asked; false when the system gives
  // no descriptor. Without `pollable` it has no descriptor (Fd() is -1).
  bool Create(bool raised, bool pollable = true);
  void Raise();
  void Lower();
  bool IsRaised() const { return raised_.load(std::memory_order_acquire) != 0; }
  // Waits up to `milliseconds` (negative: without limit); true only when the
  // event was raised within that time.
  bool Wait(int32_t milliseconds);
  // Readable exactly while the event is raised; -1 before Create and for an
  // event made without `pollable`.
  int Fd() const { return wake_ ? wake_->fd() : -1; }
  void Close();
  // Raises the event once more so that no waiter is left hanging, then closes.
  void Done();

 private:
  bool created_ = false;
  std::unique_ptr<WakeFd> wake_;  // the descriptor of a pollable event
  // 0 lowered, 1 raised; also the futex word of an event without descriptor.
  std::atomic<uint32_t> raised_{0};
  std::atomic<uint32_t> waiters_{0};
  // Serialises the transitions of a pollable event, so the flag and the
  // descriptor never disagree.
  std::mutex transition_;
};
