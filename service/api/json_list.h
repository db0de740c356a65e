// The wall as JSON for web pages and bots:
//   {"oneliners":[{"id":1,"text":"...","alias":"...","bbsname":"...",
//                  "posted":"2026-12-22T10:21:46Z"}, ...]}
// Text and names in UTF-8.
#pragma once

#include <string>
#include <vector>

#include "wall_store.h"

namespace service::api {

std::string OneLinersJson(const std::vector<StoredOneLiner>& entries);
// One entry as a single-line object (an event's data).
std::string OneLinerJson(const StoredOneLiner& entry);

}  // namespace service::api
