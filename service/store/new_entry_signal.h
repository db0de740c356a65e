// Where waiters for new entries sleep: the newest id this process knows of,
// raised by its own adds and by whatever hears of other instances' adds, and
// a condition that wakes every waiter when it rises.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace service {

class NewEntrySignal {
 public:
  void Publish(long long id) {
    {
      std::lock_guard lock(mutex_);
      if (id <= newest_) return;
      newest_ = id;
    }
    changed_.notify_all();
  }

  long long Newest() const {
    std::lock_guard lock(mutex_);
    return newest_;
  }

  // The newest id once it is above afterId, or whatever it is when `until`
  // comes.
  long long WaitAbove(long long afterId, std::chrono::steady_clock::time_point until) const {
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, until, [&] { return newest_ > afterId; });
    return newest_;
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  long long newest_ = 0;
};

}  // namespace service
