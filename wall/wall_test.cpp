#include <gtest/gtest.h>

#include <sstream>

#include "form_encoding.h"
#include "list_file.h"
#include "service_address.h"

namespace {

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

TEST(DropControlCharacters, KeepsPipeCodesAndDropsEscAndDel) {
  EXPECT_EQ(wall::DropControlCharacters("|12red\x1b[2J\x7f\x01ok\t"), "|12red[2Jok");
  EXPECT_EQ(wall::DropControlCharacters("\xb0\xfe high bytes stay"), "\xb0\xfe high bytes stay");
}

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

TEST(ListReader, KeepsTheFirst255CharactersOfALongLine) {
  std::string longLine(300, 'x');
  std::istringstream in(longLine + "\nnext\n");
  wall::ListReader reader(in);
  EXPECT_EQ(reader.ReadLine(), std::string(255, 'x'));
  EXPECT_EQ(reader.ReadLine(), "next");
  EXPECT_EQ(reader.ReadLine(), "");
}

TEST(FormEncode, LeavesOnlyLettersDigitsPlusAndPercentEscapes) {
  EXPECT_EQ(wall::FormEncode("a b\"&%|+~"), "a+b%22%26%25%7C%2B%7E");
  EXPECT_EQ(wall::FormEncode("|12Red \xb0"), "%7C12Red+%B0");
  EXPECT_EQ(wall::FormBody("hi there", "Bob", "The Pit"), "oneliner=hi+there&alias=Bob&bbsname=The+Pit");
}

TEST(ServiceAddress, DefaultsAndHostNames) {
  EXPECT_EQ(wall::ServiceAddress(""), wall::kDefaultServiceAddress);
  EXPECT_EQ(wall::ServiceAddress("http://wall.example:8080/"), "http://wall.example:8080");
  EXPECT_EQ(wall::ServiceHost("http://wall.example:8080"), "wall.example");
  EXPECT_EQ(wall::ServiceHost("http://[::1]:80"), "::1");
  EXPECT_EQ(wall::ListUrl("http://h"), "http://h/api/onelinerz?limit=15");
  EXPECT_EQ(wall::AddUrl("http://h/"), "http://h/api/onelinerz.xml");
}

}  // namespace
