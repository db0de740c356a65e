/*
 * Checks the table of drop file formats through its public lookups. One caller is written, split
 * into lines and read back; files cut short and files with blank lines are read to tell a missing
 * text from an empty one; and each row is looked up by its own keys to show that no two rows share
 * one.
 */
#include "drop_file.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using wall::DropField;

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  // For "a\r\nb\r\n" the starts are 0, 3 and 6, and 6 is the text's size. A tail without CR LF is
  // not added to the lines and leaves start short of the size, which fails the check below.
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
  return lines;
}

// What the host writes, the doors read back: the same caller in the same fields.
TEST(DropFileFormats, WhatTheHostWritesReadsBackAsTheCaller) {
  wall::DropFileCaller caller;
  caller.commType = 2;
  caller.handle = 9;
  caller.rate = 57600;
  caller.userRecord = 42;
  caller.realName = "Ann Real";
  caller.alias = "Annie";
  caller.security = 30;
  caller.minutesLeft = 75;
  caller.node = 3;
  // The expected texts differ by kind: UserName is the real name in DOOR.SYS but the alias in
  // door32.sys, which has a separate RealName.
  struct Case {
    const char* name;
    size_t lineCount;
    std::vector<std::pair<DropField, std::string>> want;
  } cases[] = {
      {"DOOR.SYS", 32,
       {{DropField::ComPort, "COM1:"}, {DropField::Rate, "57600"}, {DropField::LockedRate, "57600"},
        {DropField::Node, "3"}, {DropField::UserName, "Ann Real"}, {DropField::Security, "30"},
        {DropField::Minutes, "75"}, {DropField::Graphics, "GR"}, {DropField::UserRecord, "42"}}},
      {"door32.sys", 11,
       {{DropField::CommType, "2"}, {DropField::CommHandle, "9"}, {DropField::Rate, "57600"},
        {DropField::BbsSoftware, "chalkhost"}, {DropField::UserRecord, "42"}, {DropField::RealName, "Ann Real"},
        {DropField::UserName, "Annie"}, {DropField::Security, "30"}, {DropField::Minutes, "75"}}},
  };
  for (const Case& c : cases) {
    const wall::DropFileFormat* format = wall::DropFileFormatNamed(c.name);
    // ASSERT leaves the test here, before a null format or a null write could be used below.
    ASSERT_TRUE(format && format->write) << c.name;
    const std::vector<std::string> lines = LinesOf(format->write(caller));
    EXPECT_EQ(lines.size(), c.lineCount) << c.name;
    const wall::DropFileFields fields = format->read(lines);
    for (const auto& [field, text] : c.want) {
      EXPECT_EQ(fields.Text(field).value_or("(none)"), text) << c.name << " field " << static_cast<int>(field);
    }
  }
}

TEST(DropFileFormats, AShortFileKeepsItsLayoutWithoutTheMissingTexts) {
  const wall::DropFileFields fields = wall::DropFileFormatNamed("DOOR.SYS")->read({"COM2:", "2400"});
  EXPECT_EQ(fields.Text(DropField::Rate).value_or(""), "2400");
  EXPECT_TRUE(fields.InLayout(DropField::Handle));
  EXPECT_FALSE(fields.Text(DropField::Handle).has_value());
  EXPECT_FALSE(fields.InLayout(DropField::CommType));

  // door32.sys skips blank lines before a number, not before a text.
  const wall::DropFileFields door32 =
      wall::DropFileFormatNamed("door32.sys")->read({"", " 2 telnet", "\t", "7", "38400", "", "1"});
  EXPECT_EQ(door32.Text(DropField::CommType).value_or(""), "2");
  EXPECT_EQ(door32.Text(DropField::CommHandle).value_or(""), "7");
  EXPECT_EQ(door32.Text(DropField::Rate).value_or(""), "38400");
  // The fallback "(none)" tells the empty text from the blank sixth line apart from a field
  // without a text.
  EXPECT_EQ(door32.Text(DropField::BbsSoftware).value_or("(none)"), "");
  EXPECT_EQ(door32.Text(DropField::UserRecord).value_or(""), "1");
  // UserRecord took the seventh and last line, so nothing is left for RealName.
  EXPECT_FALSE(door32.Text(DropField::RealName).has_value());
}

// Each kit picks a kind by its set-up: no two rows may answer to the same.
TEST(DropFileFormats, EachKitNamesEveryKindOnce) {
  std::set<int> win32Types;
  std::set<std::string_view> dosNames, names;
  for (const wall::DropFileFormat& format : wall::DropFileFormats()) {
    EXPECT_TRUE(names.insert(format.name).second) << format.name;
    // Comparing addresses shows that the lookup finds this very row and not an earlier one with
    // the same name.
    EXPECT_EQ(wall::DropFileFormatNamed(format.name), &format);
    if (format.win32Type != 0) {
      EXPECT_TRUE(win32Types.insert(format.win32Type).second) << format.name;
      EXPECT_EQ(wall::DropFileFormatOfWin32Type(format.win32Type), &format);
    }
    if (!format.dos.setupName.empty()) {
      EXPECT_TRUE(dosNames.insert(format.dos.setupName).second) << format.name;
      EXPECT_EQ(wall::DropFileFormatOfDosName(format.dos.setupName), &format);
    }
  }
  EXPECT_EQ(wall::DropFileFormatOfWin32Type(0), nullptr);
  EXPECT_EQ(wall::DropFileFormatOfDosName(""), nullptr);
  // A kind is found by its name with the n in it, not by the file name of one node.
  EXPECT_EQ(wall::DropFileFormatNamed("DORINFO1.DEF"), nullptr);
  EXPECT_EQ(wall::DropFileFormatNamed("DORINFOn.DEF")->fileName(12), "DORINFO12.DEF");
}

}  // namespace
