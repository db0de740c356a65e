// The wall's routes: what each path means, over the store and the users.
//   GET  /api/onelinerz?limit=N          the XML list the doors read
//   POST /api/onelinerz.xml              add one (form fields; Basic credentials)
//   GET  /api/v1/oneliners?limit&since   JSON
//   GET  /feed.atom                      Atom feed of the latest entries
//   GET  /api/v1/events                  Server-Sent Events, one per new entry
//   GET  /healthz                        200 when the database answers, else 503
// The lists and the feed carry an ETag and Last-Modified; a client that
// names the current ETag in If-None-Match gets 304 and no body.
#pragma once

#include "event_hub.h"
#include "list_cache.h"
#include "router.h"
#include "moderation/wall_guard.h"
#include "wall_store.h"

namespace service::api {

inline constexpr int kJsonLimitMax = 1000;
inline constexpr int kJsonDefaultLimit = 15;

struct WallServices {
  const WallStore& store;
  moderation::WallGuard& guard;
  EventHub& events;
  // Copies of the lists, or null to ask the database every time.
  ListCache* cache = nullptr;
};

void AddWallRoutes(http::Router& router, const WallServices& services);

// The routes' handlers, for tests and for other tables.
// cache may be null.
http::Reply XmlList(const WallStore& store, ListCache* cache, const http::Request& request);
http::Reply JsonList(const WallStore& store, ListCache* cache, const http::Request& request);
http::Reply Feed(const WallStore& store, ListCache* cache, const http::Request& request);
// The same from a fresh copy, on the event loop: nullopt when there is none.
std::optional<http::Reply> XmlListFromCopy(const ListCache& cache, const http::Request& request);
std::optional<http::Reply> JsonListFromCopy(const ListCache& cache, const http::Request& request);
std::optional<http::Reply> FeedFromCopy(const ListCache& cache, const http::Request& request);
http::Reply Health(const WallStore& store);
// The add's gate: Basic credentials of a user in the list, before the body.
std::optional<http::Reply> CheckPoster(moderation::WallGuard& guard, http::Request& request);
http::Reply Add(const WallStore& store, moderation::WallGuard& guard, const http::Request& request);

}  // namespace service::api
