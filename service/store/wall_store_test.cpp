// One suite for both back-ends. The PostgreSQL cases run against the real
// server named by CHALK_TEST_PG_URI (tests/support/pg-cluster run sets it)
// and are skipped without it.
#include "wall_store.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "postgres_store.h"
#include "schema_version.h"

namespace service {
namespace {

using namespace std::chrono_literals;

const char* PgUri() { return std::getenv("CHALK_TEST_PG_URI"); }

// Runs SQL on the test server outside the store.
void PgExec(const std::string& sql) {
  PGconn* c = PQconnectdb(PgUri());
  ASSERT_EQ(PQstatus(c), CONNECTION_OK) << PQerrorMessage(c);
  PGresult* r = PQexec(c, ("SET client_min_messages = warning; " + sql).c_str());
  EXPECT_TRUE(PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK)
      << PQresultErrorMessage(r);
  PQclear(r);
  PQfinish(c);
}

void SqliteExec(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

std::vector<std::string> Texts(const std::vector<StoredOneLiner>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.text);
  return out;
}

class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  bool Postgres() const { return GetParam() == "postgresql"; }

  void SetUp() override {
    if (Postgres()) {
      if (!PgUri()) GTEST_SKIP() << "CHALK_TEST_PG_URI not set: run under tests/support/pg-cluster run";
      PgExec("DROP TABLE IF EXISTS chalk_schema, onelinerz, bans, moderation_log");
      where_ = PgUri();
    } else {
      dir_ = std::filesystem::temp_directory_path() /
             ("wall_store_test_" + std::to_string(getpid()) + "_" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
      std::filesystem::remove_all(dir_);
      std::filesystem::create_directories(dir_);
      where_ = (dir_ / "wall.db").string();
    }
    store_ = OpenStore(where_);
    StoreStatus st = store_->Init();
    ASSERT_TRUE(st.ok()) << st.reason << " " << st.detail;
  }
  void TearDown() override {
    store_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  // A second process's view of the same database.
  std::unique_ptr<WallStore> OtherInstance() {
    auto other = OpenStore(where_);
    EXPECT_TRUE(other->Init().ok());
    return other;
  }

  long long Add(const std::string& text, const std::string& alias = "al", const std::string& bbs = "The Pit",
                const std::string& by = "pit", int window = 0) {
    AddResult r;
    StoreStatus st = store_->Add({text, alias, bbs, by}, window, r);
    EXPECT_TRUE(st.ok()) << st.detail;
    return r.id;
  }

  void SetRawVersion(int version) {
    if (Postgres()) PgExec("UPDATE chalk_schema SET version = " + std::to_string(version));
    else SqliteExec(where_, "PRAGMA user_version = " + std::to_string(version));
  }

  std::filesystem::path dir_;
  std::string where_;
  std::unique_ptr<WallStore> store_;
};

TEST_P(StoreTest, ListsNewestOldestFirstAndPagesForwardByIdKeepingEveryByte) {
  // Code page 437 line characters, a NUL and markup come back as they went in.
  const std::string odd("\xB0\xB1\xDB <&>\"'\0|04x", 15);
  long long first = Add(odd, "\x8E\x99", "B\xE9 BBS", "login1");
  for (int i = 2; i <= 6; ++i) Add("n" + std::to_string(i));

  std::vector<StoredOneLiner> got;
  ASSERT_TRUE(store_->Latest(3, got).ok());
  EXPECT_EQ(Texts(got), (std::vector<std::string>{"n4", "n5", "n6"}));
  ASSERT_TRUE(store_->Latest(100, got).ok());
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got[0].id, first);
  EXPECT_EQ(got[0].text, odd);
  EXPECT_EQ(got[0].alias, "\x8E\x99");
  EXPECT_EQ(got[0].bbsName, "B\xE9 BBS");
  EXPECT_EQ(got[0].postedBy, "login1");
  EXPECT_EQ(got[0].postedAt.size(), 20u) << got[0].postedAt;
  EXPECT_EQ(got[0].postedAt.back(), 'Z');
  for (std::size_t i = 1; i < got.size(); ++i) EXPECT_GT(got[i].id, got[i - 1].id);

  ASSERT_TRUE(store_->After(got[1].id, 2, got).ok());
  EXPECT_EQ(Texts(got), (std::vector<std::string>{"n3", "n4"}));
  ASSERT_TRUE(store_->After(got[1].id, 100, got).ok());
  EXPECT_EQ(Texts(got), (std::vector<std::string>{"n5", "n6"}));
  ASSERT_TRUE(store_->After(1'000'000, 100, got).ok());
  EXPECT_TRUE(got.empty());
}

TEST_P(StoreTest, HiddenEntriesLeaveEveryListAndComeBackLoggedWithWhoAndWhy) {
  long long a = Add("a"), b = Add("b"), c = Add("c");
  WallMarker before, after;
  ASSERT_TRUE(store_->Marker(before).ok());
  EXPECT_EQ(before.newestId, c);

  ASSERT_TRUE(store_->Hide(b, "mod1", "spam").ok());
  std::vector<StoredOneLiner> got;
  ASSERT_TRUE(store_->Latest(10, got).ok());
  EXPECT_EQ(Texts(got), (std::vector<std::string>{"a", "c"}));
  ASSERT_TRUE(store_->After(a, 10, got).ok());
  EXPECT_EQ(Texts(got), (std::vector<std::string>{"c"}));
  StoredOneLiner one;
  ASSERT_TRUE(store_->Get(b, one).ok());
  EXPECT_TRUE(one.hidden);
  // A hide changes the list without a new id: the marker must move.
  ASSERT_TRUE(store_->Marker(after).ok());
  EXPECT_EQ(after.newestId, c);
  EXPECT_NE(after.lastModerationId, before.lastModerationId);

  ASSERT_TRUE(store_->Restore(b, "mod2", "appeal").ok());
  ASSERT_TRUE(store_->Latest(10, got).ok());
  EXPECT_EQ(Texts(got), (std::vector<std::string>{"a", "b", "c"}));

  EXPECT_EQ(store_->Hide(c + 100, "mod1", "x").code, StoreCode::kNotFound);
  EXPECT_EQ(store_->Restore(c + 100, "mod1", "x").code, StoreCode::kNotFound);
  EXPECT_EQ(store_->Get(c + 100, one).code, StoreCode::kNotFound);

  ASSERT_TRUE(store_->AppendLog("note", 0, "mod3", "checked").ok());
  std::vector<ModerationEntry> log;
  ASSERT_TRUE(store_->ReadLog(10, log).ok());
  ASSERT_EQ(log.size(), 3u);  // the failed hide and restore left nothing
  EXPECT_EQ(log[0].action, "note");
  EXPECT_EQ(log[1].action, "restore");
  EXPECT_EQ(log[1].by, "mod2");
  EXPECT_EQ(log[1].reason, "appeal");
  EXPECT_EQ(log[2].action, "hide");
  EXPECT_EQ(log[2].target, b);
  EXPECT_FALSE(log[2].at.empty());
  ASSERT_TRUE(store_->ReadLog(1, log).ok());
  EXPECT_EQ(log.size(), 1u);
}

TEST_P(StoreTest, BansMatchNamesWithoutCaseOrBlanks) {
  long long id = 0;
  EXPECT_EQ(store_->AddBan(std::nullopt, std::nullopt, "r", "mod", id).code, StoreCode::kInvalid);
  EXPECT_EQ(store_->AddBan(std::string("  "), std::nullopt, "r", "mod", id).code, StoreCode::kInvalid);

  long long aliasBan = 0, bothBan = 0, bbsBan = 0;
  ASSERT_TRUE(store_->AddBan(std::string("Spammer"), std::nullopt, "floods", "mod", aliasBan).ok());
  ASSERT_TRUE(store_->AddBan(std::string("Bob"), std::string("Pit"), "rude", "mod", bothBan).ok());
  ASSERT_TRUE(store_->AddBan(std::nullopt, std::string("Evil BBS"), "bots", "mod", bbsBan).ok());

  struct Case {
    const char* alias;
    const char* bbs;
    long long ban;  // 0: none
  } cases[] = {
      {"spammer", "Any BBS", aliasBan}, {" SPAMMER ", "x", aliasBan}, {"Spammer2", "x", 0},
      {"bob", " pit", bothBan},         {"Bob", "Other", 0},          {"Alice", "Pit", 0},
      {"anyone", "EVIL bbs", bbsBan},
  };
  for (const Case& c : cases) {
    std::optional<Ban> found;
    ASSERT_TRUE(store_->FindBan(c.alias, c.bbs, found).ok());
    EXPECT_EQ(found ? found->id : 0, c.ban) << c.alias << " / " << c.bbs;
  }

  std::vector<Ban> bans;
  ASSERT_TRUE(store_->ListBans(bans).ok());
  ASSERT_EQ(bans.size(), 3u);
  EXPECT_EQ(bans[0].alias, "Spammer");
  EXPECT_FALSE(bans[0].bbsName);
  EXPECT_EQ(bans[0].reason, "floods");
  EXPECT_EQ(bans[2].bbsName, "Evil BBS");

  ASSERT_TRUE(store_->RemoveBan(aliasBan, "mod2", "served").ok());
  EXPECT_EQ(store_->RemoveBan(aliasBan, "mod2", "again").code, StoreCode::kNotFound);
  std::optional<Ban> found;
  ASSERT_TRUE(store_->FindBan("Spammer", "x", found).ok());
  EXPECT_FALSE(found);
  std::vector<ModerationEntry> log;
  ASSERT_TRUE(store_->ReadLog(10, log).ok());
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].action, "unban");
  EXPECT_EQ(log[0].target, aliasBan);
  EXPECT_EQ(log[3].action, "ban");
}

