// Concurrent adds of one process stored in batches, one transaction and so
// one flush to disk each: the first poster to find no batch running takes
// everyone waiting along and stores them together, while the next batch
// gathers behind it. One poster alone is a batch of one. A batch is stored
// whole or not at all, and every poster in it gets the same status.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "wall_store.h"

namespace service {

class AddBatcher {
 public:
  static constexpr std::size_t kBatchMax = 64;

  struct Pending {
    const NewOneLiner* entry;
    int window;
    AddResult result;
  };

  // The highest id a stored batch made new (resends found make none), or 0.
  static long long NewestStored(const std::vector<Pending*>& batch) {
    long long newest = 0;
    for (const Pending* p : batch)
      if (!p->result.duplicate && p->result.id > newest) newest = p->result.id;
    return newest;
  }

  // storeBatch(std::vector<Pending*>&) stores them in one transaction,
  // filling each result, and answers for all of them.
  template <typename StoreBatch>
  StoreStatus Add(const NewOneLiner& entry, int window, AddResult& out, StoreBatch&& storeBatch) {
    Waiting me{{&entry, window, {}}, {}, false};
    std::unique_lock lock(mutex_);
    queue_.push_back(&me);
    while (!me.done) {
      if (leading_) {
        done_.wait(lock);
        continue;
      }
      leading_ = true;
      std::vector<Waiting*> batch;
      while (!queue_.empty() && batch.size() < kBatchMax) {
        batch.push_back(queue_.front());
        queue_.pop_front();
      }
      lock.unlock();
      std::vector<Pending*> pending;
      for (Waiting* w : batch) pending.push_back(&w->pending);
      StoreStatus status = storeBatch(pending);
      lock.lock();
      for (Waiting* w : batch) {
        w->status = status;
        if (!status.ok()) w->pending.result = {};
        w->done = true;
      }
      leading_ = false;
      done_.notify_all();
    }
    out = me.pending.result;
    return me.status;
  }

 private:
  struct Waiting {
    Pending pending;
    StoreStatus status;
    bool done;
  };

  std::mutex mutex_;
  std::condition_variable done_;
  std::deque<Waiting*> queue_;
  bool leading_ = false;
};

}  // namespace service
