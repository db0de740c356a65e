// Validators for the lists: an ETag and a Last-Modified date taken from the
// wall's marker (newest entry and newest moderation), so that a poller that
// already has the current list gets 304 and no body, and the answer costs
// one small lookup instead of the list.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "request.h"
#include "wall_store.h"

namespace service::api {

struct Validators {
  std::string etag;          // quoted, e.g. "\"x15-42-3\""
  std::string lastModified;  // an HTTP date; empty for an empty wall
};

// variant tells the representations apart ("x15" for the XML list of 15).
Validators ValidatorsFor(std::string_view variant, const WallMarker& marker);

// True when the request's If-None-Match (or, without it, If-Modified-Since)
// says the client holds this version.
bool ClientHasIt(const http::Request& request, const Validators& v);

// 304 with the validators, or adds them to a full reply.
http::Reply NotModified(const Validators& v);
void AddValidators(http::Reply& reply, const Validators& v);

// "2026-12-22T10:21:46Z" as "Tue, 22 Dec 2026 10:21:46 GMT"; empty when
// the text is not such a time.
std::string HttpDate(std::string_view rfc3339);

}  // namespace service::api
