/*
 * Stores the wall's entries, bans and moderation log in one SQLite file. A call borrows a
 * connection from a pool through a Lease, runs cached prepared statements on it and gives it back
 * when the scope ends. Changes run inside InWriteTransaction, which commits on an Ok status and
 * rolls back on any other. Init must come first, because it creates or upgrades the tables the
 * other calls query. Adds go through a batcher into StoreBatch, which publishes the newest id to
 * signal_ after the commit, and that wakes WaitForNew.
 */
#include "sqlite_store.h"

#include <sqlite3.h>

#include <filesystem>
#include <map>
#include <thread>

#include "ban_key.h"
#include "schema_version.h"

namespace service {
namespace {

// How long SQLite keeps retrying a lock held by another connection or process before a call gives
// up with SQLITE_BUSY, here 15 seconds.
constexpr int kBusyTimeoutMs = 15000;
// Connections kept open between requests; more are opened under load and
// closed again when they come back to a full pool.
constexpr std::size_t kIdleMax = 32;
// How often a waiter for new entries looks for other processes' adds.
constexpr auto kPollInterval = std::chrono::milliseconds(250);

// Becomes the column default for timestamps in CreateOrUpgrade. The queries that look back N
// seconds build their bound with the same format string and compare as text, so a change of format
// here must be made there too.
constexpr const char* kNow = "strftime('%Y-%m-%dT%H:%M:%SZ', 'now')";

// Reads the connection's last error, so it has to run before any other call on that connection
// replaces the error. A null handle counts as a failed open. Both outcomes are kUnavailable and
// only the message tells a busy database from a broken one.
StoreStatus Failed(sqlite3* db, const std::string& what) {
  int code = db ? sqlite3_errcode(db) : SQLITE_CANTOPEN;
  std::string detail = what + ": " + (db ? sqlite3_errmsg(db) : "cannot open");
  if (code == SQLITE_BUSY || code == SQLITE_LOCKED) return StoreStatus::Make(StoreCode::kUnavailable, "database busy", detail);
  return StoreStatus::Make(StoreCode::kUnavailable, "database unavailable", detail);
}

StoreStatus NotFound(const char* what) { return StoreStatus::Make(StoreCode::kNotFound, what); }

}  // namespace

// One open file with its prepared statements.
class SqliteStore::Connection {
 public:
  // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
  // statements. Both calls accept null, so a connection that never opened can be destroyed too.
  ~Connection() {
    for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
    sqlite3_close(db_);
  }

  static StoreStatus Open(const std::string& path, std::unique_ptr<Connection>& out) {
    // Owned from the start, since sqlite3_open_v2 can hand back a handle even when it fails. Each
    // early return below then closes it.
    auto c = std::make_unique<Connection>();
    // NOMUTEX drops SQLite's own locking of the connection, so only one thread may use it at a
    // time. Lending it through a Lease to one call keeps that rule.
    int rc = sqlite3_open_v2(path.c_str(), &c->db_,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      // SQLite says only "unable to open database file"; a missing folder is
      // the usual cause on a first start, so name it.
      std::error_code ignored;
      // Made absolute so that the message names a full path: "data/wall.db" started from /srv
      // reports the folder /srv/data. The error_code overloads keep these checks from throwing.
      const std::filesystem::path folder = std::filesystem::absolute(path, ignored).parent_path();
      if (!folder.empty() && !std::filesystem::is_directory(folder, ignored)) {
        return StoreStatus::Make(StoreCode::kUnavailable, "database unavailable",
                                 "open " + path + ": the folder " + folder.string() + " does not exist");
      }
      return Failed(c->db_, "open " + path);
    }
    // The timeout and the synchronous setting belong to the connection and not to the file, so
    // they are set on every open. The journal mode is stored in the file, which is why Init alone
    // sets it.
    sqlite3_busy_timeout(c->db_, kBusyTimeoutMs);
    // An add is answered only once it is on disk.
    if (!c->Exec("PRAGMA synchronous=FULL")) return Failed(c->db_, "synchronous");
    out = std::move(c);
    return StoreStatus::Ok();
  }

