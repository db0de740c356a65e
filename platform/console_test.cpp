/*
 * Drives ConsoleModel through its public calls and reads cells, cursor and counters back. The
 * tests cover wrapping and scrolling in a window, Write against PutChar, control characters,
 * direct cell writes, window-relative positions and flushing to a sink. Each test builds its own
 * models, so no console state passes between them.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ConsoleTest, TextWrapsAndScrollsInsideTheWindow) {
  ConsoleModel c;
  c.Reset();
  // Row 25 stays outside the window set next, so the scroll must leave it alone.
  c.WriteCells(1, 25, "bar", 0x17);
  c.SetWindow(ConsoleWindow{1, 1, 80, 24});
  c.GotoXY(79, 24);
  c.SetAttr(0x0E);
  // The a and b fill columns 79 and 80 of row 24. Printing b at the right edge wraps on the
  // window's last row and scrolls, so both end up on row 23 and c starts row 24.
  c.Write("abc");
  EXPECT_EQ(c.CellAt(79, 23), (ConsoleCell{'a', 0x0E}));
  EXPECT_EQ(c.CellAt(80, 23).ch, 'b');
  EXPECT_EQ(c.CellAt(1, 24).ch, 'c');
  EXPECT_EQ(c.CellAt(2, 24), (ConsoleCell{' ', 0x0E}));  // the new row is blank in the current colours
  EXPECT_EQ(c.RowText(25).substr(0, 3), "bar");
  EXPECT_EQ(c.WhereX(), 2);
  EXPECT_EQ(c.WhereY(), 24);
}

// Text written as a whole lands exactly as it does a character at a time:
// runs that end at the window's edge, wrap, scroll, and control characters
// among them, in a full-width window and in a narrow one.
TEST(ConsoleTest, WritingTextWholeMatchesWritingItACharacterAtATime) {
  std::string text;
  // The varying filler makes runs end at different distances from the edge. When i is a multiple
  // of 3 there is no line end, so the next row continues on the same line; 0x01 and tab are
  // printed as cells although they are below CR.
  for (int i = 0; i < 60; ++i) text += "row " + std::to_string(i) + std::string(static_cast<size_t>(i % 23), '#') + (i % 3 ? "\r\n" : "\b\x01\t");
  // The 300 characters wrap repeatedly in both windows. 0x0C and 0x0E lie on either side of CR,
  // where Write switches between its two paths.
  text += std::string(300, '=') + "\n\x0c\x0e\x7f\xb3";
  // The first window scrolls by turning the row table, the second by copying cells.
  for (ConsoleWindow window : {ConsoleWindow{1, 1, 80, 24}, ConsoleWindow{11, 6, 20, 10}}) {
    ConsoleModel whole, each;
    for (ConsoleModel* m : {&whole, &each}) {
      m->Reset();
      m->SetWindow(window);
      m->GotoXY(3, 2);
      m->SetAttr(0x1E);
    }
    whole.Write(text);
    for (char c : text) each.PutChar(static_cast<uint8_t>(c));
    for (int row = 1; row <= ConsoleModel::Rows; ++row) {
      for (int column = 1; column <= ConsoleModel::Columns; ++column) {
        ASSERT_EQ(whole.CellAt(column, row), each.CellAt(column, row)) << "column " << column << " row " << row;
      }
    }
    EXPECT_EQ(whole.CursorColumn(), each.CursorColumn());
    EXPECT_EQ(whole.CursorRow(), each.CursorRow());
  }
}

TEST(ConsoleTest, LongListingsScrollOnlyTheWindow) {
  struct Case {
    const char* name;
    ConsoleWindow window;
  } cases[] = {
      {"the full width above a status row", {1, 1, 80, 24}},
      {"the full screen", {1, 1, 80, 25}},
      {"a narrow box", {11, 6, 20, 10}},
  };
  for (const auto& c : cases) {
    ConsoleModel m;
    m.Reset();
    for (int row = 1; row <= ConsoleModel::Rows; ++row) m.WriteCells(1, row, std::string(80, '.'), 0x07);
    m.SetWindow(c.window);
    const int height = c.window.bottom - c.window.top + 1;
    for (int line = 1; line <= 3 * ConsoleModel::Rows; ++line) {
      m.SetAttr(static_cast<uint8_t>(line));
      // The line end comes before the number, so the last number stays on the bottom row. The
      // colour is set earlier still, so the row blanked by the scroll already has it.
      m.Write("\r\n" + std::to_string(line));
    }
    // The window shows the last lines written, each in its own colours, the
    // top row the oldest; everything outside it is as it was.
    for (int row = 1; row <= ConsoleModel::Rows; ++row) {
      for (int column = 1; column <= ConsoleModel::Columns; ++column) {
        const bool inside = row >= c.window.top && row <= c.window.bottom && column >= c.window.left &&
                            column <= c.window.right;
        ConsoleCell want{'.', 0x07};
        if (inside) {
          const int line = 3 * ConsoleModel::Rows - (c.window.bottom - row);
          const std::string text = std::to_string(line);
          const auto at = static_cast<std::size_t>(column - c.window.left);
          want = ConsoleCell{at < text.size() ? static_cast<uint8_t>(text[at]) : uint8_t{' '},
                             static_cast<uint8_t>(line)};
        }
        ASSERT_EQ(m.CellAt(column, row), want) << c.name << ", column " << column << " row " << row
                                               << " (window " << height << " rows)";
      }
    }
  }
}

TEST(ConsoleTest, ControlCharactersKeepTheirConsoleMeaning) {
  ConsoleModel c;
  c.Reset();
  // Backspace moves back without erasing; it is the X that replaces the b.
  c.Write("ab\bX\r\nY\a");
  EXPECT_EQ(c.RowText(1).substr(0, 3), "aX ");
  EXPECT_EQ(c.RowText(2).substr(0, 2), "Y ");
  EXPECT_EQ(c.BeepCount(), 1);
  c.Write("\r\b");
  EXPECT_EQ(c.WhereX(), 1);
  // Every other byte is printed, NUL included.
  c.PutChar(0);
  EXPECT_EQ(c.CellAt(1, 2).ch, 0);
}

TEST(ConsoleTest, DirectWritesLeaveTheCursorAlone) {
  ConsoleModel c;
  c.Reset();
  c.GotoXY(10, 3);
  // Columns 78 to 80 take abc; the rest falls past the row's end.
  c.WriteCells(78, 25, "abcdef", 0x1F);
  EXPECT_EQ(c.RowText(25).substr(77), "abc");
  EXPECT_EQ(c.WhereX(), 10);
  EXPECT_EQ(c.WhereY(), 3);
  c.ClrEol();
  c.GotoXY(81, 1);  // outside: ignored
  c.GotoXY(0, 1);
  EXPECT_EQ(c.WhereX(), 10);
}

TEST(ConsoleTest, PositionsAreRelativeToTheWindow) {
  ConsoleModel c;
  c.Reset();
  c.SetWindow(ConsoleWindow{11, 6, 20, 10});
  // Column 11 + 2 - 1 = 12 and row 6 + 3 - 1 = 8.
  c.GotoXY(2, 3);
  EXPECT_EQ(c.CursorColumn(), 12);
  EXPECT_EQ(c.CursorRow(), 8);
  // The window is 10 columns wide, so 11 is outside it and the cursor stays.
  c.GotoXY(11, 1);
  EXPECT_EQ(c.WhereX(), 2);
  c.Write("xyz");
  c.ClrScr();
  EXPECT_EQ(c.CellAt(13, 8).ch, ' ');
  EXPECT_EQ(c.CursorColumn(), 11);
}

}  // namespace

namespace {

struct CountingSink : ConsoleSink {
  void Show(const ConsoleModel&) override { ++shows; }
  void Beep() override { ++beeps; }
  int shows = 0, beeps = 0;
};

TEST(ConsoleTest, FlushShowsOnlyChanges) {
  ConsoleModel c;
  c.Reset();
  CountingSink sink;
  c.SetSink(&sink);
  // A reset model counts as changed, so the first flush shows it and the second finds nothing new.
  c.Flush();
  c.Flush();
  EXPECT_EQ(sink.shows, 1);
  c.SetAttr(0x1F);  // no visible change yet
  c.Flush();
  EXPECT_EQ(sink.shows, 1);
  c.GotoXY(3, 3);
  c.Flush();
  // A beep reaches the sink at once, without a flush, so the count of shows stays at 2.
  c.Write("\a");
  EXPECT_EQ(sink.beeps, 1);
  c.SetSink(nullptr);
  EXPECT_EQ(sink.shows, 2);
}

}  // namespace
