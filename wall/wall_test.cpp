/*
 * Checks the text rules, list reading, form encoding and address handling on strings in memory, so
 * no service or file is needed. Several tests loop over a table and print the failing input. The
 * list tests put a ListReader over a string stream, move past the preamble with SkipPreamble or
 * SkipToLastEntries, then call Next until the entries run out. Some inputs are built by the Entry
 * helper, and one list is read under two sets of options to show how they differ.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "form_encoding.h"
#include "list_file.h"
#include "oneliner_text.h"
#include "service_address.h"

namespace {

// The value starts after the first '>' and ends at the next '<', and a missing one is replaced by
// the start or end of the line. That is why "front only</close>" gives nothing: its first '>' is
// the last character.
TEST(ExtractField, CutsTagsAsTheListLayoutSays) {
  struct Case {
    const char* line;
    const char* field;
  } cases[] = {
      {"    <text>hello there</text>", "hello there"},
      {"no tags at all", "no tags at all"},
      {"<a>first</a><b>second</b>", "first"},
      {"<open>no end tag", "no end tag"},
      {"front only <cut", "front only "},
      {"front only</close>", ""},
      {"<empty></empty>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(wall::ExtractField(c.line), c.field) << c.line;
}

// Only the ESC byte itself goes; the "[2J" behind it stays as plain text. Bytes above 127 are
// kept.
TEST(DropControlCharacters, KeepsPipeCodesAndDropsEscAndDel) {
  EXPECT_EQ(wall::DropControlCharacters("|12red\x1b[2J\x7f\x01ok\t"), "|12red[2Jok");
  EXPECT_EQ(wall::DropControlCharacters("\xb0\xfe high bytes stay"), "\xb0\xfe high bytes stay");
}

// An entry is seven lines, its opening and closing tag lines included, and the preamble is two.
TEST(ListReader, ReadsSevenLineEntriesAfterThePreamble) {
  std::istringstream in(
      "<?xml?>\r\n<root>\r\n"
      " <oneliner>\r\n  <id>1</id>\r\n  <text>|12Hi\x1b[5m</text>\r\n  <alias>Bob</alias>\r\n"
      "  <bbs>The Pit</bbs>\r\n  <when>x</when>\r\n </oneliner>\r\n"
      "</root>\r\n");
  wall::ListReader reader(in);
  reader.SkipPreamble();
  wall::OneLiner e;
  ASSERT_TRUE(reader.Next(e));
  EXPECT_EQ(e.text, "|12Hi[5m");
  EXPECT_EQ(e.alias, "Bob");
  EXPECT_EQ(e.bbsName, "The Pit");
  // The closing root line starts one more entry, completed with empty lines.
  ASSERT_TRUE(reader.Next(e));
  EXPECT_EQ(e.text, "");
  EXPECT_EQ(e.alias, "");
  EXPECT_FALSE(reader.Next(e));
}

// The 45 characters past the limit are thrown away, not returned as a line of their own. Reading
// past the end gives an empty line, so ReadLine's result alone does not tell a blank line from the
// end.
TEST(ListReader, KeepsTheFirst255CharactersOfALongLine) {
  std::string longLine(300, 'x');
  std::istringstream in(longLine + "\nnext\n");
  wall::ListReader reader(in);
  EXPECT_EQ(reader.ReadLine(), std::string(255, 'x'));
  EXPECT_EQ(reader.ReadLine(), "next");
  EXPECT_EQ(reader.ReadLine(), "");
}

TEST(DecodeReferences, DecodesEntitiesAndNumbersAndLeavesTheRest) {
  // A stand-in for the door's code page: only e-acute has a byte.
  auto narrow = [](char32_t c) { return c == 0xE9 ? 0x82 : -1; };
  // A well-formed reference becomes its byte, or '?' when narrow returns -1. ASCII does not depend
  // on narrow: "&#65;" gives "A" although narrow has no byte for it. Unknown names, a missing
  // semicolon, zero, surrogates and numbers above 0x10FFFF (1114112 is one past it) stay as
  // written.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Tom &amp; Jerry &lt;3 &gt; &quot;hi&quot; it&apos;s", "Tom & Jerry <3 > \"hi\" it's"},
      {"&amp;amp;", "&amp;"},  // decoded once only
      {"&#65;&#x42;&#X43;&#0000068;", "ABCD"},
      {"caf&#233; caf&#xe9;", "caf\x82 caf\x82"},
      {"&#9731; &#x1F600;", "? ?"},  // no byte for these
      {"&#27;[2J", "\x1b[2J"},   // decoded here; control characters go later
      {"AT&T & co; &nbsp; &#; &#x; &#12a; &amp", "AT&T & co; &nbsp; &#; &#x; &#12a; &amp"},
      {"&#0; &#xD800; &#1114112; &#99999999999999999999;", "&#0; &#xD800; &#1114112; &#99999999999999999999;"},
      {"|12&lt;|07", "|12<|07"},
  };
  for (const auto& c : cases) EXPECT_EQ(wall::DecodeReferences(c.in, narrow), c.out) << c.in;
}

// Builds one seven-line entry. The fields go in as given, so a caller wanting an ampersand or ESC
// in the decoded text passes the reference.
std::string Entry(const std::string& text, const std::string& alias = "A", const std::string& bbs = "B") {
  return " <oneliner>\r\n  <id>1</id>\r\n  <text>" + text + "</text>\r\n  <alias>" + alias +
         "</alias>\r\n  <bbsname>" + bbs + "</bbsname>\r\n  <posted>x</posted>\r\n </oneliner>\r\n";
}

TEST(ListReader, DoorOptionsReadEscapedLongFieldsWholeAndKeepLaterEntries) {
  // 250 characters with 50 ampersands: 450 bytes on its line.
  std::string text;
  for (int i = 0; i < 50; ++i) text += "&amp;abcd";
  const std::string list = "<?xml?>\r\n<onelinerz>\r\n" + Entry(text, "Ann") + Entry("&#27;[2Jnext", "Bob") +
                           Entry(std::string(300, 'z')) + "</onelinerz>";
  std::istringstream in(list);
  // The larger line limit lets the 450-byte text through whole, so the 255 limit applies to
  // decoded text. The function has no byte for anything, which is enough here because the
  // references are all ASCII.
  wall::ListReader reader(in, {wall::kListLineMax, [](char32_t) { return -1; }});
  reader.SkipPreamble();
  wall::OneLiner e;
  ASSERT_TRUE(reader.Next(e));
  std::string shown;
  for (int i = 0; i < 50; ++i) shown += "&abcd";
  EXPECT_EQ(e.text, shown);
  EXPECT_EQ(e.alias, "Ann");
  ASSERT_TRUE(reader.Next(e));
  EXPECT_EQ(e.text, "[2Jnext") << "a decoded ESC is still dropped";
  EXPECT_EQ(e.alias, "Bob");
  ASSERT_TRUE(reader.Next(e));
  EXPECT_EQ(e.text, std::string(255, 'z')) << "cut to the text limit after decoding";
  EXPECT_EQ(e.alias, "A");
  ASSERT_TRUE(reader.Next(e));  // the closing line without a line end
  EXPECT_FALSE(reader.Next(e));

  // Read as the CGI page reads: references stay for the HTML.
  std::istringstream again(list);
  wall::ListReader page(again);
  page.SkipPreamble();
  ASSERT_TRUE(page.Next(e));
  // Without options the 255 limit counts the whole line, so the 8 bytes of indent and tag leave
  // 247 bytes of undecoded text.
  EXPECT_EQ(e.text, text.substr(0, 255 - std::string("  <text>").size()));
  ASSERT_TRUE(page.Next(e));
  EXPECT_EQ(e.text, "&#27;[2Jnext");
}

// SkipToLastEntries stands in for SkipPreamble here: it is called on a fresh reader and passes the
// two preamble lines itself.
TEST(ListReader, SkipToLastEntriesKeepsTheNewest) {
  auto list = [](int n, const char* tail) {
    std::string t = "<?xml?>\n<onelinerz>\n";
    for (int i = 0; i < n; ++i) t += Entry("e" + std::to_string(i));
    return t + tail;
  };
  struct {
    int entries;
    const char* tail;
    std::size_t keep;
    std::vector<std::string> shown;
  } cases[] = {
      {5, "", 3, {"e2", "e3", "e4"}},
      {5, "", 10, {"e0", "e1", "e2", "e3", "e4"}},
      {3, "</onelinerz>", 3, {"e1", "e2", ""}},    // the closing line starts one more
      {3, "</onelinerz>\n", 2, {"e2", ""}},
      {0, "", 3, {}},
      {1, "", 1, {"e0"}},
  };
  // The finder, fed the same data's line ends, lands where the skip does.
  auto finderStart = [](const std::string& text, std::size_t keep) {
    // The finder gets only the offset after each line end and finally the total size. The size
    // lets it count a last line that has no line end.
    wall::EntryStartFinder finder(keep);
    for (std::size_t i = 0; i < text.size(); ++i)
      if (text[i] == '\n') finder.LineEnded(i + 1);
    return finder.Start(text.size());
  };
  for (const auto& c : cases) {
    const std::string text = list(c.entries, c.tail);
    std::istringstream in(text);
    wall::ListReader reader(in);
    // The result counts the entries found, not those kept: 5 entries with keep 3 return 5. A
    // closing line adds one.
    EXPECT_EQ(reader.SkipToLastEntries(c.keep), static_cast<std::size_t>(c.entries) + (*c.tail ? 1 : 0));
    // Compared before Next moves the stream. tellg() gives -1 on a failed stream, so a match also
    // shows the stream is still readable after the skip.
    EXPECT_EQ(static_cast<std::uint64_t>(in.tellg()), finderStart(text, c.keep)) << c.entries << ", " << c.tail;
    std::vector<std::string> shown;
    wall::OneLiner e;
    while (reader.Next(e)) shown.push_back(e.text);
    EXPECT_EQ(shown, c.shown) << c.entries << " entries, keep " << c.keep;
  }
  // Only the preamble, or less: nothing.
  for (const char* text : {"", "<?xml?>\n", "<?xml?>\n<onelinerz>\n"}) {
    std::istringstream in(text);
    wall::ListReader reader(in);
    EXPECT_EQ(reader.SkipToLastEntries(3), 0u) << text;
    // With no entry to show, the start is the end of the data, so reading from there yields
    // nothing.
    EXPECT_EQ(finderStart(text, 3), std::string(text).size()) << text;
    wall::OneLiner e;
    EXPECT_FALSE(reader.Next(e)) << text;
  }
}

// The form test looks only at the start of the text, so "||04" fails although a code begins one
// byte later.
TEST(PipeCodes, TheFormIsMarkupAndTheNumbersSetColours) {
  struct Case {
    const char* text;
    bool form;    // a pipe code, whether or not it sets a colour
    int colour;   // -1: none, else the colour
    bool background;
  } cases[] = {
      {"|00", true, 0, false},  {"|07x", true, 7, false}, {"|15", true, 15, false}, {"|16", true, 0, true},
      {"|23", true, 7, true},   {"|24", true, -1, false}, {"|99", true, -1, false}, {"|B0", true, 0, true},
      {"|b7", true, 7, true},   {"|B8", true, -1, false}, {"|0b", false, -1, false}, {"|X1", false, -1, false},
      {"|1", false, -1, false}, {"||04", false, -1, false}, {"07", false, -1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(wall::StartsWithPipeCode(c.text), c.form) << c.text;
    const auto colour = wall::PipeColourAt(c.text);
    ASSERT_EQ(colour.has_value(), c.colour >= 0) << c.text;
    if (colour) {
      EXPECT_EQ(colour->colour, c.colour) << c.text;
      EXPECT_EQ(colour->background, c.background) << c.text;
    }
  }
  // Two digits in a text make 0 to 99, so a negative number can only be tried by a direct call.
  EXPECT_FALSE(wall::PipeColourOfNumber(-1));
  // In "||99|" the first bar starts no code and stays, "|99" goes, and the last bar is too short
  // to be a code, leaving "||".
  EXPECT_EQ(wall::WithoutPipeCodes("|04red|B2 on |b7green|7 ||99|"), "red on green|7 ||");
}

TEST(ShowsNothing, BlanksControlsAndCodesAloneShowNothing) {
  // The literal "|0\x01" "7" is split because a hex escape would otherwise take the 7 as one more
  // digit. Once the control byte is dropped it reads "|07", a code, so nothing shows.
  const std::pair<const char*, bool> cases[] = {
      {"", true},        {"   ", true},    {"|04 |15  |B1", true}, {"\t\x01|07\x7f", true},
      {"|24", true},     {"|0\x01" "7", true}, {"|04.", false},     {"|4 x", false},
      {"||04", false},   {"|b7|Bx", false}, {"\xb0", false},       {"|12hello", false},
  };
  for (auto [text, nothing] : cases) EXPECT_EQ(wall::ShowsNothing(text), nothing) << '"' << text << '"';
}

// A blank becomes '+', so a real plus must be written "%2B" to stay distinct. Other bytes are
// escaped singly, with capital hex digits: 0xB0 gives "%B0".
TEST(FormEncode, LeavesOnlyLettersDigitsPlusAndPercentEscapes) {
  EXPECT_EQ(wall::FormEncode("a b\"&%|+~"), "a+b%22%26%25%7C%2B%7E");
  EXPECT_EQ(wall::FormEncode("|12Red \xb0"), "%7C12Red+%B0");
  EXPECT_EQ(wall::FormBody("hi there", "Bob", "The Pit"), "oneliner=hi+there&alias=Bob&bbsname=The+Pit");
}

// AddUrl is given a trailing slash to show that the fixed path does not end up behind a double
// one.
TEST(ServiceAddress, DefaultsAndHostNames) {
  EXPECT_EQ(wall::ServiceAddress(""), wall::kDefaultServiceAddress);
  EXPECT_EQ(wall::ServiceAddress("http://wall.example:8080/"), "http://wall.example:8080");
  EXPECT_EQ(wall::ServiceHost("http://wall.example:8080"), "wall.example");
  EXPECT_EQ(wall::ServiceHost("http://[::1]:80"), "::1");
  EXPECT_EQ(wall::ListUrl("http://h"), "http://h/api/onelinerz?limit=15");
  EXPECT_EQ(wall::AddUrl("http://h/"), "http://h/api/onelinerz.xml");
}

}  // namespace
