#include "list_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <unistd.h>

#include "cgi_request.h"
#include "curl_run.h"

namespace {

std::string Rows(const std::string& list) {
  std::istringstream in(list);
  std::ostringstream out;
  EXPECT_TRUE(cgi::WriteListRows(in, out));
  return out.str();
}

std::string Row(const std::string& text, const std::string& alias, const std::string& bbs) {
  return "<tr>\r\n<td style=\"vertical-align: top;\">\r\n<FONT COLOR=\"#CFCFCF\">" + text +
         "</TD>\r\n<td style=\"vertical-align: top;\">\r\n<FONT COLOR=\"White\">" + alias +
         "</TD>\r\n<td style=\"vertical-align: top;\">\r\n<FONT COLOR=\"#0000FF\">" + bbs + "<BR>\r\n</TD>\r\n";
}

const std::string kEntry =
    " <oneliner>\n  <id>1</id>\n  <text>|12Hi &amp; bye</text>\n  <alias>Bob</alias>\n"
    "  <bbsname>The Pit</bbsname>\n  <when>x</when>\n </oneliner>\n";

TEST(WriteListRows, WritesOneRowPerSevenLines) {
  EXPECT_EQ(Rows(""), "</TABLE>\r\n");
  EXPECT_EQ(Rows("<?xml?>\n<root>\n"), "</TABLE>\r\n");
  EXPECT_EQ(Rows("<?xml?>\n<root>\n" + kEntry),
            Row("<FONT COLOR=\"#FF0000\">Hi &amp; bye", "Bob", "The Pit") + "</TABLE>\r\n");
  // A closing line after the last entry makes one more row of empty cells.
  EXPECT_EQ(Rows("<?xml?>\n<root>\n" + kEntry + "</root>\n"),
            Row("<FONT COLOR=\"#FF0000\">Hi &amp; bye", "Bob", "The Pit") + Row("", "", "") + "</TABLE>\r\n");
}

TEST(WriteListRows, CutsFieldsAndDropsControlCharacters) {
  EXPECT_EQ(Rows("p\np\n1\n2\n   no tags, spaces kept\nends with<\n>starts with\n6\n7\n"),
            Row("   no tags, spaces kept", "ends with", "starts with") + "</TABLE>\r\n");
  EXPECT_EQ(Rows("p\np\n1\n2\n<t>\x1b[2Jhi\x07</t>\r\n<a>x</a>\r\n<b>y</b>\r\n"),
            Row("[2Jhi", "x", "y") + "</TABLE>\r\n");
}

TEST(WriteListRows, ReportsAReadError) {
  // A directory opens but cannot be read.
  std::ifstream dir("/", std::ios::binary);
  ASSERT_TRUE(dir.is_open());
  std::ostringstream out;
  EXPECT_FALSE(cgi::WriteListRows(dir, out));
}

TEST(RequestArgument, FallsBackOnAnIndexedQueryString) {
  char prog[] = "cgichalk";
  char add[] = "add";
  char* withArg[] = {prog, add, nullptr};
  char* noArg[] = {prog, nullptr};
  EXPECT_EQ(cgi::RequestArgument(2, withArg, "ADD"), "add");
  EXPECT_EQ(cgi::RequestArgument(1, noArg, "ADD"), "ADD");
  EXPECT_EQ(cgi::RequestArgument(1, noArg, "%41DD+more"), "ADD");
  EXPECT_EQ(cgi::RequestArgument(1, noArg, "add"), "add");
  EXPECT_EQ(cgi::RequestArgument(1, noArg, "x=ADD"), "");
  EXPECT_EQ(cgi::RequestArgument(1, noArg, nullptr), "");
}

TEST(ReadFormBody, StopsAtLineEndLengthOr255) {
  struct Case {
    std::string input;
    std::optional<std::size_t> length;
    std::string body;
  } cases[] = {
      {"a=1&b=2\r\nmore", std::nullopt, "a=1&b=2"},
      {"a=1&b=2\nmore", std::nullopt, "a=1&b=2"},
      {"a=1&b=2", 5, "a=1&b"},
      {"a=1&b=2", 0, ""},
      {std::string(300, 'x'), std::nullopt, std::string(255, 'x')},
      {std::string(300, 'x'), 1000, std::string(255, 'x')},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    // The writing end stays open, as a web server may leave it: the reader
    // must stop by itself.
    EXPECT_EQ(cgi::ReadFormBody(fds[0], c.length), c.body) << c.input.substr(0, 20);
    close(fds[0]);
    close(fds[1]);
  }
  EXPECT_EQ(cgi::ContentLength("12"), 12u);
  EXPECT_FALSE(cgi::ContentLength("12x"));
  EXPECT_FALSE(cgi::ContentLength(nullptr));
}

TEST(CurlConfigQuote, KeepsEveryCharacterOfTheValue) {
  EXPECT_EQ(cgi::CurlConfigQuote("us\"er:p\\w d\t"), "\"us\\\"er:p\\\\w d\\t\"");
}

}  // namespace
