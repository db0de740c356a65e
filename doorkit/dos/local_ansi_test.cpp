#include "local_ansi.h"

#include <random>

#include "kit_test_fixture.h"

namespace {

using DosLocalAnsi = DosKitTest;

TEST_F(DosLocalAnsi, CursorCommands) {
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
      // Huge counts move to no place off the screen and overflow nothing.
      {"\x1b[5;5H\x1b[2147483647C", 5, 5},
      {"\x1b[5;5H\x1b[2147483647B", 5, 5},
      {"\x1b[5;5H\x1b[2147483647A\x1b[2147483647D", 5, 5},
      {"\x1b[5;5H\x1b[2147483648;2147483647H", 5, 5},
      {"\x1b[5;5H\x1b[-2147483647C", 6, 5},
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

TEST_F(DosLocalAnsi, ColourNumbers) {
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

TEST_F(DosLocalAnsi, ClearsAndPositionReport) {
  LocalAnsiWrite("abc\x1b[1;2H\x1b[K");
  EXPECT_EQ(Row(1), "a");
  LocalAnsiWrite("\x1b[3;1Hxyz\x1b[2J");
  EXPECT_EQ(Row(3), "");
  EXPECT_EQ(LocalConsole().WhereX(), 1);
  LocalAnsiWrite("\x1b[4;7H\x1b[6n");
  EXPECT_EQ(Sent(), "\x1b[7;4R");
}

// What a caller's side may push through the door is not trusted: any byte
// sequence keeps the cursor on the screen and the writer in one piece.
TEST_F(DosLocalAnsi, HostileBytesKeepTheCursorOnTheScreen) {
  Session.LocalMode = true;
  std::mt19937 random(1954);
  static constexpr char alphabet[] = "\x1b[;0123456789ABCDHfJKmnrsu78\t\x0c\r\n\b\x07x";
  for (int i = 0; i < 200000; ++i) {
    const uint8_t byte = random() % 4 == 0 ? static_cast<uint8_t>(random())
                                           : static_cast<uint8_t>(alphabet[random() % (sizeof alphabet - 1)]);
    LocalAnsiWriter().Put(byte);
    ASSERT_GE(LocalConsole().CursorColumn(), 1);
    ASSERT_LE(LocalConsole().CursorColumn(), 80);
    ASSERT_GE(LocalConsole().CursorRow(), 1);
    ASSERT_LE(LocalConsole().CursorRow(), 24) << "row 25 stays the status bar's";
  }
}

// Runs of plain text go to the console whole; what comes out is what a byte
// at a time gives, with sequences split anywhere between calls.
TEST_F(DosLocalAnsi, WriteIsPutForEachByte) {
  std::mt19937 random(7);
  static constexpr char alphabet[] = "\x1b[;0123456789ABCDHKmsu\t\r\nxyz xyz xyz xyz";
  std::string text;
  for (int i = 0; i < 20000; ++i) text += i % 5000 == 2500 ? '\x0c' : alphabet[random() % (sizeof alphabet - 1)];
  ConsoleModel whole, each;
  whole.Reset();
  each.Reset();
  LocalAnsi byRun(whole, [](const std::string&) {}), byByte(each, [](const std::string&) {});
  for (size_t at = 0; at < text.size();) {
    const size_t n = std::min<size_t>(random() % 40, text.size() - at);
    byRun.Write(std::string_view(text).substr(at, n));
    for (size_t k = 0; k < n; ++k) byByte.Put(static_cast<uint8_t>(text[at + k]));
    at += n;
  }
  for (int row = 1; row <= ConsoleModel::Rows; ++row)
    for (int column = 1; column <= ConsoleModel::Columns; ++column)
      ASSERT_EQ(whole.CellAt(column, row), each.CellAt(column, row)) << "column " << column << " row " << row;
  EXPECT_EQ(whole.CursorColumn(), each.CursorColumn());
  EXPECT_EQ(whole.CursorRow(), each.CursorRow());
  EXPECT_EQ(byRun.Foreground(), byByte.Foreground());
  EXPECT_EQ(byRun.Background(), byByte.Background());
}

}  // namespace
