#include "wall_routes.h"

#include "atom_feed.h"
#include "freshness.h"
#include "json_list.h"
#include "moderation/routes.h"
#include "wall_api.h"

namespace service::api {
namespace {

http::Reply FromApi(const ApiReply& api) {
  http::Reply reply;
  reply.status = api.status;
  reply.contentType = api.contentType;
  reply.body = api.body;
  reply.headers = api.headers;
  if (api.status == 401) reply.With("WWW-Authenticate", "Basic realm=\"chalk wall\"");
  return reply;
}

http::Reply Unavailable(const StoreStatus& st) {
  return http::Reply::Text(503, st.reason.empty() ? "database unavailable" : st.reason).With("Retry-After", "5");
}

// A whole number in [low, high], or nullopt.
std::optional<long long> Number(const std::string& text, long long low, long long high) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos)
    return std::nullopt;
  long long v = std::stoll(text);
  if (v < low || v > high) return std::nullopt;
  return v;
}

// The address the client used for this service, for the feed's links. Only
// what a host name and port may hold is taken from the Host header.
std::string BaseAddress(const http::Request& request) {
  std::string host = request.Header("Host").value_or("");
  bool ok = !host.empty() && host.size() <= 255 &&
            host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
                std::string::npos;
  std::string scheme = request.Header("X-Forwarded-Proto").value_or("") == "https" ? "https" : "http";
  return scheme + "://" + (ok ? host : std::string("localhost"));
}

}  // namespace

http::Reply XmlList(const WallStore& store, const http::Request& request) {
  std::optional<std::string> limit = request.Query("limit");
  int count = kDefaultLimit;
  if (limit) {
    // The same check and clamp the list request has always made.
    if (limit->empty() || limit->size() > 6 || limit->find_first_not_of("0123456789") != std::string::npos)
      return FromApi(ListRequest(store, limit));
    count = std::min(std::stoi(*limit), kLimitMax);
  }
  WallMarker marker;
  if (StoreStatus st = store.Marker(marker); !st.ok()) return Unavailable(st);
  Validators v = ValidatorsFor("x" + std::to_string(count), marker);
  if (ClientHasIt(request, v)) return NotModified(v);
  http::Reply reply = FromApi(ListRequest(store, std::to_string(count)));
  if (reply.status == 200) AddValidators(reply, v);
  return reply;
}

http::Reply JsonList(const WallStore& store, const http::Request& request) {
  long long limit = kJsonDefaultLimit;
  if (auto text = request.Query("limit")) {
    auto n = Number(*text, 1, kJsonLimitMax);
    if (!n) return http::Reply::Text(400, "limit must be a whole number from 1 to 1000");
    limit = *n;
  }
  std::optional<long long> since;
  if (auto text = request.Query("since")) {
    since = Number(*text, 0, 999'999'999'999'999'999LL);
    if (!since) return http::Reply::Text(400, "since must be the id of an entry, a whole number of 0 or more");
  }
  WallMarker marker;
  if (StoreStatus st = store.Marker(marker); !st.ok()) return Unavailable(st);
  Validators v = ValidatorsFor("j" + std::to_string(limit) + (since ? "s" + std::to_string(*since) : ""), marker);
  if (ClientHasIt(request, v)) return NotModified(v);
  std::vector<StoredOneLiner> entries;
  StoreStatus st = since ? store.After(*since, static_cast<int>(limit), entries)
                         : store.Latest(static_cast<int>(limit), entries);
  if (!st.ok()) return Unavailable(st);
  http::Reply reply;
  reply.contentType = "application/json";
  reply.body = OneLinersJson(entries);
  AddValidators(reply, v);
  return reply;
}

http::Reply Feed(const WallStore& store, const http::Request& request) {
  WallMarker marker;
  if (StoreStatus st = store.Marker(marker); !st.ok()) return Unavailable(st);
  std::string base = BaseAddress(request);
  // The feed's ids and links name the host, so its version does too.
  Validators v = ValidatorsFor("a" + std::to_string(std::hash<std::string>{}(base) % 100000), marker);
  if (ClientHasIt(request, v)) return NotModified(v);
  std::vector<StoredOneLiner> entries;
  if (StoreStatus st = store.Latest(kFeedEntries, entries); !st.ok()) return Unavailable(st);
  http::Reply reply;
  reply.contentType = "application/atom+xml; charset=utf-8";
  reply.body = AtomFeed(entries, base, marker.changedAt);
  AddValidators(reply, v);
  return reply;
}

http::Reply Health(const WallStore& store) {
  if (!store.Healthy()) return http::Reply::Text(503, "database unavailable");
  http::Reply reply;
  reply.body = "ok\n";
  return reply;
}

std::optional<http::Reply> CheckPoster(moderation::WallGuard& guard, http::Request& request) {
  auth::Login login;
  if (auto refusal = moderation::RequireLogin(guard, request, &login)) return refusal;
  request.user = login.name;
  return std::nullopt;
}

http::Reply Add(const WallStore& store, moderation::WallGuard& guard, const http::Request& request) {
  // The login as the users file has it now (a reload may have come between
  // the gate and here): its BBS name binds the post.
  std::shared_ptr<const auth::UsersFile> users = guard.Logins().Users();
  const auth::Login* login = users->Find(request.user);
  if (!login) return FromApi({401, "text/plain", "401 Unauthorized: wrong or missing user name or password\n", {}});
  return FromApi(AddRequestAs(store, guard, *login, ParseAddForm(request.body)));
}

void AddWallRoutes(http::Router& router, const WallServices& s) {
  router.Get("/api/onelinerz", [&store = s.store](const http::Request& r) { return XmlList(store, r); });
  router.Post(
      "/api/onelinerz.xml", [&store = s.store, &guard = s.guard](const http::Request& r) { return Add(store, guard, r); },
      [&guard = s.guard](http::Request& r) { return CheckPoster(guard, r); });
  router.Get("/api/v1/oneliners", [&store = s.store](const http::Request& r) { return JsonList(store, r); });
  router.Get("/feed.atom", [&store = s.store](const http::Request& r) { return Feed(store, r); });
  router.Get("/api/v1/events", [&events = s.events](const http::Request& r) { return events.Open(r); });
  router.Get("/healthz", [&store = s.store](const http::Request&) { return Health(store); });
  router.SetNotFoundText(
      "the wall answers GET /api/onelinerz, POST /api/onelinerz.xml, GET /api/v1/oneliners, GET /feed.atom, "
      "GET /api/v1/events and GET /healthz");
}

}  // namespace service::api
