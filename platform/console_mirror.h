// Shows the console model on a terminal: code page 437 bytes as their
// Unicode glyphs, attributes as colours. Only cells that changed since the
// last flush are redrawn, so a burst of output costs one write.
#pragma once

#include <array>
#include <string>

#include "console.h"

class TerminalMirror : public ConsoleSink {
 public:
  explicit TerminalMirror(int fd) : fd_(fd) {}

  void Show(const ConsoleModel& console) override;
  void Beep() override;
  // Redraws every cell on the next Show (after something else wrote to the
  // terminal, such as the echo of console line input).
  void Invalidate() { valid_ = false; }
  // Leaves the terminal in its ordinary state: colours reset, line wrap and
  // cursor on.
  void Release();
  // From here on what Show and Beep would write is kept, and Release writes
  // it in front of its own bytes: the last redraw of a program and the
  // terminal's restore go out in one write.
  void Hold() { holding_ = true; }

  // The bytes Show would write now, without writing them (tests).
  std::string Render(const ConsoleModel& console);

 private:
  void WriteAll(const std::string& bytes);
  // Writes, or keeps while held.
  void Emit(std::string bytes);

  int fd_;
  bool started_ = false;
  bool valid_ = false;
  bool holding_ = false;
  std::string held_;
  std::array<ConsoleCell, ConsoleModel::Columns * ConsoleModel::Rows> shown_{};
  int shownAttr_ = -1;
  bool shownCursorVisible_ = true;
  int shownCursorColumn_ = 0, shownCursorRow_ = 0;
};

// The SGR sequence that selects the attribute's colours on a terminal.
std::string AttributeSgr(uint8_t attr);