TEST_P(StoreTest, ResendWithinTheWindowGetsTheFirstIdAndStoresNothing) {
  long long first = Add("hello", "al", "Pit", "u", 600);
  AddResult again;
  ASSERT_TRUE(store_->Add({"hello", "al", "Pit", "u"}, 600, again).ok());
  EXPECT_TRUE(again.duplicate);
  EXPECT_EQ(again.id, first);
  // Hidden entries still count: a resend must not bring a hidden line back.
  ASSERT_TRUE(store_->Hide(first, "mod", "x").ok());
  ASSERT_TRUE(store_->Add({"hello", "al", "Pit", "u"}, 600, again).ok());
  EXPECT_EQ(again.id, first);

  EXPECT_NE(Add("hello", "al", "Other", "u", 600), first);
  EXPECT_NE(Add("hello", "al", "Pit", "u", 0), first);  // no window: stored again

  long long dup = 0;
  ASSERT_TRUE(store_->FindDuplicate("hello", "al", "Pit", 600, dup).ok());
  EXPECT_EQ(dup, first);
  ASSERT_TRUE(store_->FindDuplicate("bye", "al", "Pit", 600, dup).ok());
  EXPECT_EQ(dup, 0);
}

TEST_P(StoreTest, RecentAddsAreCountedAcrossInstances) {
  auto other = OtherInstance();
  Add("1", "al", "b", "u1");
  Add("2", "al", "b", "u2");
  AddResult r;
  ASSERT_TRUE(other->Add({"3", "al", "b", "u1"}, 0, r).ok());
  Add("4", "bo", "b", "u1");
  long long n = 0;
  ASSERT_TRUE(store_->CountRecentAdds(PosterKind::kAlias, "al", 60, n).ok());
  EXPECT_EQ(n, 3);
  ASSERT_TRUE(other->CountRecentAdds(PosterKind::kUser, "u1", 60, n).ok());
  EXPECT_EQ(n, 3);
  ASSERT_TRUE(store_->CountRecentAdds(PosterKind::kUser, "nobody", 60, n).ok());
  EXPECT_EQ(n, 0);
}

