/*
 * Measures the screens in visible columns and compares what they write with expected transcripts.
 * One small check tells colour codes from pipes that belong to the drawing, and both the width
 * count and the pipe search step over codes with it. The tests that draw share one global fake
 * kit, so they reset it first; otherwise output and delays of an earlier test would be counted
 * too.
 */
#include "screens.h"

#include <gtest/gtest.h>

#include <cctype>

#include "app_state.h"
#include "fake_doorkit.h"

namespace {

// A code is a pipe and two digits from 00 to 23, so "|23" is one, while "|24", "|1x" and a pipe
// with fewer than two characters after it are not.
bool IsCode(std::string_view text, std::size_t i) {
  if (text[i] != '|' || i + 2 >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i + 2]))) return false;
  char a = text[i + 1];
  return a == '0' || a == '1' || (a == '2' && text[i + 2] <= '3');
}

// Columns a text takes on screen: only the codes the kits take out are not shown.
std::size_t Columns(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsCode(text, i)) {
      // Two here and one from the loop pass the three characters of the code.
      i += 2;
    } else {
      ++n;
    }
  }
  return n;
}

bool HasDrawingPipe(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsCode(text, i)) {
      i += 2;
    } else if (text[i] == '|') {
      return true;
    }
  }
  return false;
}

TEST(Screens, LogoRowsHaveTheirWidthsAndDrawingPipes) {
  const std::size_t widths[] = {77, 71, 79, 79, 79};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(Columns(kLogoRows[i]), widths[i]) << i;
    EXPECT_EQ(HasDrawingPipe(kLogoRows[i]), i >= 1 && i <= 3) << i;
  }
}

TEST(Screens, BannerFillsSeventyNineColumns) {
  // The marker, the host and the words take 3 + 12 + 17 columns, which leaves 47 of the 79 for
  // colons.
  EXPECT_EQ(BannerLine("wall.example"), "|04>> |07wall.example global onlinerz |08" + std::string(47, ':') + "|07");
  EXPECT_EQ(Columns(BannerLine("127.0.0.1")), 79u);
  EXPECT_EQ(Columns(BannerLine(std::string(200, 'h'))), 79u);  // a long host is cut, the row never wraps
}

TEST(Screens, WaitBarCountsToOneHundred) {
  Fake.Reset();
  WaitBar();
  std::string step1 = "\x1b[23;20H|15Waiting: ";
  for (int i = 0; i < 20; ++i) step1 += "|09\xB0";
  step1 += "|15 1|13% |15Complete";
  EXPECT_EQ(Fake.output.substr(0, step1.size()), step1);

  auto stepText = [](int step) {
    std::string cells;
    for (int i = 0; i < 20; ++i) cells += i < step / 5 ? "|01\xB1" : "|09\xB0";
    return "\x1b[23;20H|15Waiting: " + cells + "|15 " + std::to_string(step) + "|13% |15Complete";
  };
  EXPECT_NE(Fake.output.find(stepText(20)), std::string::npos);
  std::string last = stepText(100);
  EXPECT_EQ(Fake.output.substr(Fake.output.size() - last.size()), last);
  // 100 steps of 3 ms each.
  EXPECT_EQ(Fake.delayed, 300u);
}

TEST(Screens, PressEnterWaitsForEnterOnlyAndRewritesInPlace) {
  Fake.Reset();
  Fake.x = 3;
  Fake.y = 9;
  Fake.keys = {'a', '1', '\x1b', 'Z', '\r'};
  PressEnter();
  EXPECT_TRUE(Fake.keys.empty());
  const std::string prompt = "\x1b[9;3H|15Press |04<|12ENTER|04> |15To continue.";
  std::size_t count = 0;
  for (auto at = Fake.output.find(prompt); at != std::string::npos; at = Fake.output.find(prompt, at + 1)) ++count;
  // One prompt for each key: the four that are not ENTER bring it back, and the fifth ends the
  // wait.
  EXPECT_EQ(count, 5u);
}

TEST(Screens, AboutScreenTwiceShowsTheSameScreen) {
  Fake.Reset();
  AboutScreen();
  std::string once = Fake.output;
  AboutScreen();
  EXPECT_EQ(Fake.output, once + once);
  EXPECT_EQ(once.substr(0, 4), "\x1b[2J");
  EXPECT_NE(once.find("|15Door Library is |12Hatch|15 for Win32.\r\n"), std::string::npos);
}

}  // namespace
