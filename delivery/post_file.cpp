/*
 * Takes a saved curl command apart into address, login and form body without running it.
 * ParsePostFile checks the two-line structure first, has SplitShellWords undo the quoting, then
 * walks the words as options and has CheckFormBody test the encoded body last. The first rule
 * broken ends the parse, its reason passed back through Fail, and the caller gets no partly filled
 * request. Nothing is kept between calls.
 */
#include "post_file.h"

#include <array>

namespace delivery {
namespace {

bool Fail(std::string* error, std::string why) {
  if (error) *error = std::move(why);
  return false;
}

// Characters the shell gives a meaning of its own outside quotes: a command
// file that holds one of them is not one a door wrote.
bool ShellSpecial(char c) {
  static constexpr std::string_view kSpecial = "|&;<>()$`*?[]#~=%!{}";
  return kSpecial.find(c) != std::string_view::npos;
}

// '&' and '=' are left out, so a value such as a=b is refused: inside a value they must come as
// %26 and %3D.
bool FormByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '%' ||
         c == '-' || c == '.' || c == '_' || c == '~' || c == '*';
}

bool Hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// "oneliner=...&alias=...&bbsname=...", each value form-encoded.
bool CheckFormBody(std::string_view body, std::string* error) {
  static constexpr std::array<std::string_view, 3> kFields = {"oneliner", "alias", "bbsname"};
  for (size_t i = 0; i < kFields.size(); ++i) {
    const size_t amp = body.find('&');
    // Only the last field may lack an '&' after it: "oneliner=x&alias=y" fails at i = 1, where
    // none is found, and a fourth field fails at i = 2, where one is.
    if ((amp == std::string_view::npos) != (i + 1 == kFields.size()))
      return Fail(error, "the form body does not hold exactly the fields oneliner, alias and bbsname");
    std::string_view pair = body.substr(0, amp);
    body = amp == std::string_view::npos ? std::string_view() : body.substr(amp + 1);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos || pair.substr(0, eq) != kFields[i])
      return Fail(error, "the form body does not hold exactly the fields oneliner, alias and bbsname");
    std::string_view value = pair.substr(eq + 1);
    for (size_t j = 0; j < value.size(); ++j) {
      if (!FormByte(value[j])) return Fail(error, "the form body holds a character that is not form-encoded");
      // The length test comes first so that the digits are not read past the end: for the value
      // "%4", j + 2 is 2 and the size is 2, so it is refused.
      if (value[j] == '%' && (j + 2 >= value.size() || !Hex(value[j + 1]) || !Hex(value[j + 2])))
        return Fail(error, "the form body holds a broken percent escape");
    }
  }
  return true;
}

}  // namespace

// `inWord` is kept apart from `word` so that '' still yields an empty word. Touching pieces join:
// a'b'"c" is the one word abc.
std::optional<std::vector<std::string>> SplitShellWords(std::string_view line, std::string* error) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == ' ' || c == '\t') {
      if (inWord) words.push_back(std::move(word));
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      const size_t close = line.find('\'', i + 1);
      if (close == std::string_view::npos) return Fail(error, "a quote is not closed"), std::nullopt;
      word.append(line.substr(i + 1, close - i - 1));
      inWord = true;
      i = close;
    } else if (c == '"') {
      inWord = true;
      for (++i;; ++i) {
        if (i >= line.size()) return Fail(error, "a quote is not closed"), std::nullopt;
        const char d = line[i];
        if (d == '"') break;
        if (d == '$' || d == '`') return Fail(error, "the line expands a value or runs a command"), std::nullopt;
        // Between double quotes a backslash escapes just these four characters: \$ gives $, while
        // \n stays two characters. Stepping over it here also lets an escaped $ past the test
        // above.
        if (d == '\\' && i + 1 < line.size() && std::string_view("$`\"\\").find(line[i + 1]) != std::string_view::npos)
          ++i;
        word.push_back(line[i]);
      }
    } else if (c == '\\') {
      if (i + 1 >= line.size()) return Fail(error, "the line ends in a backslash"), std::nullopt;
      word.push_back(line[++i]);
      inWord = true;
    } else if (ShellSpecial(c) || static_cast<unsigned char>(c) < 32) {
      return Fail(error, std::string("the line holds the shell character '") + c + "' outside quotes"),
             std::nullopt;
    } else {
      word.push_back(c);
      inWord = true;
    }
  }
  if (inWord) words.push_back(std::move(word));
  return words;
}

std::optional<PostRequest> ParsePostFile(std::string_view text, std::string* error) {
  auto refuse = [error](std::string why) {
    Fail(error, std::move(why));
    return std::optional<PostRequest>();
  };
  const size_t end = text.find('\n');
  if (end == std::string_view::npos) return refuse("the file has no second line: it is cut off");
  std::string_view line = text.substr(0, end);
  std::string_view rest = text.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // Compared whole, so a third line is refused as well; only the final line end may be missing.
  if (rest != "exit\n" && rest != "exit\r\n" && rest != "exit")
    return refuse("the second line is not \"exit\" alone: the file is cut off or was not written by a door");

  auto words = SplitShellWords(line, error);
  if (!words) return std::nullopt;
  if (words->empty() || (*words)[0] != "curl") return refuse("the command is not a curl command");
  PostRequest request;
  bool haveUser = false, haveMethod = false, haveBody = false, haveUrl = false;
  for (size_t i = 1; i < words->size(); ++i) {
    const std::string& w = (*words)[i];
    // Takes the next word whatever it looks like and moves i onto it, so a value that starts with
    // '-' is not read as an option. Null means the option was repeated or ended the line.
    auto value = [&](bool& seen) -> const std::string* {
      if (seen || i + 1 >= words->size()) return nullptr;
      seen = true;
      return &(*words)[++i];
    };
    if (w == "-u") {
      const std::string* v = value(haveUser);
      if (!v) return refuse("-u is given twice or without a value");
      // The first colon splits, so "bbs1:it's:a" gives user bbs1 and password it's:a. Either side
      // may be empty.
      const size_t colon = v->find(':');
      if (colon == std::string::npos) return refuse("the -u value has no password after a colon");
      request.user = v->substr(0, colon);
      request.password = v->substr(colon + 1);
    } else if (w == "-X") {
      const std::string* v = value(haveMethod);
      if (!v || *v != "POST") return refuse("the method is not POST");
    } else if (w == "-d") {
      const std::string* v = value(haveBody);
      if (!v) return refuse("-d is given twice or without a value");
      request.body = *v;
    } else if (!w.empty() && w[0] == '-') {
      return refuse("the curl option " + w + " is not one a door writes");
    } else {
      if (haveUrl) return refuse("the command names more than one address");
      haveUrl = true;
      request.url = w;
    }
  }
  if (!haveUser) return refuse("the command has no -u user and password");
  if (!haveBody) return refuse("the command has no -d form body");
  if (!haveUrl) return refuse("the command has no service address");
  if (request.url.rfind("http://", 0) != 0 && request.url.rfind("https://", 0) != 0)
    return refuse("the service address is not an http:// or https:// address");
  if (!CheckFormBody(request.body, error)) return std::nullopt;
  return request;
}

}  // namespace delivery
