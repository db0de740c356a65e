#include "postgres_store.h"

#include <libpq-fe.h>

#include <cstdlib>
#include <map>

#include "ban_key.h"
#include "schema_version.h"

namespace service {
namespace {

// How long a request waits for a pooled connection before it is answered
// "busy" rather than left hanging.
constexpr auto kAcquireTimeout = std::chrono::seconds(5);
// How often a waiter looks for new entries itself while the notification
// connection is down.
constexpr auto kPollWhileDeaf = std::chrono::seconds(1);
constexpr int kListenerRetryMs = 1000;
// After a failed connect, requests are answered at once for this long
// rather than each waiting for its own connect to time out: with the
// network to the server cut, that would be seconds a request.
constexpr auto kConnectPause = std::chrono::milliseconds(500);

// Advisory lock keys: one for schema set-up, one that serialises adds.
constexpr long long kSchemaLock = 0x63686b01;  // "chk" 1
constexpr long long kAddLock = 0x63686b02;

std::string Trimmed(const char* message) {
  std::string s = message ? message : "";
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  for (char& c : s)
    if (c == '\n') c = ' ';
  return s;
}

StoreStatus Unavailable(std::string detail) {
  return StoreStatus::Make(StoreCode::kUnavailable, "database unavailable", std::move(detail));
}

StoreStatus NotFound(const char* what) { return StoreStatus::Make(StoreCode::kNotFound, what); }

PGconn* Connect(const std::string& uri) {
  // Settings before "dbname" are defaults the URI may override.
  const char* keys[] = {"connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                        "tcp_user_timeout", "application_name", "dbname", nullptr};
  const char* values[] = {"5", "10", "5", "3", "15000", "chalkwalld", uri.c_str(), nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 1);
  // The server's notices would go to standard error unasked; what matters
  // comes back as each command's result.
  PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
  return conn;
}

// bytea in text form: "\x" and two hex digits a byte.
std::string FromBytea(const char* text, int length) {
  auto hex = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string out;
  if (length < 2 || text[0] != '\\' || text[1] != 'x') return std::string(text, static_cast<std::size_t>(length));
  out.reserve(static_cast<std::size_t>(length - 2) / 2);
  for (int i = 2; i + 1 < length; i += 2) out.push_back(static_cast<char>(hex(text[i]) * 16 + hex(text[i + 1])));
  return out;
}

// One parameter: text, raw bytes (for bytea columns) or NULL.
struct Param {
  enum Kind { kText, kBytes, kNull } kind = kText;
  std::string value;
  static Param Text(std::string v) { return {kText, std::move(v)}; }
  static Param Bytes(std::string v) { return {kBytes, std::move(v)}; }
  static Param Int(long long v) { return {kText, std::to_string(v)}; }
  static Param Null() { return {kNull, {}}; }
  static Param OptionalBytes(const std::optional<std::string>& v) { return v ? Bytes(*v) : Null(); }
};

struct ResultCloser {
  void operator()(PGresult* r) const { PQclear(r); }
};

}  // namespace

// An open connection and the statements it has prepared.
class PostgresStore::Connection {
 public:
  explicit Connection(PGconn* conn) : conn_(conn) {}
  ~Connection() { PQfinish(conn_); }

  bool Bad() const { return PQstatus(conn_) != CONNECTION_OK; }
  std::string Error() const { return Trimmed(PQerrorMessage(conn_)); }
  // True when the connection failed before it did anything for this lease:
  // the server went away while it sat in the pool, so a fresh one may try
  // the same work again without doing it twice.
  bool FailedFirst() const { return failedFirst_; }
  void BeginLease() {
    commandsThisLease_ = 0;
    failedFirst_ = false;
  }

