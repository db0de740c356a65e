// The latest entries as an Atom feed, newest first.
#pragma once

#include <string>
#include <vector>

#include "wall_store.h"

namespace service::api {

inline constexpr int kFeedEntries = 50;

// base: the service's own address as the client named it
// ("http://wall.example.net"), for the feed's and entries' ids and links.
// entries oldest first, as the store gives them; updated: the wall's last
// change (RFC 3339), or empty for an empty wall.
std::string AtomFeed(const std::vector<StoredOneLiner>& entries, const std::string& base, const std::string& updated);

}  // namespace service::api
