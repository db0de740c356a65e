/*
 * Checks the ANSI interpreter by feeding it bytes and reading the console's cells, cursor and
 * colour. Small cases with known results come first, then a window that leaves row 25 to the
 * status bar. Two long pseudo-random streams follow: one checks that the cursor cannot leave the
 * window, the other that writing in runs matches writing byte by byte. The parser keeps its state
 * between calls, so a test that replays input must reset both the interpreter and the console.
 */
#include "kit_test_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using LocalAnsiTest = KitTest;

// Takes the single-byte path on purpose, which makes it the reference for LocalAnsiWriteText
// further down.
void Feed(std::string_view bytes) {
  for (char c : bytes) LocalAnsiWrite(static_cast<uint8_t>(c));
}

struct AnsiCase {
  const char* name;
  int startX, startY;
  uint8_t startAttr;
  const char* input;
  int x, y;  // cursor afterwards (window-relative)
  uint8_t attr;
};

// Each row gives a starting cursor and attribute, the input, and the cursor and attribute expected
// afterwards.
TEST_F(LocalAnsiTest, SequencesMoveTheCursorAndSetColours) {
  const AnsiCase cases[] = {
      {"bold brown is yellow", 1, 1, 7, "\x1b[1;33m", 1, 1, 0x0E},
      {"empty m resets", 1, 1, 0x1E, "\x1b[m", 1, 1, 0x07},
      {"reset then blue back, grey text", 1, 1, 0x0C, "\x1b[0;44;37m", 1, 1, 0x17},
      {"colour keeps bold", 1, 1, 0x0F, "\x1b[31m", 1, 1, 0x0C},
      {"blink", 1, 1, 0x07, "\x1b[5m", 1, 1, 0x87},
      {"reverse drops bold, swaps", 1, 1, 0x1E, "\x1b[7m", 1, 1, 0x61},
      {"unknown numbers ignored", 1, 1, 0x07, "\x1b[38;2m", 1, 1, 0x07},
      {"position", 1, 1, 7, "\x1b[5;10H", 10, 5, 7},
      {"position f, empty row", 1, 1, 7, "\x1b[;7f", 7, 1, 7},
      {"position clamps", 1, 1, 7, "\x1b[30;90H", 80, 25, 7},
      {"home", 9, 9, 7, "\x1b[H", 1, 1, 7},
      {"right clamps at 80", 10, 3, 7, "\x1b[99C", 80, 3, 7},
      {"huge count saturates", 10, 3, 7, "\x1b[99999999999999999999C", 80, 3, 7},
      {"up stops at row 1", 4, 2, 7, "\x1b[3A", 4, 1, 7},
      {"down by one", 4, 2, 7, "\x1b[B", 4, 3, 7},
      {"down stops at 25", 4, 20, 7, "\x1b[9B", 4, 25, 7},
      {"left stops at 1", 3, 2, 7, "\x1b[5D", 1, 2, 7},
      {"zero count is one", 3, 2, 7, "\x1b[0D", 2, 2, 7},
      {"save, text, restore", 5, 6, 7, "\x1b[sabc\x1b[u", 5, 6, 7},
      {"restore before any save", 5, 6, 7, "\x1b[u", 5, 6, 7},
      {"ESC x prints nothing", 5, 6, 7, "\x1bx", 5, 6, 7},
      {"abandoned at ?", 1, 1, 7, "\x1b[?25l", 4, 1, 7},
      {"ESC inside a sequence abandons it", 1, 1, 7, "\x1b[3\x1bZ", 2, 1, 7},
      {"tab from 1", 1, 1, 7, "\t", 8, 1, 7},
      {"tab from 8", 8, 1, 7, "\t", 16, 1, 7},
      {"tab from 79", 79, 1, 7, "\t", 80, 1, 7},
      {"tab from 80 stays", 80, 1, 7, "\t", 80, 1, 7},
      {"backspace at 1 stays", 1, 2, 7, "\b", 1, 2, 7},
  };
  for (const AnsiCase& c : cases) {
    console().Reset();
    // Clears the saved cursor position too; otherwise "restore before any save" would jump to the
    // position saved by the case before it.
    LocalAnsiReset();
    console().GotoXY(c.startX, c.startY);
    console().SetAttr(c.startAttr);
    Feed(c.input);
    EXPECT_EQ(console().WhereX(), c.x) << c.name;
    EXPECT_EQ(console().WhereY(), c.y) << c.name;
    EXPECT_EQ(console().Attr(), c.attr) << c.name;
  }
}

TEST_F(LocalAnsiTest, PrintsWhatIsNotASequence) {
  Feed("\x1b[1;33mA\x1bxB\x1b[?25l");
  // ESC x vanishes as a pair. The "?" breaks off its sequence and is dropped, so the "25l" after
  // it prints as ordinary text.
  EXPECT_EQ(console().RowText(1).substr(0, 6), "AB25l ");
  EXPECT_EQ(console().CellAt(1, 1).attr, 0x0E);
}

TEST_F(LocalAnsiTest, SequenceSplitAcrossWritesStillWorks) {
  Feed("\x1b");
  Feed("[3");
  Feed("1mX");
  // The sequence is cut after ESC and between the digits of 31, so both the state and the
  // collected digits must outlive a call. ANSI red, 1, is attribute colour 4.
  EXPECT_EQ(console().CellAt(1, 1), (ConsoleCell{'X', 0x04}));
}

