/*
 * Keeps finished replies by key in a map under one mutex. Fresh answers by the copy's age and
 * change count alone; when it gives nothing, a caller can read the wall's marker and ask Same,
 * which may restart the copy's age, and Put stores a newly made reply. A window of zero or less
 * turns all three off.
 */
#include "list_cache.h"

namespace service::api {
namespace {

// Keys come from limits and host names: a bound keeps odd clients from
// growing the map.
constexpr std::size_t kMaxCopies = 512;

}  // namespace

http::Reply ListCache::Answer(const Copy& copy, const http::Request& request) {
  if (ClientHasIt(request, copy.validators)) return NotModified(copy.validators);
  return copy.reply;
}

std::optional<http::Reply> ListCache::Fresh(const std::string& key, const http::Request& request) const {
  if (window_.count() <= 0) return std::nullopt;
  unsigned long long changes = changes_();
  auto now = Clock::now();
  std::lock_guard lock(mutex_);
  auto it = copies_.find(key);
  if (it == copies_.end() || it->second.stamp.changes != changes || now - it->second.stamp.at >= window_)
    return std::nullopt;
  return Answer(it->second, request);
}

std::optional<http::Reply> ListCache::Same(const std::string& key, const WallMarker& marker, const Stamp& stamp,
                                           const http::Request& request) {
  if (window_.count() <= 0) return std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = copies_.find(key);
  if (it == copies_.end() || it->second.stamp.changes != stamp.changes ||
      it->second.marker.newestId != marker.newestId || it->second.marker.lastModerationId != marker.lastModerationId ||
      it->second.marker.changedAt != marker.changedAt)
    return std::nullopt;
  // Moves forward only, so a slow request with an older stamp cannot shorten the copy's fresh
  // time.
  if (stamp.at > it->second.stamp.at) it->second.stamp.at = stamp.at;
  return Answer(it->second, request);
}

void ListCache::Put(const std::string& key, const http::Reply& reply, const Validators& v, const WallMarker& marker,
                    const Stamp& stamp) {
  if (window_.count() <= 0 || reply.status != 200) return;
  std::lock_guard lock(mutex_);
  // A full map is emptied whole, unless the key is in it and its copy is just overwritten: a 513th
  // key leaves a map of one.
  if (copies_.size() >= kMaxCopies && !copies_.contains(key)) copies_.clear();
  copies_[key] = Copy{reply, v, marker, stamp};
}

}  // namespace service::api
