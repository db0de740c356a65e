/*
 * Turns stored entries into JSON text: one helper maps an entry to an object with its texts in
 * UTF-8, and both functions dump that object, alone or in a list.
 */
#include "json_list.h"

#include <nlohmann/json.hpp>

#include "wall_text.h"

namespace service::api {
namespace {

nlohmann::json Entry(const StoredOneLiner& e) {
  return {{"id", e.id},
          {"text", Cp437ToUtf8(e.text)},
          {"alias", Cp437ToUtf8(e.alias)},
          {"bbsname", Cp437ToUtf8(e.bbsName)},
          {"posted", e.postedAt}};
}

}  // namespace

std::string OneLinersJson(const std::vector<StoredOneLiner>& entries) {
  // Started as an array, so that no entries give [] and not null.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& e : entries) list.push_back(Entry(e));
  return nlohmann::json{{"oneliners", std::move(list)}}.dump() + "\n";
}

std::string OneLinerJson(const StoredOneLiner& entry) { return Entry(entry).dump(); }

}  // namespace service::api
