// A re-entrant lock: the thread that holds it may enter again.
//
// The door's one-byte sends take a queue lock per byte, so entering must be
// cheap: a plain mutex, with the owner told apart by the address of a
// thread-local marker, and a short spin before sleeping on a held lock.
//
// For the thread-safety analysis it is a plain capability: holding it
// twice on one path is not something the analysis follows, so code that
// re-enters does so through calls that take it themselves.
#pragma once

#include <atomic>
#include <mutex>

#include "thread_annotations.h"

class CAPABILITY("mutex") CommLock {
 public:
  void Enter() ACQUIRE() {
    const void* self = Self();
    // Only this thread ever stores its own marker, so a match means it holds
    // the lock already.
    if (owner_.load(std::memory_order_acquire) == self) {
      ++depth_;
      return;
    }
    // The other side holds a queue lock only for a copy; spinning a little
    // is cheaper than sleeping and being woken.
    for (int spin = 0; !mutex_.try_lock(); ++spin) {
      if (spin >= kSpins) {
        mutex_.lock();
        break;
      }
      Pause();
    }
    owner_.store(self, std::memory_order_release);
    depth_ = 1;
  }
  void Leave() RELEASE() {
    if (--depth_ > 0) return;
    owner_.store(nullptr, std::memory_order_relaxed);
    mutex_.unlock();
  }
  // For std::unique_lock and friends.
  void lock() ACQUIRE() { Enter(); }
  void unlock() RELEASE() { Leave(); }

 private:
  static constexpr int kSpins = 2000;
  static void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }
  static const void* Self() {
    static thread_local const char marker = 0;
    return &marker;
  }

  std::mutex mutex_;
  std::atomic<const void*> owner_{nullptr};
  int depth_ = 0;  // only the holder touches it
};

// A plain mutex that the analysis knows, for state that only short
// sections touch.
class CAPABILITY("mutex") CommMutex {
 public:
  void lock() ACQUIRE() { mutex_.lock(); }
  void unlock() RELEASE() { mutex_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  std::mutex mutex_;
};

// Holds a CommMutex for a scope, or until Release.
class SCOPED_CAPABILITY CommMutexHold {
 public:
  explicit CommMutexHold(CommMutex& mutex) ACQUIRE(mutex) : mutex_(&mutex) { mutex_->lock(); }
  ~CommMutexHold() RELEASE() {
    if (mutex_) mutex_->unlock();
  }
  void Release() RELEASE() {
    mutex_->unlock();
    mutex_ = nullptr;
  }
  CommMutexHold(const CommMutexHold&) = delete;
  CommMutexHold& operator=(const CommMutexHold&) = delete;

 private:
  CommMutex* mutex_;
};

// Holds a CommLock for a scope; the analysis knows it as the lock's guard.
class SCOPED_CAPABILITY CommHold {
 public:
  explicit CommHold(CommLock& lock) ACQUIRE(lock) : lock_(lock) { lock_.Enter(); }
  ~CommHold() RELEASE() { lock_.Leave(); }
  CommHold(const CommHold&) = delete;
  CommHold& operator=(const CommHold&) = delete;

 private:
  CommLock& lock_;
};
