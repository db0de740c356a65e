/*
 * Runs the GET routes over a store whose every call fails, and checks that a client gets a short
 * plain-text 503 without the database's own words. The handlers are taken from the router and
 * called directly, so the test covers the route table as well as the handlers, with no server or
 * network.
 */
#include "wall_routes.h"

#include <gtest/gtest.h>

namespace service::api {
namespace {

// A database that has gone away, and says so the way the back-ends do: a
// short reason for clients, the database's own words for the log.
class DownStore : public WallStore {
 public:
  static StoreStatus Down() {
    // The second text carries the words the test looks for in the replies, "SELECT" and
    // "postgresql"; if a handler sent it on, the checks below would fail.
    return StoreStatus::Make(StoreCode::kUnavailable, "database unavailable",
                             "could not connect to server: SELECT id FROM onelinerz at postgresql://wall:pw@db/wall");
  }
  StoreStatus Init() override { return Down(); }
  StoreStatus Add(const NewOneLiner&, int, AddResult&) const override { return Down(); }
  StoreStatus Latest(int, std::vector<StoredOneLiner>&) const override { return Down(); }
  StoreStatus After(long long, int, std::vector<StoredOneLiner>&) const override { return Down(); }
  StoreStatus Get(long long, StoredOneLiner&) const override { return Down(); }
  StoreStatus Marker(WallMarker&) const override { return Down(); }
  // Health gets a bare bool and no status, so its handler supplies the same short words itself.
  bool Healthy() const override { return false; }
  StoreStatus Hide(long long, const std::string&, const std::string&) const override { return Down(); }
  StoreStatus Restore(long long, const std::string&, const std::string&) const override { return Down(); }
  StoreStatus AddBan(const std::optional<std::string>&, const std::optional<std::string>&, const std::string&,
                     const std::string&, long long&) const override {
    return Down();
  }
  StoreStatus RemoveBan(long long, const std::string&, const std::string&) const override { return Down(); }
  StoreStatus ListBans(std::vector<Ban>&) const override { return Down(); }
  StoreStatus FindBan(const std::string&, const std::string&, std::optional<Ban>&) const override { return Down(); }
  StoreStatus AppendLog(const std::string&, long long, const std::string&, const std::string&) const override {
    return Down();
  }
  StoreStatus ReadLog(int, std::vector<ModerationEntry>&) const override { return Down(); }
  StoreStatus FindDuplicate(const std::string&, const std::string&, const std::string&, int,
                            long long&) const override {
    return Down();
  }
  StoreStatus CountRecentAdds(PosterKind, const std::string&, int, long long&) const override { return Down(); }
  StoreStatus WaitForNew(long long, std::chrono::milliseconds, long long&) const override { return Down(); }
  std::string Describe() const override { return "postgresql://wall:***@db/wall"; }
};

// Headers are left out, so the feed's base falls back to localhost and no client validator can
// turn a reply into a 304.
http::Request Get(std::string path, http::Fields query = {}) {
  http::Request r;
  r.method = "GET";
  r.path = std::move(path);
  r.query = std::move(query);
  return r;
}

TEST(WallRoutes, AnUnavailableStoreGivesAShortPlain503Everywhere) {
  // The store, guard, events and cache come before the router because its routes refer to them:
  // locals are destroyed in reverse order, so the router goes first.
  DownStore store;
  moderation::WallGuard guard({}, [](const std::string&) {});
  EventHub events(store);
  // A change count fixed at 0 and a window above zero keep the cache switched on, so the list
  // routes get their fast functions. Nothing is ever put in, since no render succeeds.
  ListCache cache([] { return 0ULL; }, std::chrono::milliseconds(250));
  http::Router router;
  AddWallRoutes(router, {store, guard, events, &cache});
  struct Case {
    const char* name;
    http::Request request;
  } cases[] = {
      {"xml list", Get("/api/onelinerz")},
      {"json list", Get("/api/v1/oneliners")},
      {"json page", Get("/api/v1/oneliners", {{"since", "3"}})},
      {"feed", Get("/feed.atom")},
      {"health", Get("/healthz")},
      {"events", Get("/api/v1/events")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http::Router::Match m = router.Find(c.request.method, c.request.path);
    // An assertion that stops the test, as the route is dereferenced right after.
    ASSERT_NE(m.route, nullptr);
    // AddWallRoutes sets this for the lists and the feed. The page after an id gives nullopt
    // because of its since, the others because the cache is empty.
    if (m.route->fast) {
      EXPECT_EQ(m.route->fast(c.request), std::nullopt) << "no copy to serve";
    }
    // For the lists and the feed the marker lookup fails first, so their render functions are not
    // reached.
    http::Reply reply = m.route->handler(c.request);
    EXPECT_EQ(reply.status, 503);
    EXPECT_TRUE(reply.contentType.starts_with("text/plain"));
    EXPECT_TRUE(reply.body.starts_with("503 Service Unavailable: database unavailable")) << reply.body;
    EXPECT_EQ(reply.body.find("SELECT"), std::string::npos);
    EXPECT_EQ(reply.body.find("postgresql"), std::string::npos);
    // The events route matters most here: its failure has to be a complete reply and not an opened
    // stream.
    EXPECT_FALSE(reply.stream);
  }
}

}  // namespace
}  // namespace service::api
