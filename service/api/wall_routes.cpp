/*
 * Binds the wall's paths to their handlers. A list can be answered in two ways: a fast function
 * that looks only in the cache, and a full handler that ends in Serve, which reads the marker,
 * tries the copy, then the client's validators, and renders last. Both ways must parse the request
 * and build the key with the same helpers, or the fast one would miss the copies the other keeps.
 * An added entry passes CheckPoster first, which leaves the user's name on the request for Add.
 */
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
  // HTTP wants a 401 to name the scheme to log in with; setting it here covers the gateway's own
  // 401 and those of the API calls alike.
  if (api.status == 401) reply.With("WWW-Authenticate", "Basic realm=\"chalk wall\"");
  return reply;
}

// Only the status's short reason goes to the client, or fixed words when it is empty; the client
// is asked to wait 5 seconds.
http::Reply Unavailable(const StoreStatus& st) {
  return http::Reply::Text(503, st.reason.empty() ? "database unavailable" : st.reason).With("Retry-After", "5");
}

// A whole number in [low, high], or nullopt.
std::optional<long long> Number(const std::string& text, long long low, long long high) {
  // Eighteen digits at most, so stoll cannot overflow: the largest, 999999999999999999, is below
  // the long long limit of about 9.2e18. Signs and blanks fail the digit test, while leading zeros
  // pass ("007" is 7).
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
  // One character outside the set, such as a slash, drops the whole header and localhost takes its
  // place; nothing is cut out of the name.
  bool ok = !host.empty() && host.size() <= 255 &&
            host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-:[]") ==
                std::string::npos;
  // Anything but exactly "https", a missing header included, gives http.
  std::string scheme = request.Header("X-Forwarded-Proto").value_or("") == "https" ? "https" : "http";
  return scheme + "://" + (ok ? host : std::string("localhost"));
}

// The XML list's count, or the 400 the list request has always given.
std::optional<int> XmlLimit(const http::Request& request, http::Reply& error) {
  std::optional<std::string> limit = request.Query("limit");
  if (!limit) return kDefaultLimit;
  // Six digits at most keep stoi within an int. Zero is let through here, unlike in the JSON list.
  if (limit->empty() || limit->size() > 6 || limit->find_first_not_of("0123456789") != std::string::npos) {
    error = FromApi({400, "text/plain", "400 Bad Request: limit must be a whole number\n", {}});
    return std::nullopt;
  }
  // Too large a count is cut down, not refused: 999999 becomes kLimitMax if it is above it, but
  // 1000000 has seven digits and got the 400 above.
  return std::min(std::stoi(*limit), kLimitMax);
}

// An unset since asks for the latest entries; since=0 is a set value and asks for the entries
// after id 0.
struct JsonQuery {
  long long limit = kJsonDefaultLimit;
  std::optional<long long> since;
};

// A missing parameter keeps its default, but one given without a value is refused, as Number takes
// no empty text. The error is filled in just when nullopt is returned.
std::optional<JsonQuery> ParseJsonQuery(const http::Request& request, http::Reply& error) {
  JsonQuery q;
  if (auto text = request.Query("limit")) {
    auto n = Number(*text, 1, kJsonLimitMax);
    if (!n) {
      error = http::Reply::Text(400, "limit must be a whole number from 1 to 1000");
      return std::nullopt;
    }
    q.limit = *n;
  }
  if (auto text = request.Query("since")) {
    q.since = Number(*text, 0, 999'999'999'999'999'999LL);
    if (!q.since) {
      error = http::Reply::Text(400, "since must be the id of an entry, a whole number of 0 or more");
      return std::nullopt;
    }
  }
  return q;
}

// A representation's name: its kind's letter and a number ("x15"). Built by
// appending: GCC 12 at -O3 warns falsely on "x" + std::to_string(n).
std::string Key(char kind, unsigned long long n) {
  std::string key(1, kind);
  key += std::to_string(n);
  return key;
}

std::string XmlKey(int count) { return Key('x', static_cast<unsigned long long>(count)); }

// Limit 50 alone gives "j50", and with since=7 "j50s7". The letter between the numbers keeps limit
// 5 since 07 and limit 50 since 7 from running together.
std::string JsonKey(const JsonQuery& q) {
  std::string key = Key('j', static_cast<unsigned long long>(q.limit));
  if (q.since) key += Key('s', static_cast<unsigned long long>(*q.since));
  return key;
}

// The feed's ids and links name the host, so its version does too.
std::string FeedKey(const std::string& base) { return Key('a', std::hash<std::string>{}(base) % 100000); }

using Render = std::function<StoreStatus(http::Reply&, const WallMarker&)>;

// What the three lists share: validators from the wall's marker, 304 for a
// client that has this version, the copy when it still holds, else a body
// made afresh (and kept).
http::Reply Serve(const WallStore& store, ListCache* cache, const std::string& key, const http::Request& request,
                  const Render& render) {
  // Taken before any database read: a change made here while the reply is being built then differs
  // from the stamp's count, and the stored copy is not taken for current.
  ListCache::Stamp stamp = cache ? cache->Now() : ListCache::Stamp{};
  WallMarker marker;
  // The marker is read before the entries. An entry that arrives in between may be in the body
  // under the older marker, so the next request sees a new marker and fetches again; the other
  // order could label an old body as new.
  if (StoreStatus st = store.Marker(marker); !st.ok()) return Unavailable(st);
  if (cache)
    if (auto copy = cache->Same(key, marker, stamp, request)) return *copy;
  Validators v = ValidatorsFor(key, marker);
  // Asked before rendering, so a client that is up to date costs the marker lookup but no list
  // query.
  if (ClientHasIt(request, v)) return NotModified(v);
  http::Reply reply;
  if (StoreStatus st = render(reply, marker); !st.ok()) return Unavailable(st);
  AddValidators(reply, v);
  if (cache) cache->Put(key, reply, v, marker, stamp);
  return reply;
}

}  // namespace

http::Reply XmlList(const WallStore& store, ListCache* cache, const http::Request& request) {
  http::Reply error;
  std::optional<int> count = XmlLimit(request, error);
  if (!count) return error;
  // The reply is filled in even when the query failed; Serve looks at the returned status first
  // and then drops it.
  return Serve(store, cache, XmlKey(*count), request, [&](http::Reply& reply, const WallMarker&) {
    std::vector<StoredOneLiner> entries;
    StoreStatus st = store.Latest(*count, entries);
    reply.contentType = "application/xml";
    reply.body = ListReplyBody(entries);
    return st;
  });
}

http::Reply JsonList(const WallStore& store, ListCache* cache, const http::Request& request) {
  http::Reply error;
  std::optional<JsonQuery> q = ParseJsonQuery(request, error);
  if (!q) return error;
  // Pages after an id are many and each asked for once: not kept.
  return Serve(store, q->since ? nullptr : cache, JsonKey(*q), request,
               [&](http::Reply& reply, const WallMarker&) {
                 std::vector<StoredOneLiner> entries;
                 // The limit is between 1 and 1000 by now, so the casts to int lose nothing.
                 StoreStatus st = q->since ? store.After(*q->since, static_cast<int>(q->limit), entries)
                                           : store.Latest(static_cast<int>(q->limit), entries);
                 reply.contentType = "application/json";
                 reply.body = OneLinersJson(entries);
                 return st;
               });
}

http::Reply Feed(const WallStore& store, ListCache* cache, const http::Request& request) {
  std::string base = BaseAddress(request);
  return Serve(store, cache, FeedKey(base), request, [&](http::Reply& reply, const WallMarker& marker) {
    std::vector<StoredOneLiner> entries;
    StoreStatus st = store.Latest(kFeedEntries, entries);
    reply.contentType = "application/atom+xml; charset=utf-8";
    // The feed's time comes from the marker its validators are made from, so the two describe the
    // same state of the wall.
    reply.body = AtomFeed(entries, base, marker.changedAt);
    return st;
  });
}

// A bad limit is answered here at once, without the database; nullopt means that the full handler
// must be asked.
std::optional<http::Reply> XmlListFromCopy(const ListCache& cache, const http::Request& request) {
  http::Reply error;
  std::optional<int> count = XmlLimit(request, error);
  if (!count) return error;
  return cache.Fresh(XmlKey(*count), request);
}

std::optional<http::Reply> JsonListFromCopy(const ListCache& cache, const http::Request& request) {
  http::Reply error;
  std::optional<JsonQuery> q = ParseJsonQuery(request, error);
  if (!q) return error;
  // JsonList keeps no copies of these pages, so there is nothing to look up.
  if (q->since) return std::nullopt;
  return cache.Fresh(JsonKey(*q), request);
}

std::optional<http::Reply> FeedFromCopy(const ListCache& cache, const http::Request& request) {
  return cache.Fresh(FeedKey(BaseAddress(request)), request);
}

http::Reply Health(const WallStore& store) {
  if (!store.Healthy()) return http::Reply::Text(503, "database unavailable");
  http::Reply reply;
  reply.body = "ok\n";
  return reply;
}

// Returning nullopt lets the request go on; a reply refuses it. The name put on the request is
// what Add looks up later.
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
  // The login points into the users file, so the shared pointer above must live until the add is
  // done, even if a reload swaps the file meanwhile.
  const auth::Login* login = users->Find(request.user);
  // Reached when the user was taken out of the file after passing the gate.
  if (!login) return FromApi({401, "text/plain", "401 Unauthorized: wrong or missing user name or password\n", {}});
  return FromApi(AddRequestAs(store, guard, *login, ParseAddForm(request.body)));
}

// The routes keep references to the store, the guard and the events, and the cache's pointer, so
// these must outlive the router. The WallServices value itself may go once this returns.
void AddWallRoutes(http::Router& router, const WallServices& s) {
  const WallStore& store = s.store;
  ListCache* cache = s.cache;
  auto list = [&store, cache](auto serve, auto fromCopy) {
    http::Route route{"GET", "", [&store, cache, serve](const http::Request& r) { return serve(store, cache, r); }};
    route.bodyMax = 0;
    // Without a cache no fast function is set, and requests go to the full handler.
    if (cache) route.fast = [cache, fromCopy](const http::Request& r) { return fromCopy(*cache, r); };
    return route;
  };
  http::Route xml = list(XmlList, XmlListFromCopy);
  xml.pattern = "/api/onelinerz";
  router.Add(std::move(xml));
  router.Post(
      "/api/onelinerz.xml", [&store, &guard = s.guard](const http::Request& r) { return Add(store, guard, r); },
      [&guard = s.guard](http::Request& r) { return CheckPoster(guard, r); });
  http::Route json = list(JsonList, JsonListFromCopy);
  json.pattern = "/api/v1/oneliners";
  router.Add(std::move(json));
  http::Route feed = list(Feed, FeedFromCopy);
  feed.pattern = "/feed.atom";
  router.Add(std::move(feed));
  router.Get("/api/v1/events", [&events = s.events](const http::Request& r) { return events.Open(r); });
  router.Get("/healthz", [&store](const http::Request&) { return Health(store); });
  router.SetNotFoundText(
      "the wall answers GET /api/onelinerz, POST /api/onelinerz.xml, GET /api/v1/oneliners, GET /feed.atom, "
      "GET /api/v1/events and GET /healthz");
}

}  // namespace service::api
