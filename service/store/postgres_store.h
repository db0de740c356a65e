// The wall in a shared PostgreSQL database, for several chalkwalld
// processes on one or more machines. Each process keeps a fixed pool of
// connections, opened as needed and opened again after the server was gone,
// so the service resumes on its own. A process's concurrent adds are stored
// in batches, one commit each; batches are serialised across instances by an
// advisory lock held to commit, so ids become visible in the order they were
// given: a reader paging forward by id never skips an entry that commits
// late. Every add also sends a notification that other instances' waiters
// for new entries hear.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "add_batcher.h"
#include "fd_wait.h"
#include "new_entry_signal.h"
#include "store_backend.h"

namespace service {

class PostgresStore : public StoreBackend {
 public:
  static constexpr int kDefaultPoolSize = 8;

  // uri: a libpq connection URI; the password comes from it, PGPASSWORD or
  // PGPASSFILE, and is never shown.
  explicit PostgresStore(std::string uri, int poolSize = kDefaultPoolSize);
  ~PostgresStore() override;

  CHALK_STORE_BACKEND_CALLS
  std::string Describe() const override { return MaskUri(uri_); }

  class Connection;

 private:
  StoreStatus StoreBatch(const std::vector<AddBatcher::Pending*>& batch) const;
  template <typename Body>
  StoreStatus WithConnection(Body&& body) const;
  StoreStatus Acquire(std::unique_ptr<Connection>& out) const;
  void Release(std::unique_ptr<Connection> connection) const;
  StoreStatus QueryNewest(long long& id) const;
  void StartListener() const;
  void Listen() const;

  std::string uri_;
  int poolSize_;

  mutable std::mutex poolMutex_;
  mutable std::condition_variable poolFreed_;
  mutable std::vector<std::unique_ptr<Connection>> idle_;
  mutable int open_ = 0;  // connections lent out or idle
  mutable std::chrono::steady_clock::time_point connectFailedAt_;
  mutable std::string connectFailure_;

  mutable AddBatcher batcher_;

  mutable NewEntrySignal signal_;
  mutable std::once_flag listenerStarted_;
  mutable std::thread listener_;
  mutable std::atomic<bool> listening_{false};
  mutable std::atomic<bool> stopping_{false};
  mutable WakeFd stopListener_;
};

}  // namespace service
