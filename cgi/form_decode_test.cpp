/*
 * Pins down the form decoding from the single escape up to the whole body, mostly as tables of
 * input and expected result. Malformed input has a defined result in these tables rather than an
 * error, so a change in how it is handled shows up here.
 */
#include "form_decode.h"

#include <gtest/gtest.h>

namespace {

TEST(UrlDecode, DecodesPlusAndPercentEscapes) {
  struct Case {
    std::string value;
    std::string decoded;
  } cases[] = {
      {"Hello+world", "Hello world"},
      {"%25", "%"},
      {"100%25+sure", "100% sure"},
      {"%2B", "+"},
      {"A%26B", "A&B"},
      {"a%3Db", "a=b"},
      {"%41%42", "AB"},
      {"%4a%4A", "JJ"},
      {"%FF", "\xff"},
      // A produced character is not decoded again.
      {"%2541", "%41"},
      // An escape with a character that is no hex digit goes without trace.
      {"%G1x", "x"},
      {"%-1x", "x"},
      {"%+1x", "x"},
      {"x%4Gy", "xy"},
      // At the end: a lone '%' goes, "%4" uses its one digit.
      {"abc%", "abc"},
      {"abc%4", "abc\x04"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(cgi::UrlDecode(c.value), c.decoded) << "value: " << c.value;
  // Kept out of the table because a string built from a plain literal would stop at the zero byte;
  // the count of 1 keeps it.
  EXPECT_EQ(cgi::UrlDecode("%00"), std::string(1, '\0'));
}

// Swapping the names does not swap the values: "oneliner=2&alias=1" gives "2" as the alias. Only
// the first '=' of a field separates, so "alias=a=b" keeps "a=b", and a missing second field gives
// an empty text.
TEST(DecodeFormBody, TakesTheFirstTwoFieldsByPosition) {
  struct Case {
    std::string body;
    std::string alias;
    std::string text;
  } cases[] = {
      {"alias=Joe&oneliner=Hello+world&x=y", "Joe", "Hello world"},
      {"a=1&b=2", "1", "2"},
      {"oneliner=2&alias=1", "2", "1"},
      {"alias=Joe", "Joe", ""},
      {"", "", ""},
      {"alias=A%26B&text=x%3Dy", "A&B", "x=y"},
      {"alias=a=b&text=c", "a=b", "c"},
      {"noequals&text=hi", "", "hi"},
      {"alias=&text=", "", ""},
      {"alias=%7C12Red&text=%60%25white", "|12Red", "`%white"},
  };
  for (const auto& c : cases) {
    auto values = cgi::DecodeFormBody(c.body);
    EXPECT_EQ(values.alias, c.alias) << "body: " << c.body;
    EXPECT_EQ(values.text, c.text) << "body: " << c.body;
  }
}

// What the first call leaves must no longer start with the delimiter, or the next call would
// return an empty field.
TEST(TakeField, TakesUpToTheDelimiterOrEverything) {
  std::string rest = "a&b&c";
  EXPECT_EQ(cgi::TakeField(rest, '&'), "a");
  EXPECT_EQ(rest, "b&c");
  rest = "whole";
  EXPECT_EQ(cgi::TakeField(rest, '&'), "whole");
  EXPECT_EQ(rest, "");
}

}  // namespace
