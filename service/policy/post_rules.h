// The rules a post must pass besides its fields being well formed, each a
// plain function of what is known about the post, so they can be judged (and
// tested) without a server or a database. A refusal carries the status to
// answer with and a short reason for the poster.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "text_rules.h"

namespace service::policy {

struct Refusal {
  int status = 400;
  std::string reason;
  int retryAfterSeconds = 0;  // for 429
};

// Names compared the way people read them: without case and surrounding
// blanks.
bool SameName(std::string_view a, std::string_view b);

// A login bound to a BBS posts only under that name. Empty `bound`: any name.
std::optional<Refusal> CheckBbsName(std::string_view bound, std::string_view given);

// The text: something left to see once colour codes and blanks are gone, and
// no blocked word.
std::optional<Refusal> CheckText(std::string_view text, const BlockedWords& blocked);

// A ban found for the post's alias or BBS, with the ban's reason.
struct BanFound {
  long long id = 0;
  std::string reason;
};
std::optional<Refusal> CheckBan(const std::optional<BanFound>& ban);

// N posts per SECONDS seconds, written "N/SECONDS".
struct RateLimit {
  int count = 0;
  int seconds = 0;
};
// False for anything but two whole numbers from 1 on, joined by '/'.
bool ParseRateLimit(std::string_view text, RateLimit& limit);

// `recent`: the posts of `who` already stored within the limit's window.
// The refusal asks to come back after a whole window, the longest the
// oldest of those posts can take to leave it.
std::optional<Refusal> CheckRate(long long recent, const RateLimit& limit, std::string_view what);

}  // namespace service::policy
