#include "text_rules.h"

#include <algorithm>

#include "config/config_file.h"

#include "oneliner_text.h"

namespace service::policy {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Letters and digits, and the code page's accented letters above 127.
bool IsWordByte(char c) {
  auto b = static_cast<unsigned char>(c);
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || IsDigit(c) || b >= 128;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::vector<std::string> Words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text) {
    if (IsWordByte(c)) {
      word.push_back(Lower(c));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// Runs of two or more one-letter words joined into the word they spell.
std::vector<std::string> JoinSpelledOut(const std::vector<std::string>& words) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < words.size();) {
    std::size_t j = i;
    std::string joined;
    while (j < words.size() && words[j].size() == 1) joined += words[j++];
    if (j - i >= 2) {
      out.push_back(std::move(joined));
      i = j;
    } else {
      out.push_back(words[i++]);
    }
  }
  return out;
}

bool Contains(const std::vector<std::string>& words, const std::vector<std::string>& entry) {
  return std::search(words.begin(), words.end(), entry.begin(), entry.end()) != words.end();
}

std::string Join(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

}  // namespace

void BlockedWords::Parse(std::string_view text) {
  entries_.clear();
  for (const config::ConfigLine& line : config::ConfigLines(text)) {
    std::vector<std::string> words = Words(line.text);
    if (!words.empty()) entries_.push_back(std::move(words));
  }
}

bool BlockedWords::Load(const std::string& path, std::string* error) {
  std::string text;
  if (config::ReadFailure failure; !config::ReadConfigFile(path, text, failure)) {
    *error = (failure.opened ? "cannot read blocked words file " : "cannot open blocked words file ") + path +
             failure.reason;
    return false;
  }
  Parse(text);
  return true;
}

std::string BlockedWords::Find(std::string_view text) const {
  if (entries_.empty()) return {};
  const std::vector<std::string> words = Words(wall::WithoutPipeCodes(text));
  const std::vector<std::string> spelled = JoinSpelledOut(words);
  for (const auto& entry : entries_)
    if (Contains(words, entry) || Contains(spelled, entry)) return Join(entry);
  return {};
}

}  // namespace service::policy
