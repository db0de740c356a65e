/*
 * Puts the moderation actions on the router. Each handler checks login and role first, then the
 * parameters, then calls the action and copies its ActionReply into an http::Reply. The checks
 * return an empty optional to go on or a finished reply to send, which the handler returns as it
 * is. Routes that change something also pass the check as their gate, but the handler's own call
 * is what supplies the name for the log.
 */
#include "routes.h"

namespace service::moderation {
namespace {

http::Reply FromAction(const ActionReply& action) {
  http::Reply reply;
  reply.status = action.status;
  reply.contentType = action.contentType;
  reply.body = action.body;
  return reply;
}

std::string Reason(const http::Request& request) { return request.Query("reason").value_or(""); }

// A handler for moderators, given the id from the path ("{id}").
template <typename Action>
http::Handler WithEntryId(const WallStore& store, WallGuard& guard, Action action) {
  // The handler keeps references to store and guard but its own copy of action. HideEntry,
  // RestoreEntry and RemoveBan fit because they share one parameter list.
  return [&store, &guard, action](const http::Request& request) {
    auth::Login who;
    if (auto refusal = RequireModerator(guard, request, &who)) return *refusal;
    std::optional<long long> id = ParseId(request.Param("id").value_or(""));
    // An id such as "abc" or "0" gets 404, the same status as a well-formed id the store does not
    // know.
    if (!id) return http::Reply::Text(404, "no such id");
    return FromAction(action(store, *id, who.name, Reason(request)));
  };
}

}  // namespace

// Expects a result that was not accepted: every outcome except kHeldBack becomes the 401.
http::Reply LoginRefusal(const auth::AuthResult& result) {
  if (result.outcome == auth::AuthResult::Outcome::kHeldBack)
    return http::Reply::Text(429, "too many wrong logins; try again later")
        .With("Retry-After", std::to_string(result.retryAfterSeconds));
  return http::Reply::Text(401, "wrong or missing user name or password")
      .With("WWW-Authenticate", "Basic realm=\"chalk wall\"");
}

std::optional<http::Reply> RequireLogin(WallGuard& guard, const http::Request& request, auth::Login* who) {
  auth::AuthResult result = guard.Logins().Check(request.Header("Authorization"), request.peer);
  if (result.outcome != auth::AuthResult::Outcome::kAccepted) return LoginRefusal(result);
  if (who) *who = std::move(result.login);
  return std::nullopt;
}

std::optional<http::Reply> RequireModerator(WallGuard& guard, const http::Request& request, auth::Login* who) {
  // The login goes into a local first, so the caller's who stays unchanged when the role leads to
  // a 403.
  auth::Login login;
  if (auto refusal = RequireLogin(guard, request, &login)) return refusal;
  if (login.role != auth::Role::kModerator) return http::Reply::Text(403, "only moderators may do this");
  if (who) *who = std::move(login);
  return std::nullopt;
}

void AddModerationRoutes(http::Router& router, const WallStore& store, WallGuard& guard) {
  auto moderatorGate = [&guard](const http::Request& request) { return RequireModerator(guard, request); };

  router.Delete("/api/v1/oneliners/{id}", WithEntryId(store, guard, HideEntry), moderatorGate);
  router.Post("/api/v1/oneliners/{id}/restore", WithEntryId(store, guard, RestoreEntry), moderatorGate);
  router.Delete("/api/v1/bans/{id}", WithEntryId(store, guard, RemoveBan), moderatorGate);

  router.Post(
      "/api/v1/bans",
      [&store, &guard](const http::Request& request) {
        auth::Login who;
        // Checked before the body is parsed, so a client without a moderator login gets 401, 403
        // or 429 even when its JSON is wrong.
        if (auto refusal = RequireModerator(guard, request, &who)) return *refusal;
        BanRequest ban;
        std::string error;
        if (!ParseBanRequest(request.body, ban, &error)) return http::Reply::Text(400, error);
        return FromAction(CreateBan(store, ban, who.name));
      },
      moderatorGate);

  // The two GET routes are registered without a gate, so the check inside the handler is the one
  // that keeps other logins out.
  router.Get("/api/v1/bans", [&store, &guard](const http::Request& request) {
    if (auto refusal = RequireModerator(guard, request)) return *refusal;
    return FromAction(ListBans(store));
  });

  router.Get("/api/v1/moderation", [&store, &guard](const http::Request& request) {
    if (auto refusal = RequireModerator(guard, request)) return *refusal;
    int limit = 100;
    if (auto text = request.Query("limit")) {
      std::optional<long long> n = ParseId(*text);
      // ParseId refuses anything below 1, which leaves the upper end to test here; without the
      // parameter the limit is 100.
      if (!n || *n > 1000) return http::Reply::Text(400, "limit must be a whole number from 1 to 1000");
      limit = static_cast<int>(*n);
    }
    return FromAction(ReadLog(store, limit));
  });
}

}  // namespace service::moderation
