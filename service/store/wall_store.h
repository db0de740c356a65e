// The wall's storage: one interface over the embedded SQLite file and a
// shared PostgreSQL database. The layers above never see SQL; every call
// answers with a StoreStatus, and a store that cannot be reached says so with
// a short reason fit to show a client (no SQL, no connection string).
//
// Text, alias and BBS name are bytes in the callers' code page, kept and
// returned exactly as they went in. Times are UTC, "YYYY-MM-DDTHH:MM:SSZ".
// Every method may be called from many threads at once.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace service {

enum class StoreCode {
  kOk,
  kNotFound,     // the entry or ban named does not exist
  kUnavailable,  // the database cannot be reached or failed; try again later
  kTooNew,       // Init: the database was made by a newer chalkwalld
  kInvalid,      // a request the store refuses as such (a ban naming nobody)
};

struct StoreStatus {
  StoreCode code = StoreCode::kOk;
  // Short and plain, fit for a client: "database unavailable".
  std::string reason;
  // For the operator's log: the database's own message, never a password.
  std::string detail;

  bool ok() const { return code == StoreCode::kOk; }
  static StoreStatus Ok() { return {}; }
  static StoreStatus Make(StoreCode code, std::string reason, std::string detail = {}) {
    return {code, std::move(reason), std::move(detail)};
  }
};

struct StoredOneLiner {
  long long id = 0;
  std::string text;
  std::string alias;
  std::string bbsName;
  std::string postedAt;
  std::string postedBy;  // the login that posted it
  bool hidden = false;
};

struct NewOneLiner {
  std::string text;
  std::string alias;
  std::string bbsName;
  std::string postedBy;
};

struct AddResult {
  long long id = 0;
  // True when the same text, alias and BBS were stored within the duplicate
  // window: id is then that first entry's and nothing new was stored.
  bool duplicate = false;
};

// What a reader needs to tell whether the wall changed: the newest id and
// the newest moderation action (a hide or restore changes the lists without
// a new id), and when the latest of them happened.
struct WallMarker {
  long long newestId = 0;
  long long lastModerationId = 0;
  std::string changedAt;  // empty for an empty wall
};

struct Ban {
  long long id = 0;
  std::optional<std::string> alias;    // unset: any alias
  std::optional<std::string> bbsName;  // unset: any BBS
  std::string reason;
  std::string by;
  std::string createdAt;
};

struct ModerationEntry {
  long long id = 0;
  std::string at;
  std::string action;  // "hide", "restore", "ban", "unban", or a caller's own word
  long long target = 0;  // the entry's or the ban's id
  std::string by;
  std::string reason;
};

// Who a rate limit counts: the alias an add was signed with, or the login
// that sent it.
enum class PosterKind { kAlias, kUser };

class WallStore {
 public:
  virtual ~WallStore() = default;

  // Creates the schema, or upgrades an older one in one transaction. kTooNew
  // when the database is newer than this program. Call once before serving.
  virtual StoreStatus Init() = 0;

  // Stores one entry in one transaction. With duplicateWithinSeconds > 0, the
  // same text, alias and BBS name stored (hidden or not) within that many
  // seconds is found in the same transaction and nothing new is stored, so two
  // instances racing with one resend still store it once.
  virtual StoreStatus Add(const NewOneLiner& entry, int duplicateWithinSeconds, AddResult& out) const = 0;

  // The newest `limit` visible entries, oldest first.
  virtual StoreStatus Latest(int limit, std::vector<StoredOneLiner>& out) const = 0;
  // Up to `limit` visible entries with ids above sinceId, oldest first.
  virtual StoreStatus After(long long sinceId, int limit, std::vector<StoredOneLiner>& out) const = 0;
  // One entry, hidden or not.
  virtual StoreStatus Get(long long id, StoredOneLiner& out) const = 0;

  virtual StoreStatus Marker(WallMarker& out) const = 0;
  // True when the database answers just now.
  virtual bool Healthy() const = 0;

  // Hide or bring back one entry, with a moderation log entry in the same
  // transaction. kNotFound for an id that was never stored.
  virtual StoreStatus Hide(long long id, const std::string& by, const std::string& reason) const = 0;
  virtual StoreStatus Restore(long long id, const std::string& by, const std::string& reason) const = 0;

  // A ban names an alias, a BBS or both (kInvalid for neither); logged like a
  // hide. Names match without regard to ASCII case or surrounding blanks.
  virtual StoreStatus AddBan(const std::optional<std::string>& alias, const std::optional<std::string>& bbsName,
                             const std::string& reason, const std::string& by, long long& id) const = 0;
  virtual StoreStatus RemoveBan(long long id, const std::string& by, const std::string& reason) const = 0;
  virtual StoreStatus ListBans(std::vector<Ban>& out) const = 0;
  // The first ban that covers this alias and BBS, if any.
  virtual StoreStatus FindBan(const std::string& alias, const std::string& bbsName,
                              std::optional<Ban>& out) const = 0;

  // A moderation action of the caller's own (Hide, Restore and the bans log
  // themselves).
  virtual StoreStatus AppendLog(const std::string& action, long long target, const std::string& by,
                                const std::string& reason) const = 0;
  // The newest `limit` log entries, newest first.
  virtual StoreStatus ReadLog(int limit, std::vector<ModerationEntry>& out) const = 0;

  // The oldest entry of exactly this text, alias and BBS stored within the
  // last `withinSeconds` seconds, hidden or not: its id, or 0 for none.
  virtual StoreStatus FindDuplicate(const std::string& text, const std::string& alias, const std::string& bbsName,
                                    int withinSeconds, long long& id) const = 0;
  // Entries stored within the last `withinSeconds` seconds under this alias
  // or by this login, by every instance sharing the database.
  virtual StoreStatus CountRecentAdds(PosterKind kind, const std::string& who, int withinSeconds,
                                      long long& count) const = 0;

  // Waits until an entry with an id above afterId is stored (by this or
  // another instance) or `timeout` has passed; newestId is then the newest id
  // known. Returns at once when such an entry is already there.
  virtual StoreStatus WaitForNew(long long afterId, std::chrono::milliseconds timeout,
                                 long long& newestId) const = 0;

  // Where the wall is kept, for messages: the path, or the URI without its
  // password.
  virtual std::string Describe() const = 0;
};

// The store for `where`: PostgreSQL for a "postgresql://" or "postgres://"
// URI, otherwise an SQLite file at that path. Nothing is opened until Init.
std::unique_ptr<WallStore> OpenStore(const std::string& where);

// True when `where` names a PostgreSQL database.
bool IsPostgresUri(const std::string& where);

// The URI with any password replaced by "***", safe for logs.
std::string MaskUri(const std::string& uri);

}  // namespace service
