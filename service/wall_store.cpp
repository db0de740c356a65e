/*
 * Stores and reads one-liners through SQLite, with a fresh connection in each WallStore method.
 * Open prepares the connection, Prepare and the byte helpers move values in and out, and the
 * unique_ptr wrappers release statement and connection on every return path. Init must have
 * created the table before the other methods can work. Failures come back through the return
 * value, with the reason in *error, so callers must pass a valid error pointer.
 */
#include "wall_store.h"

#include <sqlite3.h>

#include <memory>

namespace service {
namespace {

constexpr int kBusyTimeoutMs = 15000;

// sqlite3_close refuses to close while a statement is still open. Declare each Stmt after its Db,
// so that it is destroyed first.
struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, DbCloser>;
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

// sqlite3_errmsg describes the most recent call on the connection, so call this before anything
// else uses db.
std::string DbError(sqlite3* db, const char* what) { return std::string(what) + ": " + sqlite3_errmsg(db); }

Db Open(const std::string& path, std::string* error) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  // Ownership is taken before rc is checked because SQLite usually returns a handle even when
  // opening fails, and that handle must be closed too.
  Db db(raw);
  if (rc != SQLITE_OK) {
    *error = raw ? DbError(raw, path.c_str()) : "cannot open " + path;
    return nullptr;
  }
  // The timeout and the synchronous setting belong to the connection, not the file, so they are
  // set again on every open.
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  // A post is answered only once it is on disk.
  if (sqlite3_exec(raw, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK) {
    *error = DbError(raw, "setting synchronous");
    return nullptr;
  }
  return db;
}

bool Exec(sqlite3* db, const char* sql, std::string* error) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK) return true;
  *error = DbError(db, sql);
  return false;
}

Stmt Prepare(sqlite3* db, const char* sql, std::string* error) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    *error = DbError(db, "prepare");
    return nullptr;
  }
  return Stmt(raw);
}

