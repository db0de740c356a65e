// The wall store's own cost, in process, on both back-ends:
//   - adds from 100 concurrent posters through the store, against the floor
//     of a bare INSERT per transaction from 100 writers on the same database;
//   - a list (the newest 15) and an add with 1,000 and with 1,000,000 stored
//     entries (seeded with one bulk insert), to show the cost stays flat;
//   - for SQLite, the list through the pooled store against opening the
//     file for each list, as chalkwalld used to.
// PostgreSQL runs when CHALK_TEST_PG_URI names a database (run it under
// tests/support/pg-cluster run). Each figure is the median of five rounds.
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "wall_store.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRounds = 5;
constexpr int kPosters = 100;
constexpr int kAddsEach = 10;

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Microseconds per call of fn, median over rounds of `count` calls.
double PerCallUs(int count, const std::function<void()>& fn) {
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) fn();
    rounds.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / count);
  }
  return Median(rounds);
}

// Operations a second with `threads` threads each running fn(thread) `each`
// times, median over rounds.
double Rate(int threads, int each, const std::function<void(int)>& fn) {
  std::vector<double> rounds;
  for (int r = 0; r < kRounds; ++r) {
    std::vector<std::thread> pool;
    auto start = Clock::now();
    for (int t = 0; t < threads; ++t)
      pool.emplace_back([&, t] {
        for (int i = 0; i < each; ++i) fn(t);
      });
    for (auto& t : pool) t.join();
    rounds.push_back(threads * each / std::chrono::duration<double>(Clock::now() - start).count());
  }
  return Median(rounds);
}

void Check(const service::StoreStatus& st) {
  if (!st.ok()) {
    std::fprintf(stderr, "store_bench: %s (%s)\n", st.reason.c_str(), st.detail.c_str());
    std::exit(1);
  }
}

// Raw access beside the store, for seeding and for the bare-INSERT floor.
struct Raw {
  virtual ~Raw() = default;
  virtual void Exec(const std::string& sql) = 0;
  // One bare INSERT in a transaction of its own.
  virtual void Insert() = 0;
};

struct RawSqlite : Raw {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  explicit RawSqlite(const std::string& path) {
    sqlite3_open(path.c_str(), &db);
    sqlite3_busy_timeout(db, 15000);
    Exec("PRAGMA synchronous=FULL");
    sqlite3_prepare_v2(db, "INSERT INTO onelinerz (text, alias, bbsname, posted_by) VALUES ('bare', 'a', 'b', 'u')",
                       -1, &insert, nullptr);
  }
  ~RawSqlite() override {
    sqlite3_finalize(insert);
    sqlite3_close(db);
  }
  void Exec(const std::string& sql) override {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "store_bench: %s\n", error);
      std::exit(1);
    }
  }
  void Insert() override {
    Exec("BEGIN IMMEDIATE");
    sqlite3_step(insert);
    sqlite3_reset(insert);
    Exec("COMMIT");
  }
};

struct RawPostgres : Raw {
  PGconn* c;
  explicit RawPostgres(const std::string& uri) : c(PQconnectdb(uri.c_str())) {
    PQclear(PQprepare(c, "ins", "INSERT INTO onelinerz (text, alias, bbsname, posted_by) VALUES ('bare', 'a', 'b', 'u')",
                      0, nullptr));
  }
  ~RawPostgres() override { PQfinish(c); }
  void Exec(const std::string& sql) override {
    PGresult* r = PQexec(c, sql.c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) {
      std::fprintf(stderr, "store_bench: %s\n", PQresultErrorMessage(r));
      std::exit(1);
    }
    PQclear(r);
  }
  void Insert() override { PQclear(PQexecPrepared(c, "ins", 0, nullptr, nullptr, nullptr, 0)); }
};

struct Backend {
  std::string name;
  std::string where;
  std::function<std::unique_ptr<Raw>()> raw;
  std::string seedSql;  // {n}: how many
};

void Seed(const Backend& b, long long count) {
  auto raw = b.raw();
  std::string sql = b.seedSql;
  sql.replace(sql.find("{n}"), 3, std::to_string(count));
  raw->Exec(sql);
}

