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

ApiReply ListRequest(const WallStore& store, const std::optional<std::string>& limit) {
  int count = kDefaultLimit;
  if (limit) {
    if (limit->empty() || limit->size() > 6 || limit->find_first_not_of("0123456789") != std::string::npos)
      return Error(400, "400 Bad Request: limit must be a whole number");
    count = std::min(std::stoi(*limit), kLimitMax);
  }
  std::vector<StoredOneLiner> entries;
  if (StoreStatus st = store.Latest(count, entries); !st.ok())
    return Error(503, "503 Service Unavailable: " + st.reason);
  return {200, "application/xml", ListReplyBody(entries), {}};
}

ApiReply AddRequest(const WallStore& store, moderation::WallGuard& guard,
                    const std::optional<std::string>& authorization, const std::string& peer,
                    const AddFields& fields) {
  auth::AuthResult login = guard.Logins().Check(authorization, peer);
  if (login.outcome == auth::AuthResult::Outcome::kHeldBack) {
    ApiReply reply = Error(429, "429 Too Many Requests: too many wrong logins; try again later");
    reply.headers.emplace_back("Retry-After", std::to_string(login.retryAfterSeconds));
    return reply;
  }
  if (login.outcome != auth::AuthResult::Outcome::kAccepted)
    return Error(401, "401 Unauthorized: wrong or missing user name or password");
  return AddRequestAs(store, guard, login.login, fields);
}

ApiReply AddRequestAs(const WallStore& store, moderation::WallGuard& guard, const auth::Login& login,
                      const AddFields& fields) {
  for (auto [value, name] : {std::pair{&fields.text, "oneliner"}, {&fields.alias, "alias"},
                             {&fields.bbsName, "bbsname"}}) {
    if (!*value) return Error(400, std::string("400 Bad Request: missing field ") + name);
    if ((*value)->size() > wall::kFieldMax)
      return Error(400, std::string("400 Bad Request: field ") + name + " longer than " +
                            std::to_string(wall::kFieldMax) + " characters");
  }
  NewOneLiner entry;
  entry.text = wall::DropControlCharacters(*fields.text);
  entry.alias = wall::DropControlCharacters(*fields.alias);
  entry.bbsName = wall::DropControlCharacters(*fields.bbsName);
  entry.postedBy = login.name;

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
  if (StoreStatus st = store.Add(entry, policy::kDuplicateWindowSeconds, added); !st.ok())
    return Error(503, "503 Service Unavailable: " + st.reason);
  return {added.duplicate ? 200 : 201, "application/xml", AddedBody(added.id), {}};
}

}  // namespace service

namespace service {
namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string FormDecode(std::string_view v) {
  std::string out;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '+') {
      out.push_back(' ');
    } else if (v[i] == '%' && i + 2 < v.size() && Hex(v[i + 1]) >= 0 && Hex(v[i + 2]) >= 0) {
      out.push_back(static_cast<char>(Hex(v[i + 1]) * 16 + Hex(v[i + 2])));
      i += 2;
    } else {
      out.push_back(v[i]);
    }
  }
  return out;
}

}  // namespace

AddFields ParseAddForm(std::string_view body) {
  AddFields fields;
  while (!body.empty()) {
    auto amp = body.find('&');
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    auto eq = pair.find('=');
    std::string name = FormDecode(pair.substr(0, eq));
    std::string value = eq == std::string_view::npos ? std::string() : FormDecode(pair.substr(eq + 1));
    std::optional<std::string>* slot = name == "oneliner" ? &fields.text
                                       : name == "alias"  ? &fields.alias
                                       : name == "bbsname" ? &fields.bbsName
                                                           : nullptr;
    if (slot && !*slot) *slot = std::move(value);
  }
  return fields;
}

}  // namespace service
