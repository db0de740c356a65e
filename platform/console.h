// The local console: a model of an 80 x 25 text screen of cells (a code page
// 437 byte and an attribute each), a cursor, the current attribute and a
// text window. The Win32 console and the DOS text screen are both this model.
// When the program has a terminal, a mirror shows the model on it; tests read
// the cells directly.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct ConsoleCell {
  uint8_t ch = ' ';
  uint8_t attr = 7;  // bits 0-3 foreground, 4-6 background, 7 blink
  bool operator==(const ConsoleCell&) const = default;
};

// The rectangle in which text wraps, scrolls and is cleared; absolute,
// 1-based, inclusive.
struct ConsoleWindow {
  uint8_t left = 1, top = 1, right = 80, bottom = 25;
};

class ConsoleModel;

// Something that shows the model (the terminal mirror). It learns of changes
// only when the model is flushed, so output is batched.
class ConsoleSink {
 public:
  virtual ~ConsoleSink() = default;
  virtual void Show(const ConsoleModel& console) = 0;
  virtual void Beep() = 0;
};

class ConsoleModel {
 public:
  static constexpr int Columns = 80;
  static constexpr int Rows = 25;

  // Back to a blank screen, light grey on black, full window, cursor home.
  void Reset();

  // Cursor, relative to the window and 1-based. A position outside the
  // window is ignored.
  void GotoXY(int x, int y);
  uint8_t WhereX() const { return static_cast<uint8_t>(cursorX_ - window_.left + 1); }
  uint8_t WhereY() const { return static_cast<uint8_t>(cursorY_ - window_.top + 1); }
  // Absolute cursor cell (1-based).
  int CursorColumn() const { return cursorX_; }
  int CursorRow() const { return cursorY_; }

  void SetAttr(uint8_t attr) { attr_ = attr; }
  uint8_t Attr() const { return attr_; }

  // Clears the window with the current attribute; cursor to its top left.
  void ClrScr();
  // Clears from the cursor to the window's right edge.
  void ClrEol();
  // Scrolls the window's rows up by one, blanking its last row.
  void ScrollUp();
  // Console text output: CR, LF, BS and BEL keep their console meaning;
  // every other byte is printed and the cursor advances, wrapping and
  // scrolling within the window.
  void PutChar(uint8_t ch) {
    // The usual case, kept inline: a printable character with room left on its row.
    if (ch > '\r' && cursorX_ < window_.right) {
      Cell(cursorX_++, cursorY_) = ConsoleCell{ch, attr_};
      dirty_ = true;
      return;
    }
    PutCharAtEdge(ch);
  }
  void Write(std::string_view text);
  void Beep();

  // Direct cell writes at an absolute 1-based cell: no cursor move, no wrap,
  // no scrolling (the status bar, the DOS screen memory). Cells beyond the
  // row's end are dropped.
  void WriteCells(int column, int row, std::string_view text, uint8_t attr);
  void WriteCell(int column, int row, ConsoleCell cell);
  ConsoleCell CellAt(int column, int row) const;
  // The bytes of an absolute row, for tests and diagnostics.
  std::string RowText(int row) const;
  // The Columns cells of an absolute row (1-based, on the screen).
  const ConsoleCell* RowCells(int row) const { return &Cell(1, row); }

  // Confines the window (absolute, 1-based); the cursor goes to its top left.
  void SetWindow(ConsoleWindow window);
  ConsoleWindow Window() const { return window_; }

  void SetCursorVisible(bool visible) {
    cursorVisible_ = visible;
    dirty_ = true;
  }
  bool CursorVisible() const { return cursorVisible_; }
  void SetCursorShape(uint8_t startLine, uint8_t endLine) {
    cursorStart_ = startLine;
    cursorEnd_ = endLine;
  }
  uint8_t CursorStartLine() const { return cursorStart_; }
  uint8_t CursorEndLine() const { return cursorEnd_; }

  // Beeps since the last Reset, for tests.
  int BeepCount() const { return beeps_; }

  // Hands the changes to the sink (the mirror); called before every wait.
  void Flush();
  // Something changed since the last flush (cells, cursor, its visibility).
  bool Dirty() const { return dirty_; }
  void MarkDirty() { dirty_ = true; }
  void SetSink(ConsoleSink* sink) { sink_ = sink; }
  ConsoleSink* Sink() const { return sink_; }

 private:
  // PutChar for a control character or the window's last column.
  void PutCharAtEdge(uint8_t ch);
  void LineFeed();
  void ClearRect(int left, int top, int right, int bottom);
  // The cell at an absolute 1-based position known to be on the screen.
  ConsoleCell& Cell(int column, int row) {
    return cells_[static_cast<std::size_t>(rowAt_[row - 1] * Columns + (column - 1))];
  }
  const ConsoleCell& Cell(int column, int row) const {
    return cells_[static_cast<std::size_t>(rowAt_[row - 1] * Columns + (column - 1))];
  }

  std::array<ConsoleCell, Columns * Rows> cells_{};
  // Where each screen row's cells are stored: a scroll of the full width
  // turns this table instead of moving the cells.
  std::array<uint8_t, Rows> rowAt_ = [] {
    std::array<uint8_t, Rows> rows{};
    for (int r = 0; r < Rows; ++r) rows[static_cast<std::size_t>(r)] = static_cast<uint8_t>(r);
    return rows;
  }();
  ConsoleWindow window_{};
  int cursorX_ = 1, cursorY_ = 1;
  uint8_t attr_ = 7;
  bool cursorVisible_ = true;
  uint8_t cursorStart_ = 6, cursorEnd_ = 7;
  int beeps_ = 0;
  bool dirty_ = true;
  ConsoleSink* sink_ = nullptr;
};

// The process's one console.
ConsoleModel& LocalConsole();
