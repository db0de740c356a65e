/*
 * Turns moderation requests into store calls and the store's outcome into an ActionReply, so that
 * all callers share one mapping from store results to statuses and texts. Ban names arrive as JSON
 * through ParseBanRequest or in a ready BanRequest, and go to the store in code page 437; ListBans
 * converts them back to UTF-8. Apart from a constant conversion table, nothing is kept between
 * calls.
 */
#include "actions.h"

#include <charconv>
#include <map>
#include <nlohmann/json.hpp>

#include "platform/cp437.h"

namespace service::moderation {
namespace {

using nlohmann::json;

ActionReply Plain(int status, const std::string& text) { return {status, "text/plain", text + "\n"}; }

// An ok status gives okStatus with an empty body, and missing is the text for an id the store does
// not know. The default turns the remaining codes into 503, so a new store code would read as
// unavailable until it gets a case here.
ActionReply FromStatus(const StoreStatus& st, int okStatus, const char* missing) {
  switch (st.code) {
    case StoreCode::kOk: return {okStatus, "text/plain", ""};
    case StoreCode::kNotFound: return Plain(404, std::string("404 Not Found: ") + missing);
    case StoreCode::kInvalid: return Plain(400, "400 Bad Request: " + st.reason);
    default: return Plain(503, "503 Service Unavailable: " + st.reason);
  }
}

ActionReply Json(int status, const json& value) {
  // By default dump throws on bytes that are not valid UTF-8; the replace handler writes a
  // replacement character instead, so one odd reason cannot cost the whole list.
  return {status, "application/json", value.dump(-1, ' ', false, json::error_handler_t::replace) + "\n"};
}

// Nothing comes back in two cases that only error tells apart: it stays untouched when the key is
// absent, null or blank, and is set when the value is not a string.
std::optional<std::string> Name(const json& body, const char* key, std::string* error) {
  auto it = body.find(key);
  if (it == body.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    *error = std::string(key) + " must be a string";
    return std::nullopt;
  }
  std::string value = Utf8ToCp437(it->get<std::string>());
  if (value.find_first_not_of(" \t") == std::string::npos) return std::nullopt;
  return value;
}

}  // namespace

std::optional<long long> ParseId(std::string_view text) {
  long long id = 0;
  // Eighteen digits always fit a long long, so overflow cannot occur. from_chars stops at the
  // first non-digit, hence the test of end below: "12x" is refused there, while "-5" parses and
  // then fails id < 1.
  if (text.empty() || text.size() > 18) return std::nullopt;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
  if (ec != std::errc() || end != text.data() + text.size() || id < 1) return std::nullopt;
  return id;
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) AppendCp437AsUtf8(out, static_cast<uint8_t>(c));
  return out;
}

std::string Utf8ToCp437(std::string_view text) {
  // Built on the first call from the function Cp437ToUtf8 uses, so both directions agree. Bytes
  // below 128 are the same in both and need no entry.
  static const std::map<std::string, char> kBytes = [] {
    std::map<std::string, char> m;
    for (int b = 128; b < 256; ++b) {
      std::string utf8;
      AppendCp437AsUtf8(utf8, static_cast<uint8_t>(b));
      m.emplace(utf8, static_cast<char>(b));
    }
    return m;
  }();
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte gives the sequence's length. For é, the bytes C3 A9 give 2, are looked up
    // together and become the one byte 0x82. A stray continuation byte (0x80 to 0xBF) counts as 1
    // and becomes '?'.
    std::size_t len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (len == 1) {
      out.push_back(lead < 0x80 ? text[i] : '?');
    } else {
      auto it = kBytes.find(std::string(text.substr(i, len)));
      out.push_back(it == kBytes.end() ? '?' : it->second);
    }
    i += len;
  }
  return out;
}

ActionReply HideEntry(const WallStore& store, long long id, const std::string& by, const std::string& reason) {
  return FromStatus(store.Hide(id, by, reason), 204, "no one-liner has that id");
}

ActionReply RestoreEntry(const WallStore& store, long long id, const std::string& by, const std::string& reason) {
  return FromStatus(store.Restore(id, by, reason), 204, "no one-liner has that id");
}

bool ParseBanRequest(std::string_view text, BanRequest& request, std::string* error) {
  json body = json::parse(text, nullptr, false);
  if (body.is_discarded() || !body.is_object()) return *error = "the body must be a JSON object", false;
  // Name reports a wrong type only through error, so text left there by the caller would be taken
  // for a failure below.
  error->clear();
  request.alias = Name(body, "alias", error);
  if (error->empty()) request.bbsName = Name(body, "bbsname", error);
  if (!error->empty()) return false;
  if (!request.alias && !request.bbsName) return *error = "a ban names an alias, a bbsname or both", false;
  auto reason = body.find("reason");
  if (reason == body.end() || !reason->is_string() || reason->get<std::string>().empty())
    return *error = "a ban needs a reason", false;
  request.reason = reason->get<std::string>();
  return true;
}

ActionReply CreateBan(const WallStore& store, const BanRequest& request, const std::string& by) {
  long long id = 0;
  StoreStatus st = store.AddBan(request.alias, request.bbsName, request.reason, by, id);
  if (!st.ok()) return FromStatus(st, 201, "");
  return Json(201, json{{"id", id}});
}

ActionReply RemoveBan(const WallStore& store, long long id, const std::string& by, const std::string& reason) {
  return FromStatus(store.RemoveBan(id, by, reason), 204, "no ban has that id");
}

ActionReply ListBans(const WallStore& store) {
  std::vector<Ban> bans;
  if (StoreStatus st = store.ListBans(bans); !st.ok()) return FromStatus(st, 200, "");
  json list = json::array();
  for (const Ban& b : bans) {
    // The side a ban does not name is written as null, so both keys are present in each element.
    list.push_back({{"id", b.id},
                    {"alias", b.alias ? json(Cp437ToUtf8(*b.alias)) : json(nullptr)},
                    {"bbsname", b.bbsName ? json(Cp437ToUtf8(*b.bbsName)) : json(nullptr)},
                    {"reason", b.reason},
                    {"by", b.by},
                    {"at", b.createdAt}});
  }
  return Json(200, json{{"bans", list}});
}

ActionReply ReadLog(const WallStore& store, int limit) {
  std::vector<ModerationEntry> entries;
  if (StoreStatus st = store.ReadLog(limit, entries); !st.ok()) return FromStatus(st, 200, "");
  json list = json::array();
  for (const ModerationEntry& e : entries) {
    list.push_back({{"id", e.id}, {"at", e.at}, {"action", e.action}, {"target", e.target}, {"by", e.by},
                    {"reason", e.reason}});
  }
  return Json(200, json{{"actions", list}});
}

}  // namespace service::moderation
