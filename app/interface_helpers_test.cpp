#include "interface_helpers.h"

#include <gtest/gtest.h>

#include "fake_doorkit.h"

namespace {

class HelpersTest : public ::testing::Test {
 protected:
  void SetUp() override { Fake.Reset(); }
};

TEST(VisibleLength, CountsEveryPipeAsAThreeCharacterCode) {
  EXPECT_EQ(VisibleLength("|12ab"), 2);
  EXPECT_EQ(VisibleLength("a|b"), 0);
  EXPECT_EQ(VisibleLength("||"), 252);  // wraps in 8 bits
  EXPECT_EQ(VisibleLength(""), 0);
  EXPECT_EQ(VisibleLength(std::string(300, 'x')), 44);  // 300 in 8 bits
}

TEST(CentreText, PadsToTheMiddleOfAnEightyColumnLine) {
  EXPECT_EQ(CentreText(std::string(53, 'x')), std::string(14, ' ') + std::string(53, 'x'));
  EXPECT_EQ(CentreText("|15" + std::string(53, 'x')), std::string(14, ' ') + "|15" + std::string(53, 'x'));
  EXPECT_EQ(CentreText(std::string(80, 'x')), std::string(80, 'x'));
  EXPECT_EQ(CentreText(std::string(81, 'x')), std::string(81, 'x'));
  EXPECT_EQ(CentreText(""), std::string(40, ' '));
  // Two pipes count as 252 columns: no blanks at all.
  EXPECT_EQ(CentreText("||"), "||");
  // A long text with blanks in front is still cut to 255.
  EXPECT_EQ(CentreText(std::string(250, '|')).size(), 255u);
}

constexpr const char* kYes = "|18|12 Yes |16 |01no";
constexpr const char* kNo = "|16|01 yes |17 |12No |16";

TEST_F(HelpersTest, YesNoSelectAnswers) {
  struct Case {
    const char* keys;
    bool yes;
  } cases[] = {
      {"\r", false},    {"y\r", true},   {"Y\r", true},    {"y \r", false},  // the blank toggles back
      {" \r", true},    {"d\r", true},   {"D\r", true},    {"4\r", true},    {"k\r", true},
      {"yc\r", false},  {"yC\r", false}, {"y6\r", false},  {"ym\r", false},  {"yn\r", false},
      {"yx\r", true},   {"y\x1b\r", true}, {"nY\r", true},
  };
  for (const auto& c : cases) {
    Fake.Reset();
    for (const char* k = c.keys; *k; ++k) Fake.keys.push_back(*k);
    EXPECT_EQ(YesNoSelect("Add this?", kYes, kNo), c.yes) << c.keys;
    EXPECT_TRUE(Fake.keys.empty());
  }
  // A cursor key comes as key 0; the kit tells which way it pointed, and a
  // key 0 of no side changes nothing.
  const struct {
    std::deque<char> keys;
    int side;
    bool yes;
  } cursorCases[] = {
      {{'\0', '\r'}, -1, true}, {{'y', '\0', '\r'}, 1, false}, {{'y', '\0', '\r'}, 0, true}, {{'\0', '\r'}, 0, false},
  };
  for (const auto& c : cursorCases) {
    Fake.Reset();
    Fake.keys = c.keys;
    Fake.cursorSide = c.side;
    EXPECT_EQ(YesNoSelect("Add this?", kYes, kNo), c.yes) << c.side;
  }
}

TEST_F(HelpersTest, YesNoSelectRedrawsInPlaceAfterEveryKey) {
  Fake.keys = {'y', 'y', 'x', 'n', 'n', '\r'};
  YesNoSelect("Add this?", kYes, kNo);
  // Each redraw backs over exactly the rendering shown: 9 columns for No, 8 for Yes.
  std::string expected = std::string("|09Add this? ") + kNo;
  expected += std::string(9, '\b') + kYes;  // y
  expected += std::string(8, '\b') + kYes;  // y
  expected += std::string(8, '\b') + kYes;  // x
  expected += std::string(8, '\b') + kNo;   // n
  expected += std::string(9, '\b') + kNo;   // n
  expected += std::string(9, '\b') + kNo;   // ENTER
  expected += "\r\n";
  EXPECT_EQ(Fake.output, expected);
  // The cursor never creeps back over the prompt.
  EXPECT_EQ(Fake.y, 2);
}

TEST_F(HelpersTest, SpinnerKeyTurnsUntilAKeyWaitsAndGivesItBack) {
  Fake.x = 10;
  Fake.y = 4;
  Fake.pollsBeforeKey = 5;
  Fake.keys = {'q'};
  EXPECT_EQ(SpinnerKey(40), 'q');
  // Six frames: the five empty polls and the one that found the key.
  std::string frames;
  for (int i = 0; i < 6; ++i) frames += std::string("\x1b[4;10H") + kSpinnerFrames[i % 4] + "\x1b[4;10H";
  EXPECT_EQ(Fake.output, frames);
  EXPECT_EQ(Fake.delayed, 6u * 40u);
  EXPECT_EQ(Fake.x, 10);
  // Output held to go out in one piece is never held across a wait, and
  // nothing stays held once the key is back.
  EXPECT_EQ(Fake.waitsWhileHeld, 0);
  EXPECT_EQ(Fake.holds, 0);
}

TEST_F(HelpersTest, SpinnerKeyDrawsOneFrameBeforeAKeyTypedAhead) {
  Fake.keys = {'\r'};
  EXPECT_EQ(SpinnerKey(40), '\r');
  EXPECT_EQ(Fake.output, std::string("\x1b[1;1H\xB3\x1b[1;1H"));
}

TEST_F(HelpersTest, SpinnerKeyKeepsTheTimeAndCarrierChecksRunning) {
  Fake.pollsBeforeKey = 3;
  Fake.keys = {'x'};
  SpinnerKey(40);
  EXPECT_EQ(Fake.timeChecks, 4);

  Fake.Reset();
  Fake.pollsBeforeKey = 1000;
  Fake.carrierLost = true;
  EXPECT_EQ(RunUntilSessionEnd([] { SpinnerKey(40); }), 10) << "a lost carrier must end the wait";
}

TEST(DecimalText, WritesSignAndDigits) {
  EXPECT_EQ(DecimalText(0), "0");
  EXPECT_EQ(DecimalText(100), "100");
  EXPECT_EQ(DecimalText(-42), "-42");
}

}  // namespace
