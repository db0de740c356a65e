#include "console.h"

#include <algorithm>

ConsoleModel& LocalConsole() {
  static ConsoleModel console;
  return console;
}

void ConsoleModel::Reset() {
  ConsoleSink* sink = sink_;
  *this = ConsoleModel();
  sink_ = sink;
}

void ConsoleModel::GotoXY(int x, int y) {
  const int col = window_.left + x - 1;
  const int row = window_.top + y - 1;
  if (x < 1 || y < 1 || col > window_.right || row > window_.bottom) return;
  cursorX_ = col;
  cursorY_ = row;
  dirty_ = true;
}

void ConsoleModel::ClearRect(int left, int top, int right, int bottom) {
  // Only ever called with cells inside the window, so inside the screen.
  const ConsoleCell blank{' ', attr_};
  for (int r = top; r <= bottom; ++r) std::fill_n(&Cell(left, r), right - left + 1, blank);
  dirty_ = true;
}

void ConsoleModel::ClrScr() {
  ClearRect(window_.left, window_.top, window_.right, window_.bottom);
  cursorX_ = window_.left;
  cursorY_ = window_.top;
}

void ConsoleModel::ClrEol() { ClearRect(cursorX_, cursorY_, window_.right, cursorY_); }

void ConsoleModel::ScrollUp() {
  // The window always lies inside the screen (SetWindow clamps it). A window
  // as wide as the screen scrolls by turning the row table; a narrower one
  // moves each row's part up as one block.
  if (window_.left == 1 && window_.right == Columns) {
    std::rotate(rowAt_.begin() + (window_.top - 1), rowAt_.begin() + window_.top, rowAt_.begin() + window_.bottom);
  } else {
    const int width = window_.right - window_.left + 1;
    for (int r = window_.top; r < window_.bottom; ++r) {
      const ConsoleCell* below = &Cell(window_.left, r + 1);
      std::copy(below, below + width, &Cell(window_.left, r));
    }
  }
  dirty_ = true;
  ClearRect(window_.left, window_.bottom, window_.right, window_.bottom);
}

void ConsoleModel::LineFeed() {
  if (cursorY_ >= window_.bottom) {
    ScrollUp();
  } else {
    ++cursorY_;
  }
}

void ConsoleModel::PutCharAtEdge(uint8_t ch) {
  dirty_ = true;
  switch (ch) {
    case '\r':
      cursorX_ = window_.left;
      return;
    case '\n':
      LineFeed();
      return;
    case '\b':
      if (cursorX_ > window_.left) --cursorX_;
      return;
    case 7:
      Beep();
      return;
    default:
      break;
  }
  Cell(cursorX_, cursorY_) = ConsoleCell{ch, attr_};  // the cursor is always inside the window
  if (cursorX_ >= window_.right) {
    cursorX_ = window_.left;
    LineFeed();
  } else {
    ++cursorX_;
  }
}

void ConsoleModel::Write(std::string_view text) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const size_t size = text.size();
  size_t i = 0;
  while (i < size) {
    if (bytes[i] <= '\r' || cursorX_ >= window_.right) {
      PutCharAtEdge(bytes[i++]);
      continue;
    }
    // A run of printable characters before the window's right edge is
    // filled in at once; the edge and control characters take PutChar's path.
    const size_t room = std::min<size_t>(static_cast<size_t>(window_.right - cursorX_), size - i);
    ConsoleCell* cell = &Cell(cursorX_, cursorY_);
    const uint8_t attr = attr_;
    size_t k = 0;
    do {
      cell[k] = ConsoleCell{bytes[i + k], attr};
      ++k;
    } while (k < room && bytes[i + k] > '\r');
    cursorX_ += static_cast<int>(k);
    i += k;
    dirty_ = true;
  }
}

void ConsoleModel::Beep() {
  ++beeps_;
  if (sink_) sink_->Beep();
}

void ConsoleModel::WriteCells(int column, int row, std::string_view text, uint8_t attr) {
  for (char c : text) {
    WriteCell(column++, row, ConsoleCell{static_cast<uint8_t>(c), attr});
  }
}

void ConsoleModel::WriteCell(int column, int row, ConsoleCell cell) {
  if (column < 1 || column > Columns || row < 1 || row > Rows) return;
  Cell(column, row) = cell;
  dirty_ = true;
}

ConsoleCell ConsoleModel::CellAt(int column, int row) const {
  if (column < 1 || column > Columns || row < 1 || row > Rows) return {};
  return Cell(column, row);
}

std::string ConsoleModel::RowText(int row) const {
  std::string text;
  if (row < 1 || row > Rows) return text;
  for (int c = 1; c <= Columns; ++c) text += static_cast<char>(CellAt(c, row).ch);
  return text;
}

void ConsoleModel::SetWindow(ConsoleWindow window) {
  window.left = std::clamp<uint8_t>(window.left, 1, Columns);
  window.right = std::clamp<uint8_t>(window.right, window.left, Columns);
  window.top = std::clamp<uint8_t>(window.top, 1, Rows);
  window.bottom = std::clamp<uint8_t>(window.bottom, window.top, Rows);
  window_ = window;
  cursorX_ = window_.left;
  cursorY_ = window_.top;
  dirty_ = true;
}

void ConsoleModel::Flush() {
  // Waits flush often (a polling loop many times a second); only changes
  // cost anything.
  if (!sink_ || !dirty_) return;
  dirty_ = false;
  sink_->Show(*this);
}
