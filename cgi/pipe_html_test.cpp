#include "pipe_html.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* kGrey = "<FONT COLOR=\"#CFCFCF\">";
constexpr const char* kWhite = "<FONT COLOR=\"White\">";
constexpr const char* kBlue = "<FONT COLOR=\"Blue\">";

TEST(PipeHtmlEscaped, TurnsCodesIntoFontTags) {
  struct Case {
    std::string text;
    std::string html;
  } cases[] = {
      {"|07Oneliner", std::string(kGrey) + "Oneliner"},
      {"plain text & more", "plain text &amp; more"},
      // The two characters after the bar are read as a number.
      {"| 7x", std::string(kGrey) + "x"},
      {"|+7x", std::string(kGrey) + "x"},
      {"|$F!", std::string(kWhite) + "!"},
      {"|$f!", std::string(kWhite) + "!"},
      {"|09", "<FONT COLOR=\"#0000FF\">"},
      {"|12", "<FONT COLOR=\"#FF0000\">"},
      {"|06|14", "<FONT COLOR=\"Yellow\"><FONT COLOR=\"Yellow\">"},
      // No number, 0, negative or 16 and up: the three characters stay and
      // are not looked at again.
      {"|7xy", "|7xy"},
      {"|7 ", "|7 "},
      {"|00a", "|00a"},
      {"|16a", "|16a"},
      {"|23", "|23"},
      {"|99", "|99"},
      {"|-1", "|-1"},
      {"|  ", "|  "},
      {"|$G", "|$G"},
      {"||07", "||07"},
      {"|`1", "|`1"},
      // Fewer than two characters after the bar.
      {"|1", "|1"},
      {"ab|", "ab|"},
      // Backtick codes.
      {"`1", kBlue},
      {"`0", "<FONT COLOR=\"#00FF00\">"},
      {"`!`@`#", "<FONT COLOR=\"#00FFFF\"><FONT COLOR=\"#FF0000\"><FONT COLOR=\"#FF00FF\">"},
      {"`$", "<FONT COLOR=\"Yellow\">"},
      {"`%", kWhite},
      {"`a", "`a"},
      {"``1", "``1"},
      {"end`", "end`"},
      {"|07`1", std::string(kGrey) + kBlue},
  };
  for (const auto& c : cases) EXPECT_EQ(cgi::PipeHtmlEscaped(c.text), c.html) << "text: " << c.text;
}

TEST(CgiColourTag, HasNoTagOutsideOneToFifteen) {
  EXPECT_FALSE(cgi::CgiColourTag(0));
  EXPECT_FALSE(cgi::CgiColourTag(16));
  EXPECT_EQ(cgi::CgiColourTag(5).value(), "<FONT COLOR=\"Purple\">");
}

TEST(PipeHtmlEscaped, EscapesWhatIsNoTagAndKeepsReferences) {
  struct Case {
    std::string text;
    std::string html;
  } cases[] = {
      {"<b>bold</b>", "&lt;b&gt;bold&lt;/b&gt;"},
      {"&amp; &lt; &#38; &#x26; &#X26;", "&amp; &lt; &#38; &#x26; &#X26;"},
      {"& &; &#; &#x; &1a; &a b; &#12a; &", "&amp; &amp;; &amp;#; &amp;#x; &amp;1a; &amp;a b; &amp;#12a; &amp;"},
      {std::string(50, '&'), [] {
         std::string s;
         for (int i = 0; i < 50; ++i) s += "&amp;";
         return s;
       }()},
      {"\"'", "&quot;&#39;"},
      // Codes still become tags; the characters of a code that is none are
      // escaped like any others.
      {"|12<i>`%\"", "<FONT COLOR=\"#FF0000\">&lt;i&gt;<FONT COLOR=\"White\">&quot;"},
      {"|<b`<|&amp;", "|&lt;b`&lt;|&amp;"},
  };
  for (const auto& c : cases) EXPECT_EQ(cgi::PipeHtmlEscaped(c.text), c.html) << c.text;
}

}  // namespace