  class Result {
   public:
    Result() = default;
    explicit Result(PGresult* r) : r_(r) {}
    int Rows() const { return PQntuples(r_.get()); }
    bool IsNull(int row, int col) const { return PQgetisnull(r_.get(), row, col); }
    std::string Text(int row, int col) const { return PQgetvalue(r_.get(), row, col); }
    long long Int(int row, int col) const { return std::atoll(PQgetvalue(r_.get(), row, col)); }
    bool Bool(int row, int col) const { return PQgetvalue(r_.get(), row, col)[0] == 't'; }
    std::string Bytes(int row, int col) const {
      return FromBytea(PQgetvalue(r_.get(), row, col), PQgetlength(r_.get(), row, col));
    }
    std::optional<std::string> OptionalBytes(int row, int col) const {
      if (IsNull(row, col)) return std::nullopt;
      return Bytes(row, col);
    }

   private:
    std::unique_ptr<PGresult, ResultCloser> r_;
  };

  // Runs one statement, prepared on first use on this connection (the key is
  // the text's address: every caller passes a literal).
  StoreStatus Run(const char* sql, const std::vector<Param>& params, Result* out = nullptr) {
    bool first = commandsThisLease_++ == 0;
    const char* name = nullptr;
    if (StoreStatus st = Prepared(sql, params.size(), first, name); !st.ok()) return st;
    Arguments args(params);
    PGresult* raw = PQexecPrepared(conn_, name, args.count(), args.values(), args.lengths(), args.formats(), 0);
    ExecStatusType status = PQresultStatus(raw);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      StoreStatus failed = Failure(first, raw);
      PQclear(raw);
      return failed;
    }
    if (out) *out = Result(raw);
    else PQclear(raw);
    return StoreStatus::Ok();
  }

  struct Call {
    const char* sql;
    std::vector<Param> params;
  };
  // Sends every call at once and then reads the replies (libpq's pipeline
  // mode), so a batch costs one round trip instead of one per statement.
  // The first failure is returned; the server skips the calls after it.
  StoreStatus Pipeline(const std::vector<Call>& calls, std::vector<Result>& out) {
    bool first = commandsThisLease_++ == 0;
    std::vector<const char*> names;
    for (const Call& call : calls) {
      const char* name = nullptr;
      if (StoreStatus st = Prepared(call.sql, call.params.size(), first, name); !st.ok()) return st;
      names.push_back(name);
    }
    if (!PQenterPipelineMode(conn_)) return Failure(first, nullptr);
    bool sent = true;
    for (std::size_t i = 0; i < calls.size() && sent; ++i) {
      Arguments args(calls[i].params);
      sent = PQsendQueryPrepared(conn_, names[i], args.count(), args.values(), args.lengths(), args.formats(), 0) == 1;
    }
    sent = sent && PQpipelineSync(conn_) == 1;
    StoreStatus status;
    bool anyDone = false;
    out.clear();
    if (!sent) status = Failure(first, nullptr);
    for (std::size_t i = 0; i < calls.size() && sent; ++i) {
      PGresult* r = PQgetResult(conn_);
      ExecStatusType t = PQresultStatus(r);
      if (r && (t == PGRES_COMMAND_OK || t == PGRES_TUPLES_OK)) {
        anyDone = true;
        out.emplace_back(r);
      } else {
        if (status.ok()) status = Failure(first && !anyDone, r);
        PQclear(r);
        out.emplace_back();
      }
      // Each call's replies end with a null one.
      while (PGresult* more = PQgetResult(conn_)) PQclear(more);
    }
    if (sent) PQclear(PQgetResult(conn_));  // the sync point
    PQexitPipelineMode(conn_);
    return status;
  }

  // A command without parameters or results (BEGIN, COMMIT, DDL).
  StoreStatus Exec(const char* sql) {
    bool first = commandsThisLease_++ == 0;
    std::unique_ptr<PGresult, ResultCloser> r(PQexec(conn_, sql));
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK)
      return Failure(first, r.get());
    return StoreStatus::Ok();
  }

  bool InTransaction() const { return PQtransactionStatus(conn_) != PQTRANS_IDLE; }