TEST_P(StoreTest, ConcurrentAddsFromTwoInstancesAreAllStoredWithUniqueIncreasingIds) {
  auto other = OtherInstance();
  constexpr int kThreads = 8, kEach = 25;
  std::vector<std::vector<long long>> ids(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const WallStore& s = t % 2 ? *other : *store_;
      for (int i = 0; i < kEach; ++i) {
        AddResult r;
        StoreStatus st = s.Add({"t" + std::to_string(t) + "-" + std::to_string(i), "a", "b", "u"}, 600, r);
        EXPECT_TRUE(st.ok()) << st.detail;
        // Each thread sees its own adds' ids rise.
        if (!ids[t].empty()) {
          EXPECT_GT(r.id, ids[t].back());
        }
        ids[t].push_back(r.id);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::set<long long> all;
  for (const auto& v : ids) all.insert(v.begin(), v.end());
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<StoredOneLiner> mine, theirs;
  ASSERT_TRUE(store_->Latest(1000, mine).ok());
  ASSERT_TRUE(other->Latest(1000, theirs).ok());
  ASSERT_EQ(mine.size(), all.size());
  EXPECT_EQ(Texts(mine), Texts(theirs));
}

TEST_P(StoreTest, WaitForNewWakesOnAnotherInstancesAdd) {
  long long last = Add("old");
  long long newest = 0;
  // Already there: at once.
  ASSERT_TRUE(store_->WaitForNew(last - 1, 10s, newest).ok());
  EXPECT_EQ(newest, last);
  // Nothing new: the time-out passes and the same id comes back.
  ASSERT_TRUE(store_->WaitForNew(last, 50ms, newest).ok());
  EXPECT_EQ(newest, last);

  auto other = OtherInstance();
  std::thread poster([&] {
    std::this_thread::sleep_for(300ms);
    AddResult r;
    EXPECT_TRUE(other->Add({"new", "a", "b", "u"}, 0, r).ok());
  });
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(store_->WaitForNew(last, 30s, newest).ok());
  poster.join();
  EXPECT_GT(newest, last);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 25s);
}

TEST_P(StoreTest, InitKeepsTheDataAndRefusesANewerLayout) {
  Add("kept");
  ASSERT_TRUE(OpenStore(where_)->Init().ok());
  SetRawVersion(kSchemaVersion + 1);
  auto newer = OpenStore(where_);
  StoreStatus st = newer->Init();
  EXPECT_EQ(st.code, StoreCode::kTooNew);
  EXPECT_NE(st.reason.find("newer"), std::string::npos) << st.reason;
  SetRawVersion(kSchemaVersion);
  std::vector<StoredOneLiner> got;
  ASSERT_TRUE(store_->Latest(10, got).ok());
  EXPECT_EQ(Texts(got), std::vector<std::string>{"kept"});
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const ::testing::TestParamInfo<std::string>& p) { return p.param; });

