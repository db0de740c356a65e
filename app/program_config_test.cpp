#include "program_config.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

ProgramConfigLines Parse(const std::string& text) {
  std::istringstream in(text);
  return ParseProgramConfig(in);
}

const std::string kKitLines = "4\r\n/bbs/node1\r\nThe Sysop\r\nThe Pit\r\n";

TEST(ProgramConfig, TakesLinesFiveToElevenByPosition) {
  auto lines = Parse(kKitLines +
                     "chalk.txt\r\npost%N.sh\r\nwall user\r\np@ss 'x'\r\nThe Pit BBS\r\nYES\r\nhttp://127.0.0.1:9000/\r\n"
                     "line 12 is not read\r\n");
  EXPECT_EQ(lines.config.ListFile, "chalk.txt");
  EXPECT_EQ(lines.config.PostCommandFile, "post%N.sh");
  EXPECT_EQ(lines.config.ServiceUser, "wall user");
  EXPECT_EQ(lines.config.ServicePassword, "p@ss 'x'");
  EXPECT_EQ(lines.config.ServiceBbsName, "The Pit BBS");
  EXPECT_TRUE(lines.waitBarEnabled);
  EXPECT_EQ(lines.config.ServiceAddress, "http://127.0.0.1:9000");
}

TEST(ProgramConfig, WaitBarOnlyForExactlyYes) {
  for (const char* line10 : {"yes", "YES ", " YES", "Yes", "", "YESS"}) {
    EXPECT_FALSE(Parse(kKitLines + "a\nb\nc\nd\ne\n" + line10 + "\n").waitBarEnabled) << '"' << line10 << '"';
  }
  EXPECT_TRUE(Parse(kKitLines + "a\nb\nc\nd\ne\nYES").waitBarEnabled);  // LF ends, or the end of the file
}

TEST(ProgramConfig, ShortFilesGiveEmptyEntriesAndTheDefaultAddress) {
  for (const std::string& text : {std::string(), kKitLines, kKitLines + "only.txt\n"}) {
    auto lines = Parse(text);
    EXPECT_EQ(lines.config.PostCommandFile, "");
    EXPECT_FALSE(lines.waitBarEnabled);
    EXPECT_EQ(lines.config.ServiceAddress, "http://127.0.0.1:8917");
  }
}

TEST(ProgramConfig, OddContentIsCutNotTrusted) {
  // A 10,000-character line, NUL bytes and binary noise: the values are cut
  // to 255 characters and the lines after them still land where they belong.
  std::string odd = kKitLines + std::string(10000, 'L') + "\n" + std::string("a\0b\xff", 4) + "\r\n" +
                    "\r\r\n" + "u\n" + "b\n" + "YES\n";
  auto lines = Parse(odd);
  EXPECT_EQ(lines.config.ListFile, std::string(255, 'L'));
  EXPECT_EQ(lines.config.PostCommandFile, std::string("a\0b\xff", 4));
  // Of CR CR LF, the LF and the one CR before it are taken off, so the other CR stays as the
  // value.
  EXPECT_EQ(lines.config.ServiceUser, "\r");
  EXPECT_EQ(lines.config.ServiceBbsName, "b");
  EXPECT_TRUE(lines.waitBarEnabled);
}

TEST(PostCommandPath, PutsTheNodeWherePercentNStands) {
  EXPECT_EQ(PostCommandPath("/bbs/post%N.sh", 3), "/bbs/post3.sh");
  EXPECT_EQ(PostCommandPath("%N/post%N", 12), "12/post12");
  EXPECT_EQ(PostCommandPath("post.sh", 3), "post.sh");
  EXPECT_EQ(PostCommandPath("100%n %", 3), "100%n %");  // only the two characters %N
  // The first % is followed by another % and is copied; the second one and its N become 255.
  EXPECT_EQ(PostCommandPath("%%N", 255), "%255");
}

}  // namespace
