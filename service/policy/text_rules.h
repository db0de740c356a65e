// Blocked words, judged on what a reader sees: the pipe colour codes (see
// wall/oneliner_text.h) taken out first, so they cannot hide a word.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace service::policy {

// Words nobody may post, one a line (blank lines and '#' lines skipped, case
// ignored). A word counts only whole: "ass" refuses "ass" and "a.s.s" but
// not "class". Letters spread out one by one ("b a d", "b-a-d") count as the
// word they spell. A line of several words refuses them in that order.
class BlockedWords {
 public:
  void Parse(std::string_view text);
  bool Load(const std::string& path, std::string* error);
  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }

  // The blocked word found in text, or empty.
  std::string Find(std::string_view text) const;

 private:
  std::vector<std::vector<std::string>> entries_;
};

}  // namespace service::policy
