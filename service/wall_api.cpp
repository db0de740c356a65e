/*
 * Builds the replies to the wall's list and add requests as plain ApiReply values, apart from any
 * connection. An add goes from ParseAddForm's optional fields to AddRequestAs, which checks
 * presence and length, drops control characters, asks policy::AdmitPost for a verdict and only
 * then writes to the store. For a list, ListReplyBody lays stored entries out one field per line
 * and relies on XmlEscape to keep markup out of the values.
 */
#include "wall_api.h"

#include <variant>

#include "oneliner_text.h"
#include "policy/duplicates.h"
#include "http/request.h"
#include "policy/post_gate.h"

namespace service {
namespace {

ApiReply Error(int status, std::string text) { return {status, "text/plain", std::move(text) + "\n", {}}; }

std::string AddedBody(long long id) { return "<?xml version=\"1.0\"?>\n<added id=\"" + std::to_string(id) + "\"/>\n"; }

}  // namespace

// Works byte by byte and passes all but the five markup characters through, so text in any
// single-byte code page keeps its bytes.
std::string XmlEscape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

std::string ListReplyBody(const std::vector<StoredOneLiner>& entries) {
  std::string body = "<?xml version=\"1.0\"?>\n<onelinerz>\n";
  for (const auto& e : entries) {
    body += " <oneliner>\n";
    body += "  <id>" + std::to_string(e.id) + "</id>\n";
    // Control characters go first because a line end inside a value would push the entry's later
    // fields onto the wrong lines.
    body += "  <text>" + XmlEscape(wall::DropControlCharacters(e.text)) + "</text>\n";
    body += "  <alias>" + XmlEscape(wall::DropControlCharacters(e.alias)) + "</alias>\n";
    body += "  <bbsname>" + XmlEscape(wall::DropControlCharacters(e.bbsName)) + "</bbsname>\n";
    body += "  <posted>" + XmlEscape(e.postedAt) + "</posted>\n";
    body += " </oneliner>\n";
  }
  // The closing line has no line end: the door's line-end normalisation
  // drops such a last line, so it never shows as an entry of empty fields.
  body += "</onelinerz>";
  return body;
}

ApiReply AddRequestAs(const WallStore& store, moderation::WallGuard& guard, const auth::Login& login,
                      const AddFields& fields) {
  // Each field is paired with its form name for the error text. The first bad field decides the
  // reply: with all three absent, only "oneliner" is named.
  for (auto [value, name] : {std::pair{&fields.text, "oneliner"}, {&fields.alias, "alias"},
                             {&fields.bbsName, "bbsname"}}) {
    if (!*value) return Error(400, std::string("400 Bad Request: missing field ") + name);
    // This measures the decoded value before control characters are dropped, so they count towards
    // the limit too.
    if ((*value)->size() > wall::kFieldMax)
      return Error(400, std::string("400 Bad Request: field ") + name + " longer than " +
                            std::to_string(wall::kFieldMax) + " characters");
  }
  NewOneLiner entry;
  entry.text = wall::DropControlCharacters(*fields.text);
  entry.alias = wall::DropControlCharacters(*fields.alias);
  entry.bbsName = wall::DropControlCharacters(*fields.bbsName);
  entry.postedBy = login.name;

  // The entry is already stripped here, so the policy judges the same bytes that would be stored.
  policy::Admission admission = policy::AdmitPost(store, *guard.PostRules(), login.bbsName, entry);
  if (auto* refusal = std::get_if<policy::Refusal>(&admission)) {
    ApiReply reply = Error(refusal->status, std::to_string(refusal->status) + " " +
                                                 std::string(http::StatusPhrase(refusal->status)) + ": " + refusal->reason);
    if (refusal->status == 429) reply.headers.emplace_back("Retry-After", std::to_string(refusal->retryAfterSeconds));
    guard.Logger()("post from " + login.name + " refused: " + refusal->reason);
    return reply;
  }
  if (auto* failed = std::get_if<policy::StoreFailed>(&admission))
    return Error(503, "503 Service Unavailable: " + failed->status.reason);
  // A resend of a post that was stored is answered like the first send, with
  // the first entry's id; 200 rather than 201, since nothing new was made.
  if (auto* stored = std::get_if<policy::AlreadyStored>(&admission)) return {200, "application/xml", AddedBody(stored->id), {}};

  AddResult added;
  // The store gets the duplicate window as well and reports through added.duplicate, so an equal
  // post that lands after AdmitPost's verdict can still be answered with 200 and its id.
  if (StoreStatus st = store.Add(entry, policy::kDuplicateWindowSeconds, added); !st.ok())
    return Error(503, "503 Service Unavailable: " + st.reason);
  return {added.duplicate ? 200 : 201, "application/xml", AddedBody(added.id), {}};
}

}  // namespace service

namespace service {

// Unknown names are ignored. An absent field stays without a value, which AddRequestAs refuses as
// missing, whereas an empty one counts as present.
AddFields ParseAddForm(std::string_view body) {
  AddFields fields;
  for (auto& [name, value] : http::ParseQuery(body)) {
    std::optional<std::string>* slot = name == "oneliner" ? &fields.text
                                       : name == "alias"  ? &fields.alias
                                       : name == "bbsname" ? &fields.bbsName
                                                           : nullptr;
    // The test is whether the slot holds a value, not whether that value is empty, so
    // "alias=&alias=Bob" leaves the alias empty.
    if (slot && !*slot) *slot = std::move(value);
  }
  return fields;
}

}  // namespace service