 private:
  // Parameter arrays in the form libpq takes them.
  class Arguments {
   public:
    explicit Arguments(const std::vector<Param>& params) {
      for (const Param& p : params) {
        values_.push_back(p.kind == Param::kNull ? nullptr : p.value.c_str());
        lengths_.push_back(static_cast<int>(p.value.size()));
        formats_.push_back(p.kind == Param::kBytes ? 1 : 0);
      }
    }
    int count() const { return static_cast<int>(values_.size()); }
    const char* const* values() const { return values_.data(); }
    const int* lengths() const { return lengths_.data(); }
    const int* formats() const { return formats_.data(); }

   private:
    std::vector<const char*> values_;
    std::vector<int> lengths_, formats_;
  };

  StoreStatus Prepared(const char* sql, std::size_t paramCount, bool first, const char*& name) {
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      std::string fresh = "s";
      fresh += std::to_string(prepared_.size());
      std::unique_ptr<PGresult, ResultCloser> r(
          PQprepare(conn_, fresh.c_str(), sql, static_cast<int>(paramCount), nullptr));
      if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) return Failure(first, r.get());
      it = prepared_.emplace(sql, std::move(fresh)).first;
    }
    name = it->second.c_str();
    return StoreStatus::Ok();
  }

  StoreStatus Failure(bool first, PGresult* r) {
    if (Bad() && first) failedFirst_ = true;
    std::string message = Trimmed(r ? PQresultErrorMessage(r) : "");
    if (message.empty()) message = Trimmed(PQerrorMessage(conn_));
    return Unavailable(message);
  }

  PGconn* conn_;
  std::map<const char*, std::string> prepared_;
  int commandsThisLease_ = 0;
  bool failedFirst_ = false;
};

namespace {

using Connection = PostgresStore::Connection;
using Result = Connection::Result;

template <typename Body>
StoreStatus InTransaction(Connection& c, Body&& body) {
  if (StoreStatus st = c.Exec("BEGIN"); !st.ok()) return st;
  StoreStatus status = body();
  if (status.ok()) {
    status = c.Exec("COMMIT");
    if (status.ok()) return status;
  }
  if (!c.Bad()) c.Exec("ROLLBACK");
  return status;
}

constexpr const char* kCreateSchema =
    "CREATE TABLE chalk_schema (version integer NOT NULL);"
    "CREATE TABLE onelinerz ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " text bytea NOT NULL,"
    " alias bytea NOT NULL,"
    " bbsname bytea NOT NULL,"
    " posted_by text NOT NULL,"
    " posted_at timestamptz NOT NULL DEFAULT statement_timestamp(),"
    " hidden boolean NOT NULL DEFAULT false);"
    "CREATE INDEX onelinerz_by_alias ON onelinerz (alias, posted_at);"
    "CREATE INDEX onelinerz_by_user ON onelinerz (posted_by, posted_at);"
    "CREATE INDEX onelinerz_by_text ON onelinerz (alias, text);"
    "CREATE TABLE bans ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " alias bytea, bbsname bytea, alias_key bytea, bbs_key bytea,"
    " reason text NOT NULL, banned_by text NOT NULL,"
    " created_at timestamptz NOT NULL DEFAULT statement_timestamp());"
    "CREATE TABLE moderation_log ("
    " id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
    " at timestamptz NOT NULL DEFAULT statement_timestamp(),"
    " action text NOT NULL, target bigint NOT NULL, done_by text NOT NULL, reason text NOT NULL);";

#define CHALK_UTC(col) "to_char(" col " AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"
#define CHALK_ENTRY_COLUMNS "id, text, alias, bbsname, " CHALK_UTC("posted_at") ", posted_by, hidden"

void ReadEntry(const Result& r, int row, StoredOneLiner& e) {
  e.id = r.Int(row, 0);
  e.text = r.Bytes(row, 1);
  e.alias = r.Bytes(row, 2);
  e.bbsName = r.Bytes(row, 3);
  e.postedAt = r.Text(row, 4);
  e.postedBy = r.Text(row, 5);
  e.hidden = r.Bool(row, 6);
}

void ReadEntries(const Result& r, std::vector<StoredOneLiner>& out) {
  out.clear();
  out.resize(static_cast<std::size_t>(r.Rows()));
  for (int i = 0; i < r.Rows(); ++i) ReadEntry(r, i, out[static_cast<std::size_t>(i)]);
}

StoreStatus Log(Connection& c, const std::string& action, long long target, const std::string& by,
                const std::string& reason) {
  return c.Run("INSERT INTO moderation_log (action, target, done_by, reason) VALUES ($1, $2, $3, $4)",
               {Param::Text(action), Param::Int(target), Param::Text(by), Param::Text(reason)});
}

StoreStatus Duplicate(Connection& c, const std::string& text, const std::string& alias, const std::string& bbsName,
                      int withinSeconds, long long& id) {
  Result r;
  StoreStatus st = c.Run(
      "SELECT id FROM onelinerz WHERE alias = $1 AND posted_at >= statement_timestamp() - make_interval(secs => $2)"
      " AND text = $3 AND bbsname = $4 ORDER BY id LIMIT 1",
      {Param::Bytes(alias), Param::Int(withinSeconds), Param::Bytes(text), Param::Bytes(bbsName)}, &r);
  if (!st.ok()) return st;
  id = r.Rows() ? r.Int(0, 0) : 0;
  return st;
}

void ReadBan(const Result& r, int row, Ban& b) {
  b.id = r.Int(row, 0);
  b.alias = r.OptionalBytes(row, 1);
  b.bbsName = r.OptionalBytes(row, 2);
  b.reason = r.Text(row, 3);
  b.by = r.Text(row, 4);
  b.createdAt = r.Text(row, 5);
}

#define CHALK_BAN_COLUMNS "id, alias, bbsname, reason, banned_by, " CHALK_UTC("created_at")

}  // namespace