// Fields are bytes in the callers' code page, not UTF-8, so they are kept as
// blobs and come back exactly as they went in.
void BindBytes(sqlite3_stmt* s, int index, const std::string& value) {
  // The explicit size keeps zero bytes inside a value, and SQLITE_TRANSIENT makes SQLite take its
  // own copy. An empty string is bound as an empty blob rather than NULL, which the NOT NULL
  // columns need.
  sqlite3_bind_blob(s, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
}

// SQLite returns a null pointer for an empty blob, hence the fallback. The bytes are copied
// because the pointer is valid only until the statement moves on.
std::string ColumnBytes(sqlite3_stmt* s, int index) {
  const void* data = sqlite3_column_blob(s, index);
  int size = sqlite3_column_bytes(s, index);
  return data ? std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

bool WallStore::Init(std::string* error) const {
  Db db = Open(path_, error);
  if (!db) return false;
  // Write-ahead logging is recorded in the database file itself, so connections opened later use
  // it without asking.
  return Exec(db.get(), "PRAGMA journal_mode=WAL", error) &&
         Exec(db.get(),
              "CREATE TABLE IF NOT EXISTS onelinerz ("
              " id INTEGER PRIMARY KEY AUTOINCREMENT,"
              " text BLOB NOT NULL,"
              " alias BLOB NOT NULL,"
              " bbsname BLOB NOT NULL,"
              " posted_by TEXT NOT NULL,"
              " posted_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')))",
              error);
}

// id stays 0 until the insert has succeeded, and that value steers the end of the method to COMMIT
// or ROLLBACK. The time is not passed in; the column default sets it.
long long WallStore::Add(const StoredOneLiner& entry, const std::string& postedBy, std::string* error) const {
  Db db = Open(path_, error);
  if (!db) return 0;
  // IMMEDIATE takes the write lock up front, so the busy timeout applies
  // here and the insert itself never meets a locked database.
  if (!Exec(db.get(), "BEGIN IMMEDIATE", error)) return 0;
  Stmt insert = Prepare(db.get(), "INSERT INTO onelinerz (text, alias, bbsname, posted_by) VALUES (?, ?, ?, ?)",
                        error);
  long long id = 0;
  if (insert) {
    BindBytes(insert.get(), 1, entry.text);
    BindBytes(insert.get(), 2, entry.alias);
    BindBytes(insert.get(), 3, entry.bbsName);
    sqlite3_bind_text(insert.get(), 4, postedBy.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(insert.get()) == SQLITE_DONE) {
      id = sqlite3_last_insert_rowid(db.get());
    } else {
      *error = DbError(db.get(), "insert");
    }
  }
  // Finalizes the insert, so no statement is open when the transaction ends.
  insert.reset();
  // A failed COMMIT also falls through to ROLLBACK, whose own result is ignored so that *error
  // keeps the first cause.
  if (id != 0 && Exec(db.get(), "COMMIT", error)) return id;
  sqlite3_exec(db.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  return 0;
}

bool WallStore::FindDuplicate(const std::string& text, const std::string& alias, const std::string& bbsName,
                              int withinSeconds, long long& id, std::string* error) const {
  Db db = Open(path_, error);
  if (!db) return false;
  // posted_at is "YYYY-MM-DDTHH:MM:SSZ", which sorts as text in time order.
  Stmt query = Prepare(db.get(),
                       "SELECT id FROM onelinerz WHERE text = ? AND alias = ? AND bbsname = ?"
                       " AND posted_at >= strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?) ORDER BY id LIMIT 1",
                       error);
  if (!query) return false;
  // SQLite never treats a blob as equal to a text value, so the search must bind these as blobs,
  // just as Add stores them.
  BindBytes(query.get(), 1, text);
  BindBytes(query.get(), 2, alias);
  BindBytes(query.get(), 3, bbsName);
  // For 60 this gives "-60 seconds", which strftime applies to the current time to get the oldest
  // posted_at that still matches.
  const std::string back = "-" + std::to_string(withinSeconds) + " seconds";
  sqlite3_bind_text(query.get(), 4, back.c_str(), -1, SQLITE_TRANSIENT);
  // Set only once the query is ready; if opening or preparing fails, the caller's id is unchanged.
  id = 0;
  int rc = sqlite3_step(query.get());
  if (rc == SQLITE_ROW) {
    id = sqlite3_column_int64(query.get(), 0);
    return true;
  }
  // No row is a successful search without a match: true with id 0.
  if (rc == SQLITE_DONE) return true;
  *error = DbError(db.get(), "select");
  return false;
}

bool WallStore::Latest(int limit, std::vector<StoredOneLiner>& out, std::string* error) const {
  Db db = Open(path_, error);
  if (!db) return false;
  // The inner query picks the newest rows by descending id and the outer one turns them round: of
  // ids 1 to 20 with limit 15, it takes 20 down to 6 and returns 6 up to 20.
  Stmt query = Prepare(db.get(),
                       "SELECT id, text, alias, bbsname, posted_at FROM"
                       " (SELECT * FROM onelinerz ORDER BY id DESC LIMIT ?) ORDER BY id",
                       error);
  if (!query) return false;
  // SQLite reads a negative LIMIT as no limit at all, so callers must keep the range.
  sqlite3_bind_int(query.get(), 1, limit);
  out.clear();
  int rc;
  while ((rc = sqlite3_step(query.get())) == SQLITE_ROW) {
    StoredOneLiner e;
    e.id = sqlite3_column_int64(query.get(), 0);
    e.text = ColumnBytes(query.get(), 1);
    e.alias = ColumnBytes(query.get(), 2);
    e.bbsName = ColumnBytes(query.get(), 3);
    const unsigned char* at = sqlite3_column_text(query.get(), 4);
    e.postedAt = at ? reinterpret_cast<const char*>(at) : "";
    out.push_back(std::move(e));
  }
  // The loop ends on any result but a row, and only SQLITE_DONE means the list is complete. On an
  // error, out keeps the rows read so far.
  if (rc != SQLITE_DONE) {
    *error = DbError(db.get(), "select");
    return false;
  }
  return true;
}

}  // namespace service