TEST_F(LocalAnsiTest, ClearingStaysInsideAConfinedWindow) {
  // Written before the window shrinks to rows 1 to 24, standing in for the status bar.
  console().WriteCells(1, 25, "status", 0x17);
  console().SetWindow(ConsoleWindow{1, 1, 80, 24});
  Feed("hello\x1b[2J");
  EXPECT_EQ(console().RowText(1).substr(0, 5), "     ");
  EXPECT_EQ(console().RowText(25).substr(0, 6), "status");
  EXPECT_EQ(console().WhereX(), 1);
  // A row below the window is ignored; the cursor stays.
  Feed("\x1b[24;1H\x1b[B");
  EXPECT_EQ(console().WhereY(), 24);
  Feed("\x1b[25;3H");
  // Row 25 exists on the screen but not in this window, so the move is ignored as a whole.
  EXPECT_EQ(console().WhereY(), 24);
  // Text at the window's end scrolls the window, not the bar.
  Feed("\x1b[24;80Hxy");
  // The "x" fills the last cell of row 24; the "y" needs a new row, and the scroll lifts "x" to
  // row 23.
  EXPECT_EQ(console().CellAt(80, 23).ch, 'x');
  EXPECT_EQ(console().CellAt(1, 24).ch, 'y');
  EXPECT_EQ(console().RowText(25).substr(0, 6), "status");
  Feed("\x0c");
  EXPECT_EQ(console().CellAt(80, 23).ch, ' ');
  EXPECT_EQ(console().RowText(25).substr(0, 6), "status");
}

TEST_F(LocalAnsiTest, ClearToEndOfRow) {
  Feed("abcdef\x1b[1;3H\x1b[K");
  EXPECT_EQ(console().RowText(1).substr(0, 6), "ab    ");
  // Erasing covers column 3 to the end of the row and leaves the cursor where it was.
  EXPECT_EQ(console().WhereX(), 3);
}

}  // namespace

namespace {

TEST_F(LocalAnsiTest, NoiseKeepsTheCursorInsideTheWindow) {
  console().WriteCells(1, 25, "status", 0x17);
  console().SetWindow(ConsoleWindow{1, 1, 80, 24});
  uint32_t seed = 12345;
  const char alphabet[] = "\x1b[;0123456789HfABCDJKmsu\t\x0c\r\n\b?x\xB3";
  for (int i = 0; i < 200'000; ++i) {
    // A fixed seed and wrapping unsigned arithmetic give the same bytes in every run, so a failure
    // can be repeated.
    seed = seed * 1103515245 + 12345;
    // The upper bits are used because the low bits of such a generator repeat after short cycles.
    // The - 1 leaves out the string's closing zero.
    LocalAnsiWrite(static_cast<uint8_t>(alphabet[(seed >> 16) % (sizeof alphabet - 1)]));
    ASSERT_GE(console().CursorRow(), 1);
    ASSERT_LE(console().CursorRow(), 24);
    ASSERT_GE(console().CursorColumn(), 1);
    ASSERT_LE(console().CursorColumn(), 80);
  }
  EXPECT_EQ(console().RowText(25).substr(0, 7), "status ");
}

// Text written in runs (as the kit writes it) must leave the screen exactly
// as the same bytes one at a time do, wherever the runs are cut: inside a
// sequence, at a tab, a form feed, the right edge or a scroll.
TEST_F(LocalAnsiTest, TextInRunsShowsWhatTheBytesOneAtATimeShow) {
  uint32_t seed = 777;
  auto next = [&] {
    seed = seed * 1103515245 + 12345;
    return seed >> 16;
  };
  // The literal is split after \xB3 because a hex escape would otherwise take the following
  // "abcdef" as more digits. The added letters and blanks make longer stretches of plain text.
  const char alphabet[] = "\x1b[;0123456789HfABCDJKmsu\t\x0c\r\n\b?x\xB3" "abcdefgh        ";
  std::string stream;
  for (int i = 0; i < 50'000; ++i) stream += alphabet[next() % (sizeof alphabet - 1)];
  // Everything that must agree after each cut: all cells with their colours, the cursor and the
  // current attribute.
  struct Shown {
    std::vector<ConsoleCell> cells;
    int x, y;
    uint8_t attr;
    bool operator==(const Shown&) const = default;
  };
  auto shown = [&] {
    Shown s{{}, console().WhereX(), console().WhereY(), console().Attr()};
    for (int row = 1; row <= ConsoleModel::Rows; ++row)
      for (int column = 1; column <= ConsoleModel::Columns; ++column) s.cells.push_back(console().CellAt(column, row));
    return s;
  };
  // Compared at every cut, so a difference is caught where it starts.
  std::vector<Shown> expected;
  std::vector<size_t> cuts;
  for (size_t at = 0; at < stream.size();) {
    // Pieces are 1 to 300 bytes long, and the last one is shortened to end with the stream.
    at = std::min(stream.size(), at + 1 + next() % 300);
    cuts.push_back(at);
  }
  size_t from = 0;
  for (size_t cut : cuts) {
    Feed(std::string_view(stream).substr(from, cut - from));
    expected.push_back(shown());
    from = cut;
  }
  // Both passes share one console and one parser, so the second has to begin from the same blank
  // state as the first.
  console().Reset();
  LocalAnsiReset();
  from = 0;
  for (size_t k = 0; k < cuts.size(); ++k) {
    LocalAnsiWriteText(std::string_view(stream).substr(from, cuts[k] - from));
    // Stops at the first difference, which then lies within the piece ending at the byte named.
    ASSERT_TRUE(shown() == expected[k]) << "after byte " << cuts[k];
    from = cuts[k];
  }
}

}  // namespace