PostgresStore::PostgresStore(std::string uri, int poolSize) : uri_(std::move(uri)), poolSize_(poolSize) {}

PostgresStore::~PostgresStore() {
  stopping_ = true;
  stopListener_.Wake();
  if (listener_.joinable()) listener_.join();
}

StoreStatus PostgresStore::Acquire(std::unique_ptr<Connection>& out) const {
  {
    std::unique_lock lock(poolMutex_);
    bool free = poolFreed_.wait_for(lock, kAcquireTimeout,
                                    [&] { return !idle_.empty() || open_ < poolSize_; });
    if (!free) return StoreStatus::Make(StoreCode::kUnavailable, "database busy", "no free connection in the pool");
    if (!idle_.empty()) {
      out = std::move(idle_.back());
      idle_.pop_back();
      out->BeginLease();
      return StoreStatus::Ok();
    }
    if (std::chrono::steady_clock::now() - connectFailedAt_ < kConnectPause) return Unavailable(connectFailure_);
    ++open_;
  }
  // Connecting happens outside the lock: it may take until the time-out.
  auto connection = std::make_unique<Connection>(Connect(uri_));
  if (connection->Bad()) {
    std::string detail = "connect: " + connection->Error();
    connection.reset();
    {
      std::lock_guard lock(poolMutex_);
      --open_;
      connectFailedAt_ = std::chrono::steady_clock::now();
      connectFailure_ = detail;
    }
    poolFreed_.notify_one();
    return Unavailable(detail);
  }
  connection->BeginLease();
  out = std::move(connection);
  return StoreStatus::Ok();
}

void PostgresStore::Release(std::unique_ptr<Connection> connection) const {
  {
    std::lock_guard lock(poolMutex_);
    // A connection that failed, or was left inside a transaction, is closed;
    // its place goes to a fresh one on the next request.
    if (connection->Bad() || connection->InTransaction()) {
      connection.reset();
      --open_;
    } else {
      idle_.push_back(std::move(connection));
    }
  }
  poolFreed_.notify_one();
}