// SQLite alone --------------------------------------------------------------

TEST(SqliteStoreUpgrade, TheFirstLayoutIsUpgradedInPlaceWithItsEntries) {
  auto dir = std::filesystem::temp_directory_path() / ("wall_store_upgrade_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string path = (dir / "old.db").string();
  // The layout chalkwalld wrote before it recorded a version.
  SqliteExec(path,
             "PRAGMA journal_mode=WAL;"
             "CREATE TABLE onelinerz (id INTEGER PRIMARY KEY AUTOINCREMENT, text BLOB NOT NULL,"
             " alias BLOB NOT NULL, bbsname BLOB NOT NULL, posted_by TEXT NOT NULL,"
             " posted_at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%SZ', 'now')));"
             "INSERT INTO onelinerz (text, alias, bbsname, posted_by) VALUES (X'B0', 'al', 'bbs', 'u');"
             "INSERT INTO onelinerz (text, alias, bbsname, posted_by) VALUES ('two', 'al', 'bbs', 'u');");
  auto store = OpenStore(path);
  StoreStatus st = store->Init();
  ASSERT_TRUE(st.ok()) << st.detail;
  std::vector<StoredOneLiner> got;
  ASSERT_TRUE(store->Latest(10, got).ok());
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, "\xB0");
  ASSERT_TRUE(store->Hide(got[0].id, "mod", "r").ok());
  ASSERT_TRUE(store->Latest(10, got).ok());
  EXPECT_EQ(got.size(), 1u);
  AddResult r;
  ASSERT_TRUE(store->Add({"three", "al", "bbs", "u"}, 0, r).ok());
  EXPECT_EQ(r.id, 3);
  store.reset();
  std::filesystem::remove_all(dir);
}

TEST(SqliteStoreErrors, AnUnopenableFileIsUnavailableWithAPlainReason) {
  auto store = OpenStore("/nonexistent-dir/wall.db");
  StoreStatus st = store->Init();
  EXPECT_EQ(st.code, StoreCode::kUnavailable);
  EXPECT_EQ(st.reason, "database unavailable");
  EXPECT_FALSE(store->Healthy());
}