void Run(const Backend& b, bool oldWay) {
  std::printf("\n%s\n", b.name.c_str());
  auto store = service::OpenStore(b.where);
  Check(store->Init());

  std::vector<service::StoredOneLiner> list;
  auto listOnce = [&] { Check(store->Latest(15, list)); };
  long long n = 0;
  auto addOnce = [&] {
    service::AddResult r;
    Check(store->Add({"bench " + std::to_string(++n), "alias", "Bench BBS", "bench"}, 600, r));
  };

  // Concurrent adds first, on a small table.
  Seed(b, 1000);
  std::vector<std::unique_ptr<Raw>> raws;
  for (int t = 0; t < kPosters; ++t) raws.push_back(b.raw());
  double bare = Rate(kPosters, kAddsEach, [&](int t) { raws[t]->Insert(); });
  raws.clear();
  double adds = Rate(kPosters, kAddsEach, [&](int t) {
    service::AddResult r;
    static std::atomic<long long> seq{0};
    Check(store->Add({"burst " + std::to_string(++seq) + " " + std::to_string(t), "alias", "Bench BBS", "bench"}, 600, r));
  });
  std::printf("  adds, %d concurrent posters: %8.0f/s   bare INSERT, %d writers: %8.0f/s   ratio %.2f\n", kPosters,
              adds, kPosters, bare, adds / bare);

  double list1k = 0, add1k = 0;
  for (long long size : {1000LL, 1000000LL}) {
    b.raw()->Exec("DELETE FROM onelinerz");
    Seed(b, size);
    double listUs = PerCallUs(2000, listOnce);
    double addUs = PerCallUs(100, addOnce);
    if (size == 1000) {
      list1k = listUs;
      add1k = addUs;
      std::printf("  %7lld entries: list %7.1f us   add %7.1f us\n", size, listUs, addUs);
    } else {
      std::printf("  %7lld entries: list %7.1f us   add %7.1f us   (x%.2f and x%.2f of 1,000)\n", size, listUs,
                  addUs, listUs / list1k, addUs / add1k);
    }
    if (oldWay && size == 1000) {
      // What a list cost when each one opened the file.
      double openEach = PerCallUs(2000, [&] {
        sqlite3* db = nullptr;
        sqlite3_open_v2(b.where.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        sqlite3_busy_timeout(db, 15000);
        sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT id, text, alias, bbsname, posted_at FROM"
                           " (SELECT * FROM onelinerz ORDER BY id DESC LIMIT 15) ORDER BY id",
                           -1, &s, nullptr);
        while (sqlite3_step(s) == SQLITE_ROW) {
        }
        sqlite3_finalize(s);
        sqlite3_close(db);
      });
      std::printf("  %7lld entries: list opening the file each time %7.1f us (pooled store x%.2f of it)\n", size,
                  openEach, listUs / openEach);
    }
  }
}

}  // namespace

int main() {
  std::vector<Backend> backends;
  auto dir = std::filesystem::temp_directory_path() / ("store_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "wall.db").string();
  backends.push_back({"SQLite (WAL, synchronous=FULL)", path, [path] { return std::make_unique<RawSqlite>(path); },
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {n})"
                      " INSERT INTO onelinerz (text, alias, bbsname, posted_by, posted_at)"
                      " SELECT 'seed ' || i, 'seeder', 'Seed BBS', 'seed', '2020-01-01T00:00:00Z' FROM n"});
  if (const char* uri = std::getenv("CHALK_TEST_PG_URI")) {
    std::string u = uri;
    {
      RawPostgres clean(u);
      clean.Exec("SET client_min_messages = warning; DROP TABLE IF EXISTS chalk_schema, onelinerz, bans, moderation_log");
    }
    backends.push_back({"PostgreSQL (" + service::MaskUri(u) + ")", u, [u] { return std::make_unique<RawPostgres>(u); },
                        "INSERT INTO onelinerz (text, alias, bbsname, posted_by, posted_at)"
                        " SELECT convert_to('seed ' || i, 'UTF8'), 'seeder', 'Seed BBS', 'seed', '2020-01-01'"
                        " FROM generate_series(1, {n}) i"});
  } else {
    std::printf("PostgreSQL: skipped (CHALK_TEST_PG_URI not set; run under tests/support/pg-cluster run)\n");
  }
  for (const auto& b : backends) Run(b, b.where == path);
  std::filesystem::remove_all(dir);
  return 0;
}
