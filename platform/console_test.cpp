#include "platform/console.h"

#include <gtest/gtest.h>

namespace {

TEST(ConsoleTest, TextWrapsAndScrollsInsideTheWindow) {
  ConsoleModel c;
  c.Reset();
  c.WriteCells(1, 25, "bar", 0x17);
  c.SetWindow(ConsoleWindow{1, 1, 80, 24});
  c.GotoXY(79, 24);
  c.SetAttr(0x0E);
  c.Write("abc");
  EXPECT_EQ(c.CellAt(79, 23), (ConsoleCell{'a', 0x0E}));
  EXPECT_EQ(c.CellAt(80, 23).ch, 'b');
  EXPECT_EQ(c.CellAt(1, 24).ch, 'c');
  EXPECT_EQ(c.CellAt(2, 24), (ConsoleCell{' ', 0x0E}));  // the new row is blank in the current colours
  EXPECT_EQ(c.RowText(25).substr(0, 3), "bar");
  EXPECT_EQ(c.WhereX(), 2);
  EXPECT_EQ(c.WhereY(), 24);
}

TEST(ConsoleTest, ControlCharactersKeepTheirConsoleMeaning) {
  ConsoleModel c;
  c.Reset();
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
  c.GotoXY(2, 3);
  EXPECT_EQ(c.CursorColumn(), 12);
  EXPECT_EQ(c.CursorRow(), 8);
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
  c.Flush();
  c.Flush();
  EXPECT_EQ(sink.shows, 1);
  c.SetAttr(0x1F);  // no visible change yet
  c.Flush();
  EXPECT_EQ(sink.shows, 1);
  c.GotoXY(3, 3);
  c.Flush();
  c.Write("\a");
  EXPECT_EQ(sink.beeps, 1);
  c.SetSink(nullptr);
  EXPECT_EQ(sink.shows, 2);
}

}  // namespace