// Runs body(connection) on a pooled connection. A connection that turns out
// dead on its first command (the server restarted while it sat idle) is
// replaced and the work tried once more on a fresh one.
template <typename Body>
StoreStatus PostgresStore::WithConnection(Body&& body) const {
  for (int attempt = 0;; ++attempt) {
    std::unique_ptr<Connection> c;
    if (StoreStatus st = Acquire(c); !st.ok()) return st;
    StoreStatus status = body(*c);
    bool retry = !status.ok() && c->FailedFirst() && attempt == 0;
    Release(std::move(c));
    if (!retry) return status;
  }
}

StoreStatus PostgresStore::Init() {
  StoreStatus status = WithConnection([&](Connection& c) {
    return InTransaction(c, [&] {
      // Two instances starting together: the second waits here and then
      // finds the schema the first made.
      if (StoreStatus st = c.Run("SELECT pg_advisory_xact_lock($1)", {Param::Int(kSchemaLock)}); !st.ok()) return st;
      Result r;
      if (StoreStatus st = c.Run("SELECT to_regclass('chalk_schema') IS NOT NULL", {}, &r); !st.ok()) return st;
      if (!r.Bool(0, 0)) {
        if (StoreStatus st = c.Exec(kCreateSchema); !st.ok()) return st;
        return c.Run("INSERT INTO chalk_schema (version) VALUES ($1)", {Param::Int(kSchemaVersion)});
      }
      if (StoreStatus st = c.Run("SELECT max(version) FROM chalk_schema", {}, &r); !st.ok()) return st;
      long long v = r.Rows() && !r.IsNull(0, 0) ? r.Int(0, 0) : 0;
      if (v > kSchemaVersion)
        return StoreStatus::Make(StoreCode::kTooNew, "database layout version " + std::to_string(v) +
                                                         " is newer than this chalkwalld's " +
                                                         std::to_string(kSchemaVersion) + ": run a newer chalkwalld");
      if (v < kSchemaVersion)
        return StoreStatus::Make(StoreCode::kUnavailable, "unknown database layout",
                                 "layout version " + std::to_string(v));
      return StoreStatus::Ok();
    });
  });
  if (!status.ok()) return status;
  long long newest = 0;
  if (QueryNewest(newest).ok()) signal_.Publish(newest);
  return StoreStatus::Ok();
}

StoreStatus PostgresStore::Add(const NewOneLiner& entry, int duplicateWithinSeconds, AddResult& out) const {
  return batcher_.Add(entry, duplicateWithinSeconds, out,
                      [&](const std::vector<AddBatcher::Pending*>& batch) { return StoreBatch(batch); });
}

StoreStatus PostgresStore::StoreBatch(const std::vector<AddBatcher::Pending*>& batch) const {
  StoreStatus status = WithConnection([&](Connection& c) {
    std::vector<Connection::Call> calls;
    calls.push_back({"BEGIN", {}});
    // Held to commit: the next batch takes its ids only once this one is
    // visible, so ids appear in order.
    calls.push_back({"SELECT pg_advisory_xact_lock($1)", {Param::Int(kAddLock)}});
    for (AddBatcher::Pending* p : batch) {
      const NewOneLiner& e = *p->entry;
      // The resend check (which sees the batch's own earlier entries too)
      // and the insert when there is none, in one statement.
      calls.push_back(
          {"WITH dup AS (SELECT id FROM onelinerz WHERE $5::int > 0 AND alias = $2 AND text = $1"
           "  AND bbsname = $3 AND posted_at >= statement_timestamp() - make_interval(secs => $5::int)"
           "  ORDER BY id LIMIT 1),"
           " added AS (INSERT INTO onelinerz (text, alias, bbsname, posted_by)"
           "  SELECT $1, $2, $3, $4 WHERE NOT EXISTS (SELECT 1 FROM dup) RETURNING id)"
           " SELECT id, false FROM added, LATERAL (SELECT pg_notify('chalk_wall_new', added.id::text)) n"
           " UNION ALL SELECT id, true FROM dup",
           {Param::Bytes(e.text), Param::Bytes(e.alias), Param::Bytes(e.bbsName), Param::Text(e.postedBy),
            Param::Int(p->window)}});
    }
    calls.push_back({"COMMIT", {}});
    std::vector<Result> results;
    StoreStatus st = c.Pipeline(calls, results);
    if (!st.ok()) {
      if (!c.Bad() && c.InTransaction()) c.Exec("ROLLBACK");
      return st;
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const Result& r = results[i + 2];
      batch[i]->result.id = r.Int(0, 0);
      batch[i]->result.duplicate = r.Bool(0, 1);
    }
    return st;
  });
  if (!status.ok()) return status;
  if (long long newest = AddBatcher::NewestStored(batch)) signal_.Publish(newest);
  return status;
}

StoreStatus PostgresStore::Latest(int limit, std::vector<StoredOneLiner>& out) const {
  return WithConnection([&](Connection& c) {
    Result r;
    StoreStatus st = c.Run("SELECT * FROM (SELECT " CHALK_ENTRY_COLUMNS
                           " FROM onelinerz WHERE NOT hidden ORDER BY id DESC LIMIT $1) newest ORDER BY id",
                           {Param::Int(limit)}, &r);
    if (st.ok()) ReadEntries(r, out);
    return st;
  });
}

StoreStatus PostgresStore::After(long long sinceId, int limit, std::vector<StoredOneLiner>& out) const {
  return WithConnection([&](Connection& c) {
    Result r;
    StoreStatus st = c.Run("SELECT " CHALK_ENTRY_COLUMNS
                           " FROM onelinerz WHERE id > $1 AND NOT hidden ORDER BY id LIMIT $2",
                           {Param::Int(sinceId), Param::Int(limit)}, &r);
    if (st.ok()) ReadEntries(r, out);
    return st;
  });
}

StoreStatus PostgresStore::Get(long long id, StoredOneLiner& out) const {
  return WithConnection([&](Connection& c) {
    Result r;
    StoreStatus st = c.Run("SELECT " CHALK_ENTRY_COLUMNS " FROM onelinerz WHERE id = $1", {Param::Int(id)}, &r);
    if (!st.ok()) return st;
    if (r.Rows() == 0) return NotFound("no such one-liner");
    ReadEntry(r, 0, out);
    return st;
  });
}

StoreStatus PostgresStore::Marker(WallMarker& out) const {
  return WithConnection([&](Connection& c) {
    Result r;
    StoreStatus st = c.Run(
        "SELECT coalesce((SELECT max(id) FROM onelinerz), 0), coalesce((SELECT max(id) FROM moderation_log), 0),"
        " coalesce(" CHALK_UTC("greatest((SELECT posted_at FROM onelinerz ORDER BY id DESC LIMIT 1),"
                               " (SELECT at FROM moderation_log ORDER BY id DESC LIMIT 1))") ", '')",
        {}, &r);
    if (!st.ok()) return st;
    out.newestId = r.Int(0, 0);
    out.lastModerationId = r.Int(0, 1);
    out.changedAt = r.Text(0, 2);
    return st;
  });
}

bool PostgresStore::Healthy() const {
  return WithConnection([&](Connection& c) { return c.Run("SELECT 1", {}); }).ok();
}

StoreStatus PostgresStore::SetHidden(long long id, bool hidden, const std::string& by,
                                     const std::string& reason) const {
  return WithConnection([&](Connection& c) {
    return InTransaction(c, [&] {
      Result r;
      StoreStatus st = c.Run("UPDATE onelinerz SET hidden = $1 WHERE id = $2 RETURNING id",
                             {Param::Text(hidden ? "true" : "false"), Param::Int(id)}, &r);
      if (!st.ok()) return st;
      if (r.Rows() == 0) return NotFound("no such one-liner");
      return Log(c, hidden ? "hide" : "restore", id, by, reason);
    });
  });
}

