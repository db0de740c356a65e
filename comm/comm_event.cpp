/*
 * Keeps an event's state in raised_ and wakes waiters through a descriptor or a futex, as chosen
 * in Create. Raise and Lower first look at the flag without a lock and return if there is nothing
 * to change. The descriptor kind then looks again under transition_, since another thread may have
 * made the same change meanwhile; the futex kind takes no lock and counts its waiters in waiters_.
 */
#include "comm_event.h"

#include <chrono>

#include "futex.h"

bool CommEvent::Create(bool raised, bool pollable) {
  Close();
  if (pollable) {
    wake_ = std::make_unique<WakeFd>();
    // created_ is still false here, so after a failure Raise and Lower do nothing and Wait returns
    // false at once.
    if (wake_->fd() < 0) {
      wake_.reset();
      return false;
    }
  }
  created_ = true;
  raised_.store(0, std::memory_order_release);
  if (raised) Raise();
  return true;
}

void CommEvent::Raise() {
  if (!created_ || raised_.load(std::memory_order_acquire)) return;
  if (!wake_) {
    // The store and the load of the waiter count pair with the waiter's
    // count and check of the word: one of the two sides always sees the other.
    raised_.store(1, std::memory_order_seq_cst);
    if (waiters_.load(std::memory_order_seq_cst) > 0) FutexWakeAll(raised_);
    return;
  }
  std::lock_guard<std::mutex> hold(transition_);
  if (raised_.load(std::memory_order_relaxed)) return;
  wake_->Wake();
  raised_.store(1, std::memory_order_release);
}

void CommEvent::Lower() {
  if (!created_ || !raised_.load(std::memory_order_acquire)) return;
  if (!wake_) {
    raised_.store(0, std::memory_order_seq_cst);
    return;
  }
  std::lock_guard<std::mutex> hold(transition_);
  if (!raised_.load(std::memory_order_relaxed)) return;
  wake_->Clear();
  raised_.store(0, std::memory_order_release);
}

bool CommEvent::Wait(int32_t milliseconds) {
  if (!created_) return false;
  if (IsRaised()) return true;
  if (wake_) {
    FdWatch watch{wake_->fd(), kFdReadable};
    return FdWait(&watch, 1, milliseconds < 0 ? -1 : milliseconds) > 0 && watch.Any(kFdReadable);
  }
  using Clock = std::chrono::steady_clock;
  const auto until = Clock::now() + std::chrono::milliseconds(milliseconds < 0 ? 0 : milliseconds);
  waiters_.fetch_add(1, std::memory_order_seq_cst);
  // A wake-up alone proves nothing, so the word is read again and the time left worked out anew:
  // of 50 ms with 20 gone, 30 remain.
  while (raised_.load(std::memory_order_seq_cst) == 0) {
    int64_t leftNs = -1;
    if (milliseconds >= 0) {
      leftNs = std::chrono::duration_cast<std::chrono::nanoseconds>(until - Clock::now()).count();
      if (leftNs <= 0) break;
    }
    FutexWait(raised_, 0, leftNs);
  }
  waiters_.fetch_sub(1, std::memory_order_seq_cst);
  // Reading the flag once more lets a raise that lands just as the time runs out still count.
  return IsRaised();
}

void CommEvent::Close() {
  wake_.reset();
  created_ = false;
  raised_.store(0, std::memory_order_release);
}

void CommEvent::Done() {
  Raise();
  Close();
}
