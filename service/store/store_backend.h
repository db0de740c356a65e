// What the SQLite and PostgreSQL back-ends share: the calls that mean the
// same on both, written once here, and the list of the calls each carries
// out itself, declared once for both.
#pragma once

#include <optional>
#include <string>

#include "ban_key.h"
#include "wall_store.h"

namespace service {

// A ban's names as both back-ends store them: a name whose key is empty
// (nothing but blanks) is no name; each name given has its key beside it.
struct BanNames {
  std::optional<std::string> alias, bbsName;
  std::optional<std::string> aliasKey, bbsKey;
};

class StoreBackend : public WallStore {
 public:
  StoreStatus Hide(long long id, const std::string& by, const std::string& reason) const final {
    return SetHidden(id, true, by, reason);
  }
  StoreStatus Restore(long long id, const std::string& by, const std::string& reason) const final {
    return SetHidden(id, false, by, reason);
  }
  StoreStatus AddBan(const std::optional<std::string>& alias, const std::optional<std::string>& bbsName,
                     const std::string& reason, const std::string& by, long long& id) const final {
    id = 0;
    BanNames names;
    if (alias && !BanKey(*alias).empty()) {
      names.alias = alias;
      names.aliasKey = BanKey(*alias);
    }
    if (bbsName && !BanKey(*bbsName).empty()) {
      names.bbsName = bbsName;
      names.bbsKey = BanKey(*bbsName);
    }
    if (!names.alias && !names.bbsName)
      return StoreStatus::Make(StoreCode::kInvalid, "a ban needs an alias or a BBS name");
    return StoreBan(names, reason, by, id);
  }

 protected:
  // Sets or clears the entry's hidden mark with a log entry ("hide" or
  // "restore") in the same transaction; kNotFound for an unknown id.
  virtual StoreStatus SetHidden(long long id, bool hidden, const std::string& by, const std::string& reason) const = 0;
  // Stores a ban naming at least one name, with its "ban" log entry.
  virtual StoreStatus StoreBan(const BanNames& names, const std::string& reason, const std::string& by,
                               long long& id) const = 0;
};

}  // namespace service

// The WallStore calls a back-end carries out itself, for its class's public
// part (Describe, which differs only in what it shows, is each one's own).
#define CHALK_STORE_BACKEND_CALLS                                                                                   \
  StoreStatus Init() override;                                                                                      \
  StoreStatus Add(const NewOneLiner& entry, int duplicateWithinSeconds, AddResult& out) const override;             \
  StoreStatus Latest(int limit, std::vector<StoredOneLiner>& out) const override;                                  \
  StoreStatus After(long long sinceId, int limit, std::vector<StoredOneLiner>& out) const override;                \
  StoreStatus Get(long long id, StoredOneLiner& out) const override;                                               \
  StoreStatus Marker(WallMarker& out) const override;                                                              \
  bool Healthy() const override;                                                                                   \
  StoreStatus RemoveBan(long long id, const std::string& by, const std::string& reason) const override;            \
  StoreStatus ListBans(std::vector<Ban>& out) const override;                                                      \
  StoreStatus FindBan(const std::string& alias, const std::string& bbsName, std::optional<Ban>& out) const override; \
  StoreStatus AppendLog(const std::string& action, long long target, const std::string& by,                        \
                        const std::string& reason) const override;                                                 \
  StoreStatus ReadLog(int limit, std::vector<ModerationEntry>& out) const override;                                \
  StoreStatus FindDuplicate(const std::string& text, const std::string& alias, const std::string& bbsName,         \
                            int withinSeconds, long long& id) const override;                                      \
  StoreStatus CountRecentAdds(PosterKind kind, const std::string& who, int withinSeconds, long long& count)        \
      const override;                                                                                              \
  StoreStatus WaitForNew(long long afterId, std::chrono::milliseconds timeout, long long& newestId) const override; \
                                                                                                                    \
 protected:                                                                                                         \
  StoreStatus SetHidden(long long id, bool hidden, const std::string& by, const std::string& reason) const override; \
  StoreStatus StoreBan(const BanNames& names, const std::string& reason, const std::string& by, long long& id)     \
      const override;                                                                                              \
                                                                                                                    \
 public:
