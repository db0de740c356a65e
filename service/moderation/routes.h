// The moderators' HTTP routes, and the login checks every route that needs a
// login shares:
//   DELETE /api/v1/oneliners/{id}           hide an entry          204
//   POST   /api/v1/oneliners/{id}/restore   bring it back          204
//   POST   /api/v1/bans                     {"alias","bbsname","reason"}  201 {"id": N}
//   DELETE /api/v1/bans/{id}                lift a ban             204
//   GET    /api/v1/bans                     the bans in force
//   GET    /api/v1/moderation?limit=N       the log, newest first
// Moderator logins only: 401 without a valid login, 403 for a bbs login, 429
// while the address or user is held back. A reason may come as the query
// parameter "reason".
#pragma once

#include <optional>

#include "actions.h"
#include "http/request.h"
#include "http/router.h"
#include "store/wall_store.h"
#include "wall_guard.h"

namespace service::moderation {

// What a client gets for a login that did not pass: 401 with the realm to
// log in to, or 429 with Retry-After.
http::Reply LoginRefusal(const auth::AuthResult& result);

// Checks the request's login. Nothing when it passed (the login in *who, if
// given); the refusal otherwise. Usable as a route's gate.
std::optional<http::Reply> RequireLogin(WallGuard& guard, const http::Request& request, auth::Login* who = nullptr);
// As RequireLogin, and 403 for a login that is not a moderator.
std::optional<http::Reply> RequireModerator(WallGuard& guard, const http::Request& request,
                                            auth::Login* who = nullptr);


// Both must outlive the router.
void AddModerationRoutes(http::Router& router, const WallStore& store, WallGuard& guard);

}  // namespace service::moderation
