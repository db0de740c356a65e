// A store that counts the changes made through it: every add, hide,
// restore and ban that succeeds raises Changes(). Readers that keep a copy
// of a list compare the count to know at once that this process changed the
// wall, without asking the database. Everything else is passed through.
#pragma once

#include <atomic>

#include "wall_store.h"

namespace service::api {

class ChangeCountingStore : public WallStore {
 public:
  explicit ChangeCountingStore(WallStore& inner) : inner_(inner) {}

  unsigned long long Changes() const { return changes_.load(std::memory_order_acquire); }

  StoreStatus Init() override { return inner_.Init(); }
  StoreStatus Add(const NewOneLiner& entry, int duplicateWithinSeconds, AddResult& out) const override {
    return Counted(inner_.Add(entry, duplicateWithinSeconds, out));
  }
  StoreStatus Latest(int limit, std::vector<StoredOneLiner>& out) const override { return inner_.Latest(limit, out); }
  StoreStatus After(long long sinceId, int limit, std::vector<StoredOneLiner>& out) const override {
    return inner_.After(sinceId, limit, out);
  }
  StoreStatus Get(long long id, StoredOneLiner& out) const override { return inner_.Get(id, out); }
  StoreStatus Marker(WallMarker& out) const override { return inner_.Marker(out); }
  bool Healthy() const override { return inner_.Healthy(); }
  StoreStatus Hide(long long id, const std::string& by, const std::string& reason) const override {
    return Counted(inner_.Hide(id, by, reason));
  }
  StoreStatus Restore(long long id, const std::string& by, const std::string& reason) const override {
    return Counted(inner_.Restore(id, by, reason));
  }
  StoreStatus AddBan(const std::optional<std::string>& alias, const std::optional<std::string>& bbsName,
                     const std::string& reason, const std::string& by, long long& id) const override {
    return Counted(inner_.AddBan(alias, bbsName, reason, by, id));
  }
  StoreStatus RemoveBan(long long id, const std::string& by, const std::string& reason) const override {
    return Counted(inner_.RemoveBan(id, by, reason));
  }
  StoreStatus ListBans(std::vector<Ban>& out) const override { return inner_.ListBans(out); }
  StoreStatus FindBan(const std::string& alias, const std::string& bbsName, std::optional<Ban>& out) const override {
    return inner_.FindBan(alias, bbsName, out);
  }
  StoreStatus AppendLog(const std::string& action, long long target, const std::string& by,
                        const std::string& reason) const override {
    return Counted(inner_.AppendLog(action, target, by, reason));
  }
  StoreStatus ReadLog(int limit, std::vector<ModerationEntry>& out) const override {
    return inner_.ReadLog(limit, out);
  }
  StoreStatus FindDuplicate(const std::string& text, const std::string& alias, const std::string& bbsName,
                            int withinSeconds, long long& id) const override {
    return inner_.FindDuplicate(text, alias, bbsName, withinSeconds, id);
  }
  StoreStatus CountRecentAdds(PosterKind kind, const std::string& who, int withinSeconds,
                              long long& count) const override {
    return inner_.CountRecentAdds(kind, who, withinSeconds, count);
  }
  StoreStatus WaitForNew(long long afterId, std::chrono::milliseconds timeout, long long& newestId) const override {
    return inner_.WaitForNew(afterId, timeout, newestId);
  }
  std::string Describe() const override { return inner_.Describe(); }

 private:
  StoreStatus Counted(StoreStatus st) const {
    // Raised whatever the outcome: a failed change may still have reached
    // the database (a lost reply), and a needless refetch costs little.
    changes_.fetch_add(1, std::memory_order_acq_rel);
    return st;
  }

  WallStore& inner_;
  mutable std::atomic<unsigned long long> changes_{0};
};

}  // namespace service::api
