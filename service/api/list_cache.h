// Copies of the latest list replies, so that the many readers polling the
// same list cost no database round trip each. A copy is served as it is
// while it is younger than the window and nothing was changed through this
// process since it was made; changes made by other instances sharing the
// database show once the window has passed. After the window, one lookup of
// the wall's marker tells whether the copy still holds.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "freshness.h"
#include "request.h"
#include "wall_store.h"

namespace service::api {

class ListCache {
 public:
  using Clock = std::chrono::steady_clock;

  // changes: the count of changes made through this process so far.
  ListCache(std::function<unsigned long long()> changes, std::chrono::milliseconds window)
      : changes_(std::move(changes)), window_(window) {}

  // What a caller reads before asking the database, to hand to Put.
  struct Stamp {
    unsigned long long changes = 0;
    Clock::time_point at;
  };
  Stamp Now() const { return {changes_(), Clock::now()}; }

  // The reply for this request from a fresh copy (200, or 304 when the
  // client holds it), without the database.
  std::optional<http::Reply> Fresh(const std::string& key, const http::Request& request) const;
  // The copy made at the same marker, if nothing changed here since; it is
  // fresh again from `stamp`.
  std::optional<http::Reply> Same(const std::string& key, const WallMarker& marker, const Stamp& stamp,
                                  const http::Request& request);
  void Put(const std::string& key, const http::Reply& reply, const Validators& v, const WallMarker& marker,
           const Stamp& stamp);

 private:
  struct Copy {
    http::Reply reply;
    Validators validators;
    WallMarker marker;
    Stamp stamp;
  };
  static http::Reply Answer(const Copy& copy, const http::Request& request);

  const std::function<unsigned long long()> changes_;
  const std::chrono::milliseconds window_;
  mutable std::mutex mutex_;
  std::map<std::string, Copy, std::less<>> copies_;
};

}  // namespace service::api
