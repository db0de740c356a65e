/*
 * Turns the console model into terminal escape sequences by comparing it with a copy of what was
 * last drawn, and writes the difference to a descriptor. Render updates that copy while it builds
 * the bytes, so its result has to reach the terminal or the two drift apart. Show and Beep send
 * their bytes through Emit, which writes at once or, after Hold, collects them until Release.
 */
#include "console_mirror.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cp437.h"

namespace {

// PC colour order (blue first) to ANSI order (red first).
constexpr int AnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void AppendCursorMove(std::string& out, int column, int row) {
  out += "\x1b[";
  out += std::to_string(row);
  out += ';';
  out += std::to_string(column);
  out += 'H';
}

}  // namespace

std::string AttributeSgr(uint8_t attr) {
  const int fg = attr & 0x0F;
  const int bg = (attr >> 4) & 0x07;
  // The leading 0 resets everything first, so blink from the previous attribute does not carry
  // over.
  std::string sgr = "\x1b[0;";
  // For 0x1E, foreground 14 gives 90 + AnsiOfPc[6] = 93 and background 1 gives 40 + 4 = 44.
  sgr += std::to_string(fg < 8 ? 30 + AnsiOfPc[fg] : 90 + AnsiOfPc[fg - 8]);
  sgr += ';';
  sgr += std::to_string(40 + AnsiOfPc[bg]);
  if (attr & 0x80) sgr += ";5";
  sgr += 'm';
  return sgr;
}

std::string TerminalMirror::Render(const ConsoleModel& console) {
  std::string out;
  if (!started_) {
    // Line wrap off, so that drawing the last column never scrolls the terminal.
    out += "\x1b[?7l\x1b[0m\x1b[2J";
    started_ = true;
    // The terminal was just cleared, so the copy no longer matches it and every cell must be
    // drawn.
    valid_ = false;
    shownAttr_ = -1;
  }
  bool moved = false;
  static_assert(sizeof(ConsoleCell) == 2, "cells compare as bytes");
  for (int row = 1; row <= ConsoleModel::Rows; ++row) {
    const ConsoleCell* cells = console.RowCells(row);
    ConsoleCell* shownRow = &shown_[static_cast<size_t>((row - 1) * ConsoleModel::Columns)];
    // Most flushes change a row or two: an unchanged row is one comparison.
    if (valid_ && std::memcmp(cells, shownRow, sizeof(ConsoleCell) * ConsoleModel::Columns) == 0) continue;
    // 0 matches no column, so the first cell drawn in a row gets a cursor move; direct neighbours
    // follow without one.
    int nextColumn = 0;  // where the terminal's cursor stands after the last cell drawn
    for (int column = 1; column <= ConsoleModel::Columns; ++column) {
      const ConsoleCell cell = cells[column - 1];
      ConsoleCell& shown = shownRow[column - 1];
      if (valid_ && shown == cell) continue;
      if (nextColumn != column) AppendCursorMove(out, column, row);
      if (cell.attr != shownAttr_) {
        out += AttributeSgr(cell.attr);
        shownAttr_ = cell.attr;
      }
      AppendCp437AsUtf8(out, cell.ch);
      shown = cell;
      nextColumn = column + 1;
      moved = true;
    }
  }
  valid_ = true;
  // Drawing leaves the terminal's cursor behind the last cell, so it is put back even when the
  // model's cursor has not moved.
  if (moved || console.CursorColumn() != shownCursorColumn_ || console.CursorRow() != shownCursorRow_) {
    AppendCursorMove(out, console.CursorColumn(), console.CursorRow());
    shownCursorColumn_ = console.CursorColumn();
    shownCursorRow_ = console.CursorRow();
  }
  if (console.CursorVisible() != shownCursorVisible_) {
    out += console.CursorVisible() ? "\x1b[?25h" : "\x1b[?25l";
    shownCursorVisible_ = console.CursorVisible();
  }
  return out;
}

void TerminalMirror::Show(const ConsoleModel& console) { Emit(Render(console)); }

void TerminalMirror::Beep() { Emit("\a"); }

void TerminalMirror::Release() {
  std::string out = std::move(held_);
  held_.clear();
  holding_ = false;
  if (started_) out += "\x1b[0m\x1b[?7h\x1b[?25h";
  if (!out.empty()) WriteAll(out);
}

void TerminalMirror::Emit(std::string bytes) {
  if (holding_) {
    held_ += bytes;
  } else {
    WriteAll(bytes);
  }
}

void TerminalMirror::WriteAll(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // the terminal went away; the model runs on without it
    }
    // A write may take only part of the bytes; the next one continues from here.
    done += static_cast<size_t>(n);
  }
}
