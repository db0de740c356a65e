#include "local_ansi.h"

#include "kit_test_support.h"

namespace {

using LocalAnsiTest = DosKitTest;

TEST_F(LocalAnsiTest, CursorCommands) {
  struct Case {
    const char* input;
    int column, row;
  } cases[] = {
      {"\x1b[2;5H", 5, 2},
      {"\x1b[2;5H\x1b[99;1H", 5, 2},       // off the screen: stays
      {"\x1b[3H", 1, 3},                   // row only
      {"\x1b[0;0f", 1, 1},                 // below 1 becomes 1
      {"\x1b[5;5H\x1b[2A\x1b[3C", 8, 3},
      {"\x1b[5;5H\x1b[D", 4, 5},
      {"\x1b[5;5H\x1b[9D", 5, 5},          // would pass column 1: stays
      {"\x1b[5;5H\x1b[s\x1b[1;1H\x1b[u", 5, 5},
      {"\x1b[5;5H\x1b" "7\x1b[H\x1b" "8", 5, 5},
      {"\x1b[3;3H\x1b" "Ax", 4, 2},        // ESC A moves up, the x prints
      {"ab\t", 8, 1},
      {"\x1b[12345678901234567890123456789012345678901234567890Hz", 2, 1},  // runaway dropped
  };
  for (const Case& c : cases) {
    LocalConsole().GotoXY(1, 1);
    LocalAnsiWrite(c.input);
    EXPECT_EQ(LocalConsole().WhereX(), c.column) << c.input + 1;
    EXPECT_EQ(LocalConsole().WhereY(), c.row) << c.input + 1;
  }
  EXPECT_EQ(LocalConsole().CellAt(4, 2).ch, ' ');
  EXPECT_EQ(LocalConsole().CellAt(3, 2).ch, 'x');
}

TEST_F(LocalAnsiTest, ColourNumbers) {
  struct Case {
    const char* input;
    uint8_t attr;
  } cases[] = {
      {"\x1b[1;31m", 12},
      {"\x1b[1;31m\x1b[2m", 12},           // bold off keeps the bright colour
      {"\x1b[1;31m\x1b[2m\x1b[32m", 2},
      {"\x1b[0m", 7},
      {"\x1b[44;33m", 6 + 16 * 1},
      {"\x1b[0;7m", 0 + 16 * 7},           // reverse of grey on black
      {"\x1b[4m", 1},
      {"\x1b[1;2;3;4;35m", 1},             // a fifth number is ignored
      {"\x1b[m", 7},
  };
  for (const Case& c : cases) {
    LocalAnsiWrite("\x1b[0m");
    LocalAnsiWrite(c.input);
    EXPECT_EQ(LocalConsole().Attr(), c.attr) << c.input + 1;
  }
}

TEST_F(LocalAnsiTest, ClearsAndPositionReport) {
  LocalAnsiWrite("abc\x1b[1;2H\x1b[K");
  EXPECT_EQ(Row(1), "a");
  LocalAnsiWrite("\x1b[3;1Hxyz\x1b[2J");
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(LocalConsole().WhereX(), 1);
  LocalAnsiWrite("\x1b[4;7H\x1b[6n");
  EXPECT_EQ(Sent(), "\x1b[7;4R");
}

}  // namespace
