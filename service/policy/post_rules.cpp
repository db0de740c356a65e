#include "post_rules.h"

#include <charconv>

#include "config/blanks.h"
#include "oneliner_text.h"

namespace service::policy {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ParseWhole(std::string_view text, int& value) {
  if (text.empty() || text.size() > 9) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value >= 1;
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  a = config::TrimBlanks(a);
  b = config::TrimBlanks(b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i])) return false;
  return true;
}

std::optional<Refusal> CheckBbsName(std::string_view bound, std::string_view given) {
  if (bound.empty() || SameName(bound, given)) return std::nullopt;
  return Refusal{403, "this login posts only as BBS \"" + std::string(bound) + "\""};
}

std::optional<Refusal> CheckText(std::string_view text, const BlockedWords& blocked) {
  if (wall::ShowsNothing(text)) return Refusal{400, "the one-liner is empty once colour codes and blanks are left out"};
  if (!blocked.Find(text).empty()) return Refusal{400, "the one-liner holds a word this wall does not take"};
  return std::nullopt;
}

std::optional<Refusal> CheckBan(const std::optional<BanFound>& ban) {
  if (!ban) return std::nullopt;
  return Refusal{403, "banned from this wall" + (ban->reason.empty() ? std::string() : ": " + ban->reason)};
}

bool ParseRateLimit(std::string_view text, RateLimit& limit) {
  auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  RateLimit parsed;
  if (!ParseWhole(text.substr(0, slash), parsed.count) || !ParseWhole(text.substr(slash + 1), parsed.seconds))
    return false;
  limit = parsed;
  return true;
}

std::optional<Refusal> CheckRate(long long recent, const RateLimit& limit, std::string_view what) {
  if (limit.count <= 0 || recent < limit.count) return std::nullopt;
  return Refusal{429,
                 "too many posts from this " + std::string(what) + ": at most " + std::to_string(limit.count) +
                     " in " + std::to_string(limit.seconds) + " seconds",
                 limit.seconds};
}

}  // namespace service::policy