  sqlite3* db() const { return db_; }

  // Runs all statements in the text in order and stops at the first that fails. The reason stays
  // on the connection for Failed to read.
  bool Exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  // The statement for `sql`, prepared on first use and kept; reset and
  // unbound when the Statement holding it ends. The key is the text's
  // address: every caller passes a literal.
  sqlite3_stmt* Prepare(const char* sql) {
    // Compares pointers, not characters. Equal literals at two addresses merely get two
    // statements, but text built at run time could reuse an address and fetch the wrong one.
    auto it = statements_.find(sql);
    if (it != statements_.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    // Returns null when the SQL cannot be prepared, for example because a table is missing.
    // Nothing is cached then, so the next call tries again.
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) return nullptr;
    statements_.emplace(sql, stmt);
    return stmt;
  }

 private:
  sqlite3* db_ = nullptr;
  std::map<const char*, sqlite3_stmt*> statements_;
};

namespace {

using Connection = SqliteStore::Connection;

// A prepared statement in use: bind, step, read columns; reset on the way
// out so the connection can go back to the pool clean.
class Statement {
 public:
  // Two live Statements for the same literal on one connection would share a single sqlite3_stmt
  // and disturb each other, so one must end before the next begins. Callers test the object before
  // binding, as it is empty when the prepare failed.
  Statement(Connection& c, const char* sql) : s_(c.Prepare(sql)) {}
  ~Statement() {
    if (s_) {
      // Resetting also ends the read the statement had open. Without it an idle pooled connection
      // would hold on to an old snapshot of the database.
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  explicit operator bool() const { return s_ != nullptr; }

  // Fields are bytes in the callers' code page, not UTF-8, so they are kept
  // as blobs and come back exactly as they went in.
  Statement& Bytes(int i, const std::string& v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so a temporary such as BanKey(alias)
    // may be passed. An empty string is bound as an empty blob, not as NULL, and so satisfies the
    // NOT NULL columns.
    sqlite3_bind_blob(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Text(int i, const std::string& v) {
    // SQLite never treats a text value as equal to a blob, so a column has to be queried with the
    // same kind of binding it was stored with: Bytes for alias, Text for posted_by.
    sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Int(int i, long long v) {
    sqlite3_bind_int64(s_, i, v);
    return *this;
  }
  Statement& Null(int i) {
    sqlite3_bind_null(s_, i);
    return *this;
  }
  // "-N seconds", the modifier strftime takes for "N seconds ago".
  Statement& SecondsAgo(int i, int seconds) {
    // For example, 60 gives "-60 seconds".
    std::string modifier = "-";
    modifier += std::to_string(seconds);
    modifier += " seconds";
    return Text(i, modifier);
  }

  int Step() { return sqlite3_step(s_); }

  long long ColumnInt(int i) const { return sqlite3_column_int64(s_, i); }
  bool ColumnIsNull(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
  std::string Column(int i) const {
    const void* data = sqlite3_column_blob(s_, i);
    int size = sqlite3_column_bytes(s_, i);
    // SQLite returns a null pointer for an empty blob as well as for NULL, and both become an
    // empty string. Where the difference matters, OptionalColumn checks the type first.
    return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
  }
  std::optional<std::string> OptionalColumn(int i) const {
    if (ColumnIsNull(i)) return std::nullopt;
    return Column(i);
  }

 private:
  sqlite3_stmt* s_;
};

// Runs `body` in a write transaction; commits when it returns Ok, rolls back
// otherwise.
template <typename Body>
StoreStatus InWriteTransaction(Connection& c, Body&& body) {
  // IMMEDIATE takes the write lock up front, so the busy timeout applies
  // here and nothing inside meets a locked database.
  if (!c.Exec("BEGIN IMMEDIATE")) return Failed(c.db(), "begin");
  // Statements created inside the body are destroyed when it returns, so none is still running at
  // COMMIT.
  StoreStatus status = body();
  if (status.ok() && c.Exec("COMMIT")) return status;
  // The error is captured before ROLLBACK, which would overwrite it. A COMMIT that fails can leave
  // the transaction open, so it is rolled back as well. If even that fails, Release sees the open
  // transaction and drops the connection.
  if (status.ok()) status = Failed(c.db(), "commit");
  c.Exec("ROLLBACK");
  return status;
}

// Relies on the column order id, text, alias, bbsname, posted_at, posted_by, hidden, which each
// SELECT feeding it must list. The table itself has posted_by before posted_at, so a plain SELECT
// * would swap the two.
void ReadEntry(const Statement& s, StoredOneLiner& e) {
  e.id = s.ColumnInt(0);
  e.text = s.Column(1);
  e.alias = s.Column(2);
  e.bbsName = s.Column(3);
  e.postedAt = s.Column(4);
  e.postedBy = s.Column(5);
  e.hidden = s.ColumnInt(6) != 0;
}

StoreStatus ReadEntries(Connection& c, Statement& s, std::vector<StoredOneLiner>& out) {
  out.clear();
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) ReadEntry(s, out.emplace_back());
  // The loop ends on any result other than a row, so an error halfway must be told apart from the
  // normal end. On an error, out may hold the rows read so far.
  if (rc != SQLITE_DONE) return Failed(c.db(), "select");
  return StoreStatus::Ok();
}

// Version 2 on a database that has none of it yet (new, or version 1 with
// only the entries table, which then gains the hidden flag).
bool CreateOrUpgrade(Connection& c, bool hasEntries) {
  std::string sql;
  if (hasEntries) {
    // SQLite needs a constant default to add a NOT NULL column to a table with rows. With 0, all
    // existing entries stay visible.
    sql += "ALTER TABLE onelinerz ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0;";
  } else {
    // AUTOINCREMENT keeps SQLite from giving an id out twice, even after the highest row is
    // deleted. Readers page by id, so a new entry must always sort after the old ones.
    sql += std::string(
               "CREATE TABLE onelinerz ("
               " id INTEGER PRIMARY KEY AUTOINCREMENT,"
               " text BLOB NOT NULL,"
               " alias BLOB NOT NULL,"
               " bbsname BLOB NOT NULL,"
               " posted_by TEXT NOT NULL,"
               " posted_at TEXT NOT NULL DEFAULT (") +
           kNow +
           "),"
           " hidden INTEGER NOT NULL DEFAULT 0);";
  }
  // The first two indexes put the equality column before the time, so CountRecentAdds can go to
  // one poster and read just the rows inside the window. In bans, AUTOINCREMENT keeps the id of a
  // removed ban from being reused, so its log entries stay unambiguous.
  sql += std::string(
             "CREATE INDEX onelinerz_by_alias ON onelinerz (alias, posted_at);"
             "CREATE INDEX onelinerz_by_user ON onelinerz (posted_by, posted_at);"
             "CREATE INDEX onelinerz_by_text ON onelinerz (alias, text);"
             "CREATE TABLE bans ("
             " id INTEGER PRIMARY KEY AUTOINCREMENT,"
             " alias BLOB, bbsname BLOB, alias_key BLOB, bbs_key BLOB,"
             " reason TEXT NOT NULL, banned_by TEXT NOT NULL,"
             " created_at TEXT NOT NULL DEFAULT (") +
         kNow +
         "));"
         "CREATE TABLE moderation_log ("
         " id INTEGER PRIMARY KEY AUTOINCREMENT,"
         " at TEXT NOT NULL DEFAULT (" +
         kNow +
         "),"
         " action TEXT NOT NULL, target INTEGER NOT NULL, done_by TEXT NOT NULL, reason TEXT NOT NULL);"
         "PRAGMA user_version = " +
         std::to_string(kSchemaVersion) + ";";
  // The version number is written last and in the caller's transaction. A failure partway is
  // rolled back with everything else, and the next start finds the old layout and can try again.
  return c.Exec(sql.c_str());
}

// Opens no transaction of its own. Callers run it in the same transaction as the change it
// records, so neither is stored without the other.
StoreStatus Log(Connection& c, const std::string& action, long long target, const std::string& by,
                const std::string& reason) {
  Statement s(c, "INSERT INTO moderation_log (action, target, done_by, reason) VALUES (?, ?, ?, ?)");
  if (!s) return Failed(c.db(), "prepare");
  s.Text(1, action).Int(2, target).Text(3, by).Text(4, reason);
  if (s.Step() != SQLITE_DONE) return Failed(c.db(), "insert log");
  return StoreStatus::Ok();
}

StoreStatus Duplicate(Connection& c, const std::string& text, const std::string& alias, const std::string& bbsName,
                      int withinSeconds, long long& id) {
  // posted_at is "YYYY-MM-DDTHH:MM:SSZ", which sorts as text in time order.
  Statement s(c,
              "SELECT id FROM onelinerz WHERE alias = ? AND posted_at >= strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?)"
              " AND text = ? AND bbsname = ? ORDER BY id LIMIT 1");
  // Hidden entries count as duplicates too, since the query does not filter on the flag. No match
  // is not an error: the status is Ok and id is 0. Among several matches the oldest id wins.
  if (!s) return Failed(c.db(), "prepare");
  s.Bytes(1, alias).SecondsAgo(2, withinSeconds).Bytes(3, text).Bytes(4, bbsName);
  id = 0;
  int rc = s.Step();
  if (rc == SQLITE_ROW) id = s.ColumnInt(0);
  else if (rc != SQLITE_DONE) return Failed(c.db(), "select");
  return StoreStatus::Ok();
}

}  // namespace

// Holds a borrowed connection and returns it to the pool on destruction. It must be declared
// before any Statement that uses it: locals are destroyed in reverse order, so the statements are
// reset before another thread can receive the connection. An empty lease, left by a failed
// Acquire, returns nothing.
struct SqliteStore::Lease {
  const SqliteStore& store;
  std::unique_ptr<Connection> connection;
  ~Lease() {
    if (connection) store.Release(std::move(connection));
  }
  Connection& operator*() const { return *connection; }
};

// Opens nothing; the first Acquire does.
SqliteStore::SqliteStore(std::string path) : path_(std::move(path)) {}
// Defined here because destroying the pooled connections needs the full Connection type, which
// only this file has.
SqliteStore::~SqliteStore() = default;

// Takes the connection returned last, or opens a new one if none is idle. Opening happens outside
// the lock, so a slow open does not hold up threads that could take or return a pooled one. The
// number lent out at once has no limit; kIdleMax bounds just those kept.
StoreStatus SqliteStore::Acquire(std::unique_ptr<Connection>& out) const {
  {
    std::lock_guard lock(poolMutex_);
    if (!idle_.empty()) {
      out = std::move(idle_.back());
      idle_.pop_back();
      return StoreStatus::Ok();
    }
  }
  return Connection::Open(path_, out);
}

void SqliteStore::Release(std::unique_ptr<Connection> connection) const {
  // A connection left inside a transaction by a failure is not reused.
  if (!sqlite3_get_autocommit(connection->db())) return;
  std::lock_guard lock(poolMutex_);
  if (idle_.size() < kIdleMax) idle_.push_back(std::move(connection));
}

// Returns from the enclosing function when no connection can be had, so it fits only members that
// return StoreStatus. Healthy returns a bool and therefore does the same by hand.
#define CHALK_LEASE(name)                              \
  Lease name{*this, nullptr};                          \
  if (StoreStatus st = Acquire(name.connection); !st.ok()) return st

StoreStatus SqliteStore::Init() {
  CHALK_LEASE(lease);
  Connection& c = *lease;
  // Lets readers go on while a writer commits. SQLite cannot switch to WAL inside a transaction,
  // so this comes before the one below.
  if (!c.Exec("PRAGMA journal_mode=WAL")) return Failed(c.db(), "journal mode");
  // The version is read under the write lock. When two processes start on a new file together, the
  // second waits, then reads the version the first committed and changes nothing.
  StoreStatus status = InWriteTransaction(c, [&] {
    Statement version(c, "PRAGMA user_version");
    if (!version || version.Step() != SQLITE_ROW) return Failed(c.db(), "read version");
    long long v = version.ColumnInt(0);
    Statement table(c, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'onelinerz'");
    if (!table || table.Step() != SQLITE_ROW) return Failed(c.db(), "read tables");
    bool hasEntries = table.ColumnInt(0) != 0;
    if (v > kSchemaVersion)
      return StoreStatus::Make(StoreCode::kTooNew,
                               "database layout version " + std::to_string(v) + " is newer than this chalkwalld's " +
                                   std::to_string(kSchemaVersion) + ": run a newer chalkwalld");
    if (v == kSchemaVersion) return StoreStatus::Ok();
    // Version 1 recorded no number: the entries table alone.
    if (v != 0 && v != 1)
      return StoreStatus::Make(StoreCode::kUnavailable, "unknown database layout",
                               "layout version " + std::to_string(v));
    if (!CreateOrUpgrade(c, hasEntries)) return Failed(c.db(), "upgrade");
    return StoreStatus::Ok();
  });
  if (!status.ok()) return status;
  Statement newest(c, "SELECT coalesce(max(id), 0) FROM onelinerz");
  // Gives waiters a starting point. A failed read here does not fail Init, because WaitForNew
  // reads the newest id itself.
  if (newest && newest.Step() == SQLITE_ROW) signal_.Publish(newest.ColumnInt(0));
  return StoreStatus::Ok();
}

StoreStatus SqliteStore::Add(const NewOneLiner& entry, int duplicateWithinSeconds, AddResult& out) const {
  return batcher_.Add(entry, duplicateWithinSeconds, out,
                      [&](const std::vector<AddBatcher::Pending*>& batch) { return StoreBatch(batch); });
}

// Stores the whole batch in one transaction, so a single commit to disk serves all its adds. It
// also means that one failing entry rolls back the others, and the ids already written to the
// results count only if the status is Ok.
StoreStatus SqliteStore::StoreBatch(const std::vector<AddBatcher::Pending*>& batch) const {
  CHALK_LEASE(lease);
  Connection& c = *lease;
  StoreStatus status = InWriteTransaction(c, [&] {
    for (AddBatcher::Pending* p : batch) {
      const NewOneLiner& e = *p->entry;
      // A window of 0 or less skips the duplicate check. Otherwise, if the same entry comes twice
      // in one batch and the first is stored as 41, the second finds 41, is marked a duplicate and
      // inserts nothing.
      if (p->window > 0) {
        // Sees the batch's own earlier entries too.
        StoreStatus st = Duplicate(c, e.text, e.alias, e.bbsName, p->window, p->result.id);
        if (!st.ok()) return st;
        if (p->result.id != 0) {
          p->result.duplicate = true;
          continue;
        }
      }
      Statement s(c, "INSERT INTO onelinerz (text, alias, bbsname, posted_by) VALUES (?, ?, ?, ?)");
      if (!s) return Failed(c.db(), "prepare");
      s.Bytes(1, e.text).Bytes(2, e.alias).Bytes(3, e.bbsName).Text(4, e.postedBy);
      if (s.Step() != SQLITE_DONE) return Failed(c.db(), "insert");
      p->result.id = sqlite3_last_insert_rowid(c.db());
    }
    return StoreStatus::Ok();
  });
  if (!status.ok()) return status;
  // Published only after the commit, so a woken waiter can already read the entry. A zero means
  // there is nothing to announce.
  if (long long newest = AddBatcher::NewestStored(batch)) signal_.Publish(newest);
  return status;
}

StoreStatus SqliteStore::Latest(int limit, std::vector<StoredOneLiner>& out) const {
  CHALK_LEASE(lease);
  Connection& c = *lease;
  // The inner query picks the newest entries and the outer one puts them back in ascending order.
  // With visible ids 1 to 10 and a limit of 3, the result is 8, 9, 10.
  static constexpr const char* kSql =
      "SELECT id, text, alias, bbsname, posted_at, posted_by, hidden FROM"
      " (SELECT * FROM onelinerz WHERE hidden = 0 ORDER BY id DESC LIMIT ?) ORDER BY id";
  Statement s(c, kSql);
  if (!s) return Failed(c.db(), "prepare");
  s.Int(1, limit);
  return ReadEntries(c, s, out);
}

StoreStatus SqliteStore::After(long long sinceId, int limit, std::vector<StoredOneLiner>& out) const {
  CHALK_LEASE(lease);
  Connection& c = *lease;
  Statement s(c,
              "SELECT id, text, alias, bbsname, posted_at, posted_by, hidden FROM onelinerz"
              " WHERE id > ? AND hidden = 0 ORDER BY id LIMIT ?");
  if (!s) return Failed(c.db(), "prepare");
  // The bound is exclusive, so a reader passes the last id it got to continue. If 5 is hidden,
  // asking after 4 starts at 6.
  s.Int(1, sinceId).Int(2, limit);
  return ReadEntries(c, s, out);
}

StoreStatus SqliteStore::Get(long long id, StoredOneLiner& out) const {
  CHALK_LEASE(lease);
  Connection& c = *lease;
  Statement s(c, "SELECT id, text, alias, bbsname, posted_at, posted_by, hidden FROM onelinerz WHERE id = ?");
  if (!s) return Failed(c.db(), "prepare");
  s.Int(1, id);
  int rc = s.Step();
  // Hidden entries are found here as well, with the hidden flag set, unlike in Latest and After.
  if (rc == SQLITE_DONE) return NotFound("no such one-liner");
  if (rc != SQLITE_ROW) return Failed(c.db(), "select");
  ReadEntry(s, out);
  return StoreStatus::Ok();
}

StoreStatus SqliteStore::Marker(WallMarker& out) const {
  CHALK_LEASE(lease);
  Connection& c = *lease;
  // One statement reads all three values, so they come from the same snapshot. The two-argument
  // max returns NULL if either argument is NULL, hence the coalesce to '', which sorts before any
  // timestamp. Hidden entries count towards the newest id.
  Statement s(c,
              "SELECT coalesce((SELECT max(id) FROM onelinerz), 0),"
              " coalesce((SELECT max(id) FROM moderation_log), 0),"
              " max(coalesce((SELECT posted_at FROM onelinerz ORDER BY id DESC LIMIT 1), ''),"
              "     coalesce((SELECT at FROM moderation_log ORDER BY id DESC LIMIT 1), ''))");
  if (!s) return Failed(c.db(), "prepare");
  if (s.Step() != SQLITE_ROW) return Failed(c.db(), "select");
  out.newestId = s.ColumnInt(0);
  out.lastModerationId = s.ColumnInt(1);
  out.changedAt = s.Column(2);
  return StoreStatus::Ok();
}

bool SqliteStore::Healthy() const {
  Lease lease{*this, nullptr};
  if (!Acquire(lease.connection).ok()) return false;
  Statement s(*lease, "SELECT 1 FROM onelinerz LIMIT 1");
  if (!s) return false;
  int rc = s.Step();
  // An empty table is healthy too. A missing table already fails at the prepare above.
  return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

StoreStatus SqliteStore::SetHidden(long long id, bool hidden, const std::string& by,
                                   const std::string& reason) const {
  CHALK_LEASE(lease);
  Connection& c = *lease;
  return InWriteTransaction(c, [&] {
    Statement s(c, "UPDATE onelinerz SET hidden = ? WHERE id = ?");
    if (!s) return Failed(c.db(), "prepare");
    s.Int(1, hidden ? 1 : 0).Int(2, id);
    if (s.Step() != SQLITE_DONE) return Failed(c.db(), "update");
    // SQLite counts matched rows even if the value stays the same. Hiding an entry that is already
    // hidden therefore succeeds and is logged again, and 0 means that the id does not exist.
    if (sqlite3_changes(c.db()) == 0) return NotFound("no such one-liner");
    return Log(c, hidden ? "hide" : "restore", id, by, reason);
  });
}

StoreStatus SqliteStore::StoreBan(const BanNames& names, const std::string& reason, const std::string& by,
                                  long long& id) const {
  CHALK_LEASE(lease);
  Connection& c = *lease;
  return InWriteTransaction(c, [&] {
    Statement s(c,
                "INSERT INTO bans (alias, bbsname, alias_key, bbs_key, reason, banned_by) VALUES (?, ?, ?, ?, ?, ?)");
    if (!s) return Failed(c.db(), "prepare");
    // A name and its key go together: if the name is set, its key must be set as well. An absent
    // name is stored as NULL, which FindBan takes to match anything.
    if (names.alias) s.Bytes(1, *names.alias).Bytes(3, *names.aliasKey);
    else s.Null(1).Null(3);
    if (names.bbsName) s.Bytes(2, *names.bbsName).Bytes(4, *names.bbsKey);
    else s.Null(2).Null(4);
    s.Text(5, reason).Text(6, by);
    if (s.Step() != SQLITE_DONE) return Failed(c.db(), "insert ban");
    // Has to be read before Log, whose own insert would replace the last row id.
    id = sqlite3_last_insert_rowid(c.db());
    return Log(c, "ban", id, by, reason);
  });
}

StoreStatus SqliteStore::RemoveBan(long long id, const std::string& by, const std::string& reason) const {
  CHALK_LEASE(lease);
  Connection& c = *lease;
  return InWriteTransaction(c, [&] {
    Statement s(c, "DELETE FROM bans WHERE id = ?");
    if (!s) return Failed(c.db(), "prepare");
    s.Int(1, id);
    if (s.Step() != SQLITE_DONE) return Failed(c.db(), "delete ban");
    // NotFound makes the transaction roll back, so a failed removal leaves no log entry.
    if (sqlite3_changes(c.db()) == 0) return NotFound("no such ban");
    return Log(c, "unban", id, by, reason);
  });
}

namespace {

// Expects the columns id, alias, bbsname, reason, banned_by, created_at in that order. The names
// stay optional, so a ban that leaves one open differs from a ban on an empty name.
void ReadBan(const Statement& s, Ban& b) {
  b.id = s.ColumnInt(0);
  b.alias = s.OptionalColumn(1);
  b.bbsName = s.OptionalColumn(2);
  b.reason = s.Column(3);
  b.by = s.Column(4);
  b.createdAt = s.Column(5);
}

}  // namespace

StoreStatus SqliteStore::ListBans(std::vector<Ban>& out) const {
  CHALK_LEASE(lease);
  Connection& c = *lease;
  Statement s(c, "SELECT id, alias, bbsname, reason, banned_by, created_at FROM bans ORDER BY id");
  if (!s) return Failed(c.db(), "prepare");
  out.clear();
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) ReadBan(s, out.emplace_back());
  if (rc != SQLITE_DONE) return Failed(c.db(), "select");
  return StoreStatus::Ok();
}

StoreStatus SqliteStore::FindBan(const std::string& alias, const std::string& bbsName,
                                 std::optional<Ban>& out) const {
  CHALK_LEASE(lease);
  Connection& c = *lease;
  Statement s(c,
              "SELECT id, alias, bbsname, reason, banned_by, created_at FROM bans"
              " WHERE (alias_key IS NULL OR alias_key = ?) AND (bbs_key IS NULL OR bbs_key = ?) ORDER BY id LIMIT 1");
  if (!s) return Failed(c.db(), "prepare");
  // Compares the keys made by BanKey, not the names as typed. A ban with only an alias key applies
  // on every board, while one with both keys needs both to match. If several apply, the oldest is
  // returned.
  s.Bytes(1, BanKey(alias)).Bytes(2, BanKey(bbsName));
  out.reset();
  int rc = s.Step();
  if (rc == SQLITE_ROW) ReadBan(s, out.emplace());
  else if (rc != SQLITE_DONE) return Failed(c.db(), "select");
  return StoreStatus::Ok();
}

StoreStatus SqliteStore::AppendLog(const std::string& action, long long target, const std::string& by,
                                   const std::string& reason) const {
  CHALK_LEASE(lease);
  Connection& c = *lease;
  return InWriteTransaction(c, [&] { return Log(c, action, target, by, reason); });
}

StoreStatus SqliteStore::ReadLog(int limit, std::vector<ModerationEntry>& out) const {
  CHALK_LEASE(lease);
  Connection& c = *lease;
  // Newest first, unlike the entry and ban lists.
  Statement s(c, "SELECT id, at, action, target, done_by, reason FROM moderation_log ORDER BY id DESC LIMIT ?");
  if (!s) return Failed(c.db(), "prepare");
  s.Int(1, limit);
  out.clear();
  int rc;
  while ((rc = s.Step()) == SQLITE_ROW) {
    ModerationEntry& e = out.emplace_back();
    e.id = s.ColumnInt(0);
    e.at = s.Column(1);
    e.action = s.Column(2);
    e.target = s.ColumnInt(3);
    e.by = s.Column(4);
    e.reason = s.Column(5);
  }
  if (rc != SQLITE_DONE) return Failed(c.db(), "select");
  return StoreStatus::Ok();
}

StoreStatus SqliteStore::FindDuplicate(const std::string& text, const std::string& alias,
                                       const std::string& bbsName, int withinSeconds, long long& id) const {
  CHALK_LEASE(lease);
  return Duplicate(*lease, text, alias, bbsName, withinSeconds, id);
}

StoreStatus SqliteStore::CountRecentAdds(PosterKind kind, const std::string& who, int withinSeconds,
                                         long long& count) const {
  CHALK_LEASE(lease);
  Connection& c = *lease;
  // Each kind has its own literal and so its own cached statement. Hidden entries still count
  // towards the total, whereas adds turned away as duplicates left no row and do not.
  Statement s(c, kind == PosterKind::kAlias
                     ? "SELECT count(*) FROM onelinerz WHERE alias = ?"
                       " AND posted_at >= strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?)"
                     : "SELECT count(*) FROM onelinerz WHERE posted_by = ?"
                       " AND posted_at >= strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?)");
  if (!s) return Failed(c.db(), "prepare");
  if (kind == PosterKind::kAlias) s.Bytes(1, who);
  else s.Text(1, who);
  s.SecondsAgo(2, withinSeconds);
  if (s.Step() != SQLITE_ROW) return Failed(c.db(), "select");
  count = s.ColumnInt(0);
  return StoreStatus::Ok();
}

StoreStatus SqliteStore::WaitForNew(long long afterId, std::chrono::milliseconds timeout,
                                    long long& newestId) const {
  // Adds of this process wake the waiter at once; those of other processes
  // on the same file are seen at the next look at the newest id.
  auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    {
      // The inner scope returns the connection to the pool before the wait, so sleeping waiters
      // hold none.
      CHALK_LEASE(lease);
      Connection& c = *lease;
      Statement s(c, "SELECT coalesce(max(id), 0) FROM onelinerz");
      if (!s) return Failed(c.db(), "prepare");
      if (s.Step() != SQLITE_ROW) return Failed(c.db(), "select");
      signal_.Publish(s.ColumnInt(0));
    }
    newestId = signal_.Newest();
    auto now = std::chrono::steady_clock::now();
    // Running out of time is also Ok, so the caller compares newestId with afterId to learn
    // whether anything came. A timeout of 0 gives exactly one look.
    if (newestId > afterId || now >= until) return StoreStatus::Ok();
    // Sleeps until the next poll or the deadline, whichever is sooner: with 100 ms left it waits
    // 100, not 250. After a wait without news the loop reads the database once more before giving
    // up.
    newestId = signal_.WaitAbove(afterId, std::min(until, now + kPollInterval));
    if (newestId > afterId) return StoreStatus::Ok();
  }
}

}  // namespace service