// PostgreSQL alone ----------------------------------------------------------

TEST(PostgresStoreErrors, ANoServerIsUnavailableAndTheReasonNamesNoSecret) {
  auto store = OpenStore("postgresql://chalk:hunter2@127.0.0.1:1/chalkwall");
  EXPECT_EQ(store->Describe(), "postgresql://chalk:***@127.0.0.1:1/chalkwall");
  StoreStatus st = store->Init();
  EXPECT_EQ(st.code, StoreCode::kUnavailable);
  EXPECT_EQ(st.reason, "database unavailable");
  EXPECT_EQ(st.detail.find("hunter2"), std::string::npos) << st.detail;
  EXPECT_FALSE(store->Healthy());
  std::vector<StoredOneLiner> got;
  EXPECT_EQ(store->Latest(10, got).code, StoreCode::kUnavailable);
}

TEST(PostgresStoreErrors, TheServerGoingAwayIsUnavailableAndServiceResumesWhenItIsBack) {
  const char* dir = std::getenv("CHALK_TEST_PG_DIR");
  const char* script = std::getenv("CHALK_PG_CLUSTER");
  if (!PgUri() || !dir || !script) GTEST_SKIP() << "needs tests/support/pg-cluster run";
  PgExec("DROP TABLE IF EXISTS chalk_schema, onelinerz, bans, moderation_log");
  PostgresStore store(PgUri(), 2);
  ASSERT_TRUE(store.Init().ok());
  AddResult r;
  ASSERT_TRUE(store.Add({"before", "a", "b", "u"}, 0, r).ok());
  long long newest = 0;
  ASSERT_TRUE(store.WaitForNew(0, 1s, newest).ok());  // starts the notification connection

  ASSERT_EQ(std::system((std::string(script) + " stop " + dir).c_str()), 0);
  std::vector<StoredOneLiner> got;
  StoreStatus st = store.Latest(10, got);
  EXPECT_EQ(st.code, StoreCode::kUnavailable);
  EXPECT_EQ(st.reason, "database unavailable");
  EXPECT_EQ(store.Add({"during", "a", "b", "u"}, 0, r).code, StoreCode::kUnavailable);
  EXPECT_FALSE(store.Healthy());

  ASSERT_EQ(std::system((std::string(script) + " start " + dir + " >/dev/null").c_str()), 0);
  // Back within moments, without a new store.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!store.Healthy() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(store.Healthy());
  ASSERT_TRUE(store.Latest(10, got).ok());
  EXPECT_EQ(Texts(got), std::vector<std::string>{"before"}) << "the refused add left nothing";
  ASSERT_TRUE(store.Add({"after", "a", "b", "u"}, 0, r).ok());
  // The notification connection comes back too: another instance's add wakes us.
  PostgresStore other(PgUri(), 1);
  std::thread poster([&] {
    std::this_thread::sleep_for(1500ms);
    AddResult r2;
    EXPECT_TRUE(other.Add({"other", "a", "b", "u"}, 0, r2).ok());
  });
  ASSERT_TRUE(store.WaitForNew(r.id, 30s, newest).ok());
  poster.join();
  EXPECT_GT(newest, r.id);
}

TEST(StoreUri, PasswordsAreMaskedWhereverTheyStand) {
  struct Case {
    const char* uri;
    const char* masked;
  } cases[] = {
      {"postgresql://u:pw@h:5432/db", "postgresql://u:***@h:5432/db"},
      {"postgres://u:p@ss:w@h/db", "postgres://u:***@h/db"},
      {"postgresql://u@h/db", "postgresql://u@h/db"},
      {"postgresql://h:5432/db", "postgresql://h:5432/db"},
      {"postgresql://u@h/db?password=pw&sslmode=require", "postgresql://u@h/db?password=***&sslmode=require"},
  };
  for (const Case& c : cases) EXPECT_EQ(MaskUri(c.uri), c.masked);
  EXPECT_TRUE(IsPostgresUri("postgres://h/db"));
  EXPECT_FALSE(IsPostgresUri("/var/lib/chalkwall/wall.db"));
}

}  // namespace
}  // namespace service
