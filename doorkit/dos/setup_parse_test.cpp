/*
 * Checks the start-up parsers on lines built in memory: a test reads a drop file or switches into
 * a DoorSession and compares its fields. The drop-file tables take a new session for each case,
 * while the first command-line test parses twice into one, to show what a later call replaces. At
 * the end a whole local start-up runs from a configuration file on disk, with its keys queued
 * beforehand.
 */
#include "setup_parse.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kit_test_fixture.h"

namespace {

// The drop file read as the kind of that name.
template <const char* Name>
void Parse(const std::vector<std::string>& lines, DoorSession& s) {
  s.DropFile = wall::DropFileFormatNamed(Name);
  ParseDropFile(lines, s);
}
// Named arrays, because a string literal cannot be a template argument, while an array with static
// storage can.
constexpr char kDoorSys[] = "DOOR.SYS";
constexpr char kDorInfo[] = "DORINFOn.DEF";
constexpr auto ParseDoorSys = Parse<kDoorSys>;
constexpr auto ParseDorInfo = Parse<kDorInfo>;

TEST(DosWholeNumber, OnlyAnEntireNumberCounts) {
  struct Case {
    const char* text;
    long want;
  } cases[] = {{"19", 19},  {"  19", 19}, {"19 ", 0},  {"", 0},     {"-3", -3},
               {"+7", 7},   {"$1F", 31},  {"1e", 0},   {" 0", 0},   {"x1", 0}};
  // A blank may lead but not follow: "  19" is 19 and "19 " is 0. "$1F" is 1 * 16 + 15 = 31, while
  // "1e" without the dollar sign is no number.
  for (const Case& c : cases) EXPECT_EQ(NumberOrZero(c.text), c.want) << '"' << c.text << '"';
}

TEST(DosDorInfo, RateEmulationAndName) {
  struct Case {
    const char* port;
    const char* rate;
    const char* emulation;
    bool local;
    uint32_t connectRate;
    int want;
  } cases[] = {
      {"COM1", "38400 BAUD,N,8,1", " 1 ", false, 38400, 3},
      {"COM2", "19200 baud", "0", false, 19200, 1},
      {"COM1", "0 BAUD", "2", true, 0, 5},
      {"COM0", "2400 BAUD", "7", true, 2400, 7},   // port 0 is local
      {"COM1", "LOCAL", "1", true, 0, 3},          // no BAUD at all
      {"COM1", "LOCAL BAUD", "1", true, 0, 3},
  };
  for (const Case& c : cases) {
    DoorSession s;
    // Counted from 0, the port is entry 3, the rate 4, the names 6 and 7, the emulation 9 and the
    // minutes 11. The blanks around " 45  " must not cost the minutes, though NumberOrZero gives 0
    // for a number with a blank after it.
    ParseDorInfo({"BBS", "Sys", "Op", c.port, c.rate, "0", "ANN", "", "City", c.emulation, "100", " 45  "}, s);
    EXPECT_EQ(s.LocalMode, c.local) << c.rate;
    EXPECT_EQ(s.ConnectRate, c.connectRate) << c.rate;
    EXPECT_EQ(s.Emulation, c.want) << c.emulation;
    EXPECT_EQ(s.UserName, "ANN") << "no blank for an empty last name";
    EXPECT_EQ(s.TimeLimit, 45);
  }
}

// count must be at least 19, since lines[18] is written without a check. With 35 entries the last
// index is 34, so the handle is left out.
std::vector<std::string> DoorSys(const std::string& realName, const std::string& minutes,
                                 const std::string& handle = "", size_t count = 52) {
  std::vector<std::string> lines(count, "x");
  lines[0] = "COM1:";
  lines[4] = "38400";
  lines[9] = realName;
  lines[18] = minutes;
  if (count >= 36) lines[35] = handle;
  return lines;
}

TEST(DosDoorSys, FiftyTwoLinesNameTheCallerByTheHandle) {
  struct Case {
    std::vector<std::string> lines;
    const char* name;
  } cases[] = {
      {DoorSys("Joe Real", "45", "Slasher"), "Slasher"},
      {DoorSys("Joe Real", "45", "  "), "Joe Real"},
      {DoorSys("Joe Real", "45", "", 35), "Joe Real"},
  };
  for (const Case& c : cases) {
    DoorSession s;
    ParseDoorSys(c.lines, s);
    EXPECT_EQ(s.UserName, c.name);
  }
}

TEST(DosDropFiles, HostileValuesAreMadeHarmless) {
  const std::string esc = "Ev\x1b[2J\x07il\x7f";
  // DOOR.SYS holds minutes to 999 itself; DORINFO's are held to TimeCap
  // later, at start-up.
  struct Case {
    const char* minutes;
    // 2147483648 is one above the largest int32_t, and twenty nines do not fit 64 bits either:
    // both must end at the limit, not wrap to a negative or fall to 0.
    int32_t doorSys, dorInfo;
  } cases[] = {{"2147483648", 999, 99999}, {"99999999999999999999", 999, 99999}, {"1500", 999, 1500},
               {"-2147483647", 0, 0}, {"45", 45, 45}};
  for (const Case& c : cases) {
    DoorSession s;
    ParseDoorSys(DoorSys("x", c.minutes, esc), s);
    EXPECT_EQ(s.UserName, "Ev[2Jil");
    EXPECT_EQ(s.TimeLimit, c.doorSys) << c.minutes;
    DoorSession d;
    ParseDorInfo({"B", "S", "O", "COM1", "2400 BAUD", "0", esc, "Last\x1b", "", "", "", c.minutes}, d);
    EXPECT_EQ(d.UserName, "Ev[2Jil Last");
    EXPECT_EQ(d.TimeLimit, c.dorInfo) << c.minutes;
  }
  DoorSession longName;
  ParseDoorSys(DoorSys(std::string(300, 'N'), "45"), longName);
  EXPECT_EQ(longName.UserName, std::string(255, 'N')) << "cut to the record's 255";
}

TEST(DosCommandLine, SwitchLettersByAnyCaseAndPathsAsTyped) {
  DoorSession s;
  s.DropFile = wall::DropFileFormatNamed("DOOR.SYS");
  ParseCommandLine({"/d/srv/BBS/Node2", "/n3", "/B57600", "junk", "/"}, s);
  EXPECT_EQ(s.DropFilePath, "/srv/BBS/Node2/");
  EXPECT_EQ(s.Node, 3);
  EXPECT_EQ(s.DropFile, wall::DropFileFormatNamed("DOOR.SYS"));
  // The same session again: a path that already ends in a slash gets no second one, "/NOADD" is
  // read as /N with "OADD" for its number, and /l clears DropFile, which marks a local login.
  ParseCommandLine({"/Dnode1/", "/NOADD", "/l"}, s);
  EXPECT_EQ(s.DropFilePath, "node1/");
  EXPECT_EQ(s.Node, 0) << "a node switch without a number, later made 1";
  EXPECT_EQ(s.DropFile, nullptr);
}

TEST(DosCommandLine, StdioSwitchPutsTheCallerOnStandardInputAndOutput) {
  DoorSession s;
  ParseCommandLine({"/D/srv/node1", "/s"}, s);
  EXPECT_TRUE(s.StdioSwitch);
  EXPECT_EQ(s.DropFilePath, "/srv/node1/");
  EXPECT_TRUE(CallerOnStdio({"/S"}));
  EXPECT_TRUE(CallerOnStdio({"/NOADD", "/s", "/N2"}));
  EXPECT_FALSE(CallerOnStdio({}));
  EXPECT_FALSE(CallerOnStdio({"-S"}));            // the DOS kit knows only "/"
  EXPECT_FALSE(CallerOnStdio({"/S", "/L"}));      // a local run is the sysop's
  EXPECT_FALSE(CallerOnStdio({"/?", "/S"}));      // the help is shown where the sysop is
  // An S after another switch letter is that switch's value, not a switch of its own.
  EXPECT_FALSE(CallerOnStdio({"/DS", "/NS"}));
}

// A whole local start-up in a directory of its own: the FOSSIL layer is never called.
using DosLocalStartup = DosKitTest;

TEST_F(DosLocalStartup, RunsWithoutAnyFossilCall) {
  const std::filesystem::path old = std::filesystem::current_path();
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("dos_local_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  std::ofstream(dir / "chalk.cfg") << "My BBS\nSid Sysop\nLOCAL\n0\n";

  Session.ConfigFileName = "chalk.cfg";
  keyboard.TypeLine("  ");  // an empty answer keeps the sysop's name
  // Queued behind the answer to the name: start-up takes the line, and this key waits for
  // DoorReadKey below.
  keyboard.Type("k");
  DoorStartup();
  EXPECT_TRUE(Session.LocalMode);
  EXPECT_EQ(Session.UserName, "Sid Sysop");
  EXPECT_EQ(Session.BbsName, "My BBS");
  EXPECT_EQ(Session.TimeLimit, 120);
  DoorWriteLn("|12Hello");
  DoorClrScr();
  EXPECT_EQ(DoorReadKey(), 'k');
  DoorKitExit();
  EXPECT_TRUE(fossil.calls.empty());
  EXPECT_EQ(LocalConsole().RowText(25).substr(0, 21), " Node #1 \xFA Sid Sysop ");

  // Step out before the removal, or later tests would run in a directory that is gone.
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
}

}  // namespace