StoreStatus PostgresStore::StoreBan(const BanNames& names, const std::string& reason, const std::string& by,
                                    long long& id) const {
  return WithConnection([&](Connection& c) {
    return InTransaction(c, [&] {
      Result r;
      StoreStatus st = c.Run(
          "INSERT INTO bans (alias, bbsname, alias_key, bbs_key, reason, banned_by)"
          " VALUES ($1, $2, $3, $4, $5, $6) RETURNING id",
          {Param::OptionalBytes(names.alias), Param::OptionalBytes(names.bbsName), Param::OptionalBytes(names.aliasKey),
           Param::OptionalBytes(names.bbsKey),
           Param::Text(reason), Param::Text(by)},
          &r);
      if (!st.ok()) return st;
      id = r.Int(0, 0);
      return Log(c, "ban", id, by, reason);
    });
  });
}

StoreStatus PostgresStore::RemoveBan(long long id, const std::string& by, const std::string& reason) const {
  return WithConnection([&](Connection& c) {
    return InTransaction(c, [&] {
      Result r;
      StoreStatus st = c.Run("DELETE FROM bans WHERE id = $1 RETURNING id", {Param::Int(id)}, &r);
      if (!st.ok()) return st;
      if (r.Rows() == 0) return NotFound("no such ban");
      return Log(c, "unban", id, by, reason);
    });
  });
}

StoreStatus PostgresStore::ListBans(std::vector<Ban>& out) const {
  return WithConnection([&](Connection& c) {
    Result r;
    StoreStatus st = c.Run("SELECT " CHALK_BAN_COLUMNS " FROM bans ORDER BY id", {}, &r);
    if (!st.ok()) return st;
    out.clear();
    out.resize(static_cast<std::size_t>(r.Rows()));
    for (int i = 0; i < r.Rows(); ++i) ReadBan(r, i, out[static_cast<std::size_t>(i)]);
    return st;
  });
}

StoreStatus PostgresStore::FindBan(const std::string& alias, const std::string& bbsName,
                                   std::optional<Ban>& out) const {
  return WithConnection([&](Connection& c) {
    Result r;
    StoreStatus st = c.Run("SELECT " CHALK_BAN_COLUMNS
                           " FROM bans WHERE (alias_key IS NULL OR alias_key = $1)"
                           " AND (bbs_key IS NULL OR bbs_key = $2) ORDER BY id LIMIT 1",
                           {Param::Bytes(BanKey(alias)), Param::Bytes(BanKey(bbsName))}, &r);
    if (!st.ok()) return st;
    out.reset();
    if (r.Rows()) ReadBan(r, 0, out.emplace());
    return st;
  });
}

StoreStatus PostgresStore::AppendLog(const std::string& action, long long target, const std::string& by,
                                     const std::string& reason) const {
  return WithConnection([&](Connection& c) { return Log(c, action, target, by, reason); });
}

StoreStatus PostgresStore::ReadLog(int limit, std::vector<ModerationEntry>& out) const {
  return WithConnection([&](Connection& c) {
    Result r;
    StoreStatus st = c.Run("SELECT id, " CHALK_UTC("at")
                           ", action, target, done_by, reason FROM moderation_log ORDER BY id DESC LIMIT $1",
                           {Param::Int(limit)}, &r);
    if (!st.ok()) return st;
    out.clear();
    for (int i = 0; i < r.Rows(); ++i) {
      ModerationEntry& e = out.emplace_back();
      e.id = r.Int(i, 0);
      e.at = r.Text(i, 1);
      e.action = r.Text(i, 2);
      e.target = r.Int(i, 3);
      e.by = r.Text(i, 4);
      e.reason = r.Text(i, 5);
    }
    return st;
  });
}

