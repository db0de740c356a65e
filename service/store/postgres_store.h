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
#include "wall_store.h"

namespace service {

class PostgresStore : public WallStore {
 public:
  static constexpr int kDefaultPoolSize = 8;

  // uri: a libpq connection URI; the password comes from it, PGPASSWORD or
  // PGPASSFILE, and is never shown.
  explicit PostgresStore(std::string uri, int poolSize = kDefaultPoolSize);
  ~PostgresStore() override;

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
  std::string Describe() const override { return MaskUri(uri_); }

  class Connection;

 private:
  StoreStatus StoreBatch(const std::vector<AddBatcher::Pending*>& batch) const;
  template <typename Body>
  StoreStatus WithConnection(Body&& body) const;
  StoreStatus Acquire(std::unique_ptr<Connection>& out) const;
  void Release(std::unique_ptr<Connection> connection) const;
  StoreStatus SetHidden(long long id, bool hidden, const std::string& by, const std::string& reason) const;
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
