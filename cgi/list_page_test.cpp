/*
 * Checks the table rows written for a downloaded list, by feeding list text through a string
 * stream and comparing the exact HTML, line ends included. Rows runs the code and Row builds the
 * expected markup, so a change to the cell layout has to be made in Row as well. One further test
 * covers the quoting of curl config values.
 */
#include "list_page.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "curl_run.h"

namespace {

std::string Rows(const std::string& list) {
  std::istringstream in(list);
  std::ostringstream out;
  EXPECT_TRUE(cgi::WriteListRows(in, out));
  return out.str();
}

// The three font tags come from the codes |07, |15 and |09 that are put before the text, alias and
// BBS name. The last cell has a <BR> line before its </TD>.
std::string Row(const std::string& text, const std::string& alias, const std::string& bbs) {
  return "<tr>\r\n<td style=\"vertical-align: top;\">\r\n<FONT COLOR=\"#CFCFCF\">" + text +
         "</TD>\r\n<td style=\"vertical-align: top;\">\r\n<FONT COLOR=\"White\">" + alias +
         "</TD>\r\n<td style=\"vertical-align: top;\">\r\n<FONT COLOR=\"#0000FF\">" + bbs + "<BR>\r\n</TD>\r\n";
}

// An entry is seven lines, of which the third, fourth and fifth are shown; the |12 in the text
// becomes a font tag of its own.
const std::string kEntry =
    " <oneliner>\n  <id>1</id>\n  <text>|12Hi &amp; bye</text>\n  <alias>Bob</alias>\n"
    "  <bbsname>The Pit</bbsname>\n  <when>x</when>\n </oneliner>\n";

// Two preamble lines come before the first entry, and the table is closed even when there is no
// entry.
TEST(WriteListRows, WritesOneRowPerSevenLines) {
  EXPECT_EQ(Rows(""), "</TABLE>\r\n");
  EXPECT_EQ(Rows("<?xml?>\n<root>\n"), "</TABLE>\r\n");
  EXPECT_EQ(Rows("<?xml?>\n<root>\n" + kEntry),
            Row("<FONT COLOR=\"#FF0000\">Hi &amp; bye", "Bob", "The Pit") + "</TABLE>\r\n");
}

TEST(WriteListRows, WritesNoEmptyRowWhicheverWayTheListEnds) {
  const std::string rows = Row("<FONT COLOR=\"#FF0000\">Hi &amp; bye", "Bob", "The Pit") + "</TABLE>\r\n";
  // The run of blank lines is longer than one entry, so it checks that more than one empty read in
  // a row adds no row.
  for (std::string end : {"</root>", "</root>\n", "</root>\r\n", "\n\n\n\n\n\n\n\n\n", "</root>\n\n"}) {
    EXPECT_EQ(Rows("<?xml?>\n<root>\n" + kEntry + end), rows) << end;
  }
  // An entry cut short still shows what it has.
  EXPECT_EQ(Rows("p\np\n1\n2\n<t>cut</t>\n"), Row("cut", "", "") + "</TABLE>\r\n");
}

// The alias loses its tag and is then cut at the next '<', so only its quote and '>' remain,
// escaped. In "&bogus i" the blank comes before any ';', so that '&' is no reference. A bar or
// backtick without a valid code is kept, and the quote after it is still escaped.
TEST(WriteListRows, NoFieldCanPutMarkupInThePage) {
  // The service escapes its fields, but a list from anywhere else may not.
  // References pass as they are: they are escaped text already.
  const std::string list = "p\np\n1\n2\n"
                           "<t>a\"b'c>d&e&amp;f&#38;g&#x26;h&bogus i&;j|\"x`\"</t>\n"
                           "<alias>\"><script>x</alias>\n"
                           "<b>onmouseover='y'&lt;i&gt;</b>\n";
  EXPECT_EQ(Rows(list), Row("a&quot;b&#39;c&gt;d&amp;e&amp;f&#38;g&#x26;h&amp;bogus i&amp;;j|&quot;x`&quot;",
                            "&quot;&gt;", "onmouseover=&#39;y&#39;&lt;i&gt;") +
                            "</TABLE>\r\n");
}

// A field starts after a '>' and ends before a '<' where these are present. Dropping the escape
// character leaves "[2J" behind as plain text.
TEST(WriteListRows, CutsFieldsAndDropsControlCharacters) {
  EXPECT_EQ(Rows("p\np\n1\n2\n   no tags, spaces kept\nends with<\n>starts with\n6\n7\n"),
            Row("   no tags, spaces kept", "ends with", "starts with") + "</TABLE>\r\n");
  EXPECT_EQ(Rows("p\np\n1\n2\n<t>\x1b[2Jhi\x07</t>\r\n<a>x</a>\r\n<b>y</b>\r\n"),
            Row("[2Jhi", "x", "y") + "</TABLE>\r\n");
}

TEST(WriteListRows, ReportsAReadError) {
  // A directory opens but cannot be read.
  std::ifstream dir("/", std::ios::binary);
  // Without an open stream the failure expected below would prove nothing about reading.
  ASSERT_TRUE(dir.is_open());
  std::ostringstream out;
  EXPECT_FALSE(cgi::WriteListRows(dir, out));
}

TEST(CurlConfigQuote, KeepsEveryCharacterOfTheValue) {
  EXPECT_EQ(cgi::CurlConfigQuote("us\"er:p\\w d\t"), "\"us\\\"er:p\\\\w d\\t\"");
}

}  // namespace