StoreStatus PostgresStore::FindDuplicate(const std::string& text, const std::string& alias,
                                         const std::string& bbsName, int withinSeconds, long long& id) const {
  return WithConnection(
      [&](Connection& c) { return Duplicate(c, text, alias, bbsName, withinSeconds, id); });
}

StoreStatus PostgresStore::CountRecentAdds(PosterKind kind, const std::string& who, int withinSeconds,
                                           long long& count) const {
  return WithConnection([&](Connection& c) {
    Result r;
    StoreStatus st =
        kind == PosterKind::kAlias
            ? c.Run("SELECT count(*) FROM onelinerz WHERE alias = $1"
                    " AND posted_at >= statement_timestamp() - make_interval(secs => $2)",
                    {Param::Bytes(who), Param::Int(withinSeconds)}, &r)
            : c.Run("SELECT count(*) FROM onelinerz WHERE posted_by = $1"
                    " AND posted_at >= statement_timestamp() - make_interval(secs => $2)",
                    {Param::Text(who), Param::Int(withinSeconds)}, &r);
    if (st.ok()) count = r.Int(0, 0);
    return st;
  });
}

StoreStatus PostgresStore::QueryNewest(long long& id) const {
  return WithConnection([&](Connection& c) {
    Result r;
    StoreStatus st = c.Run("SELECT coalesce(max(id), 0) FROM onelinerz", {}, &r);
    if (st.ok()) id = r.Int(0, 0);
    return st;
  });
}

void PostgresStore::StartListener() const {
  std::call_once(listenerStarted_, [&] { listener_ = std::thread([this] { Listen(); }); });
}

// The notification connection: LISTEN, then sleep on its socket until a
// notification or the stop signal. When the server goes away it connects
// again every second, and on each new connection looks at the newest id for
// whatever was added meanwhile.
void PostgresStore::Listen() const {
  while (!stopping_) {
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(Connect(uri_), &PQfinish);
    bool ready = PQstatus(conn.get()) == CONNECTION_OK;
    if (ready) {
      std::unique_ptr<PGresult, ResultCloser> r(PQexec(conn.get(), "LISTEN chalk_wall_new"));
      ready = PQresultStatus(r.get()) == PGRES_COMMAND_OK;
    }
    if (ready) {
      listening_ = true;
      long long newest = 0;
      if (QueryNewest(newest).ok()) signal_.Publish(newest);
      while (!stopping_) {
        FdWaitResult w = FdWaitReadable(PQsocket(conn.get()), stopListener_.fd(), -1);
        if (w != FdWaitResult::kReadable || !PQconsumeInput(conn.get())) break;
        while (PGnotify* n = PQnotifies(conn.get())) {
          signal_.Publish(std::atoll(n->extra));
          PQfreemem(n);
        }
      }
      listening_ = false;
    }
    if (!stopping_) FdWaitReadable(stopListener_.fd(), -1, kListenerRetryMs);
  }
}

StoreStatus PostgresStore::WaitForNew(long long afterId, std::chrono::milliseconds timeout,
                                      long long& newestId) const {
  StartListener();
  auto until = std::chrono::steady_clock::now() + timeout;
  long long newest = 0;
  if (StoreStatus st = QueryNewest(newest); !st.ok()) return st;
  signal_.Publish(newest);
  for (;;) {
    newestId = signal_.Newest();
    auto now = std::chrono::steady_clock::now();
    if (newestId > afterId || now >= until) return StoreStatus::Ok();
    // While the notification connection is down, look for new entries
    // ourselves now and then.
    auto wakeAt = listening_ ? until : std::min(until, now + kPollWhileDeaf);
    newestId = signal_.WaitAbove(afterId, wakeAt);
    if (newestId > afterId) return StoreStatus::Ok();
    if (!listening_) {
      if (StoreStatus st = QueryNewest(newest); !st.ok()) return st;
      signal_.Publish(newest);
    }
  }
}

}  // namespace service
