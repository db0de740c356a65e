// The wall service's two requests, apart from HTTP plumbing:
//   GET  /api/onelinerz?limit=N   the newest N one-liners, oldest first
//   POST /api/onelinerz.xml       add one (form fields oneliner, alias, bbsname)
// The list reply is two preamble lines, then seven lines per entry with the
// text, alias and BBS name on the entry's lines 3, 4 and 5, then a closing
// line without a line end. Readers cut each field at the first '>' and the
// next '<', so values are XML-escaped and never hold a line end.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moderation/wall_guard.h"
#include "wall_store.h"

namespace service {

inline constexpr int kDefaultLimit = 15;
inline constexpr int kLimitMax = 100;

struct ApiReply {
  int status = 200;
  std::string contentType = "text/plain";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // besides the content type
};

std::string XmlEscape(std::string_view value);

std::string ListReplyBody(const std::vector<StoredOneLiner>& entries);

struct AddFields {
  std::optional<std::string> text, alias, bbsName;
};
// Adds one for a poster whose credentials were checked. Refusals beyond the
// fields' own: 403 for a BBS name the login may not post as or a ban, 400
// for the text, 429 past a rate limit (with Retry-After), 503 when the store
// fails. A resend of a post already stored gets 200 and that post's id.
ApiReply AddRequestAs(const WallStore& store, moderation::WallGuard& guard, const auth::Login& login,
                      const AddFields& fields);

}  // namespace service

namespace service {

// The fields of an application/x-www-form-urlencoded body; the first of
// each name counts. '+' is a blank, "%XX" a byte; a '%' without two hex
// digits stands for itself.
AddFields ParseAddForm(std::string_view body);

}  // namespace service
