/*
 * Turns the wall's marker into an ETag and a date, and compares them with what a request sends
 * back. A caller builds Validators first, asks ClientHasIt, and then answers with NotModified or
 * adds the same validators to a full reply.
 */
#include "freshness.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "config/blanks.h"

namespace service::api {
Validators ValidatorsFor(std::string_view variant, const WallMarker& marker) {
  Validators v;
  // The variant is cut to 64 characters and each number takes at most 20, so with quotes, dashes
  // and the final null the tag needs at most 109 bytes.
  char tag[128];
  std::snprintf(tag, sizeof tag, "\"%.*s-%lld-%lld\"", static_cast<int>(std::min<std::size_t>(variant.size(), 64)),
                variant.data(), marker.newestId, marker.lastModerationId);
  v.etag = tag;
  v.lastModified = HttpDate(marker.changedAt);
  return v;
}

// If-None-Match decides alone when present, even if no tag fits. A leading W/ is dropped, so
// W/"x15-42-3" matches "x15-42-3".
bool ClientHasIt(const http::Request& request, const Validators& v) {
  if (auto match = request.Header("If-None-Match")) {
    std::string_view list = *match;
    while (!list.empty()) {
      std::size_t comma = list.find(',');
      std::string_view tag = config::TrimBlanks(list.substr(0, comma));
      list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
      if (tag.starts_with("W/")) tag.remove_prefix(2);
      if (tag == "*" || tag == v.etag) return true;
    }
    return false;
  }
  // The date is compared as text, so a later date than lastModified does not count as a match.
  if (auto since = request.Header("If-Modified-Since"))
    return !v.lastModified.empty() && config::TrimBlanks(*since) == v.lastModified;
  return false;
}

http::Reply NotModified(const Validators& v) {
  http::Reply reply;
  reply.status = 304;
  AddValidators(reply, v);
  return reply;
}

void AddValidators(http::Reply& reply, const Validators& v) {
  reply.With("ETag", v.etag);
  if (!v.lastModified.empty()) reply.With("Last-Modified", v.lastModified);
  // Pollers check back with the validators rather than trusting a copy.
  reply.With("Cache-Control", "no-cache");
}

std::string HttpDate(std::string_view t) {
  int y, mo, d, h, mi, s;
  char z = 0;
  std::string text(t);
  if (text.size() != 20 || std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &s, &z) != 7 ||
      z != 'Z')
    return {};
  std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                  std::chrono::day(static_cast<unsigned>(d))};
  // kMonths[mo - 1] below relies on this check. Second 60 is let through as a leap second.
  if (!ymd.ok() || y < 1000 || y > 9999 || h < 0 || h > 23 || mi < 0 || mi > 59 || s < 0 || s > 60) return {};
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // c_encoding counts from Sunday as 0, hence the order of kDays.
  std::chrono::weekday wd{std::chrono::sys_days(ymd)};
  char out[64];
  std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[wd.c_encoding()], d, kMonths[mo - 1], y,
                h, mi, s);
  return out;
}

}  // namespace service::api
