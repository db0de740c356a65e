// The wall in an SQLite file: the embedded default. Connections are kept in
// a pool and reused, each with its statements prepared once; the file is in
// write-ahead-log mode with full sync, so readers never wait for a writer and
// an answered add survives a crash. Concurrent adds are stored in batches,
// one commit each. Writers take the lock up front (BEGIN IMMEDIATE) and wait
// their turn with a busy timeout, so several processes may share one file.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "add_batcher.h"
#include "new_entry_signal.h"
#include "store_backend.h"

struct sqlite3;

namespace service {

class SqliteStore : public StoreBackend {
 public:
  explicit SqliteStore(std::string path);
  ~SqliteStore() override;

  CHALK_STORE_BACKEND_CALLS
  std::string Describe() const override { return path_; }

  class Connection;

 private:
  // A pooled connection, returned to the pool when the lease ends (or
  // dropped, when it failed).
  struct Lease;
  StoreStatus Acquire(std::unique_ptr<Connection>& out) const;
  void Release(std::unique_ptr<Connection> connection) const;
  StoreStatus StoreBatch(const std::vector<AddBatcher::Pending*>& batch) const;

  std::string path_;
  mutable std::mutex poolMutex_;
  mutable std::vector<std::unique_ptr<Connection>> idle_;
  mutable AddBatcher batcher_;
  mutable NewEntrySignal signal_;
};

}  // namespace service
