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
#include "wall_store.h"

struct sqlite3;

namespace service {

class SqliteStore : public WallStore {
 public:
  explicit SqliteStore(std::string path);
  ~SqliteStore() override;

  StoreStatus Init() override;
  StoreStatus Add(const NewOneLiner& entry, int duplicateWithinSeconds, AddResult& out) const override;
  StoreStatus Latest(int limit, std::vector<StoredOneLiner>& out) const override;
  StoreStatus After(long long sinceId, int limit, std::vector<StoredOneLiner>& out) const override;
  StoreStatus Get(long long id, StoredOneLiner& out) const override;
  StoreStatus Marker(WallMarker& out) const override;
  bool Healthy() const override;
  StoreStatus Hide(long long id, const std::string& by, const std::string& reason) const override;
  StoreStatus Restore(long long id, const std::string& by, const std::string& reason) const override;
  StoreStatus AddBan(const std::optional<std::string>& alias, const std::optional<std::string>& bbsName,
                     const std::string& reason, const std::string& by, long long& id) const override;
  StoreStatus RemoveBan(long long id, const std::string& by, const std::string& reason) const override;
  StoreStatus ListBans(std::vector<Ban>& out) const override;
  StoreStatus FindBan(const std::string& alias, const std::string& bbsName, std::optional<Ban>& out) const override;
  StoreStatus AppendLog(const std::string& action, long long target, const std::string& by,
                        const std::string& reason) const override;
  StoreStatus ReadLog(int limit, std::vector<ModerationEntry>& out) const override;
  StoreStatus FindDuplicate(const std::string& text, const std::string& alias, const std::string& bbsName,
                            int withinSeconds, long long& id) const override;
  StoreStatus CountRecentAdds(PosterKind kind, const std::string& who, int withinSeconds,
                              long long& count) const override;
  StoreStatus WaitForNew(long long afterId, std::chrono::milliseconds timeout, long long& newestId) const override;
  std::string Describe() const override { return path_; }

  class Connection;

 private:
  // A pooled connection, returned to the pool when the lease ends (or
  // dropped, when it failed).
  struct Lease;
  StoreStatus Acquire(std::unique_ptr<Connection>& out) const;
  void Release(std::unique_ptr<Connection> connection) const;
  StoreStatus StoreBatch(const std::vector<AddBatcher::Pending*>& batch) const;
  StoreStatus SetHidden(long long id, bool hidden, const std::string& by, const std::string& reason) const;

  std::string path_;
  mutable std::mutex poolMutex_;
  mutable std::vector<std::unique_ptr<Connection>> idle_;
  mutable AddBatcher batcher_;
  mutable NewEntrySignal signal_;
};

}  // namespace service
