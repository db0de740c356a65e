/*
 * Shows a byte stream with ANSI sequences on the console model. Write passes runs of plain text
 * straight to the console and gives the other bytes to Put, where state_ picks the handler. After
 * ESC and a bracket, params_ collects bytes until a known final letter runs Command, which moves,
 * clears or recolours. Because state, parameters and colours live in the object, a sequence may be
 * split anywhere between calls.
 */
#include "local_ansi.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "ansi_colour.h"
#include "setup_parse.h"

namespace {

// ANSI counts red before blue; the table is its own inverse.

// A parameter, held to a range no screen comes near, so that a cursor move by
// ESC[2147483647C cannot overflow the column it is added to.
constexpr long kParameterMax = 999;

// Text that is not one whole number reads as 0, so an empty parameter and "2;5" both give 0.
// 2147483647 is held to 999, while 2147483648 is refused by the parser and gives 0.
int Number(std::string_view text) {
  return static_cast<int>(std::clamp(NumberOrZero(text), -kParameterMax, kParameterMax));
}

}  // namespace

// Only the parser and the remembered colours change; the console's attribute and the saved cursor
// stay as they were.
void LocalAnsi::Reset(uint8_t fg, uint8_t bg) {
  state_ = State::Plain;
  params_.clear();
  overflow_ = false;
  fg_ = fg;
  bg_ = bg;
  bold_ = false;
}

void LocalAnsi::Put(uint8_t ch) {
  switch (state_) {
    case State::Plain: Plain(ch); break;
    case State::Escape: Escape(ch); break;
    case State::Bracket: {
      static constexpr std::string_view finals = "ABCDHfJKmnrsu";
      // Any byte outside this list, even another letter or an ESC, is taken as parameter text.
      // With 50 digits before the H, the first 32 are kept, the 33rd sets overflow_, and the H
      // then ends the sequence without running it.
      if (finals.find(static_cast<char>(ch)) != std::string_view::npos) {
        if (!overflow_) Command(static_cast<char>(ch));  // a runaway sequence is dropped whole
        params_.clear();
        overflow_ = false;
        state_ = State::Plain;
      } else if (params_.size() < MaxParams) {
        params_ += static_cast<char>(ch);
      } else {
        overflow_ = true;
      }
      break;
    }
  }
}

void LocalAnsi::Write(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (state_ == State::Plain) {
      // These are the bytes that Plain treats specially. A new case there must be added here too,
      // or Write would hand that byte to the console and differ from Put.
      size_t end = text.find_first_of("\x1b\t\f", i);
      if (end == std::string_view::npos) end = text.size();
      if (end > i) {
        console_.Write(text.substr(i, end - i));
        i = end;
        continue;
      }
    }
    Put(static_cast<uint8_t>(text[i++]));
  }
}

void LocalAnsi::Plain(uint8_t ch) {
  switch (ch) {
    case 27: state_ = State::Escape; break;
    case 9:
      // At least one blank is written, then more until the column is a multiple of 8: from column
      // 3 the cursor goes to 8, and from 8 to 16.
      do console_.PutChar(' ');
      while (console_.WhereX() % 8 != 0 && console_.WhereX() < ConsoleModel::Columns);
      break;
    case 12: console_.ClrScr(); break;
    default: console_.PutChar(ch); break;
  }
}

void LocalAnsi::Escape(uint8_t ch) {
  // Set before the switch so that any byte other than the bracket ends the sequence; an unknown
  // one is swallowed without being printed.
  state_ = State::Plain;
  switch (ch) {
    case '[':
      state_ = State::Bracket;
      params_.clear();
      overflow_ = false;
      break;
    case 'A': Move(0, -1); break;
    case 'B': Move(0, 1); break;
    case 'C': Move(1, 0); break;
    case 'H': console_.GotoXY(1, 1); break;
    case 'K': console_.ClrEol(); break;
    case '7':
      // ESC 7 and ESC[s share the saved position, so the later one wins; only ESC 7 saves the
      // attribute as well.
      savedX_ = console_.WhereX();
      savedY_ = console_.WhereY();
      savedAttr_ = console_.Attr();
      break;
    case '8':
      console_.GotoXY(savedX_, savedY_);
      console_.SetAttr(savedAttr_);
      break;
    default: break;
  }
}

void LocalAnsi::Move(int dx, int dy) { console_.GotoXY(console_.WhereX() + dx, console_.WhereY() + dy); }

// Both ends are included, and nothing is written when fromRow is past toRow, as when the cursor is
// on the last row.
void LocalAnsi::ClearRows(int fromRow, int toRow) {
  const ConsoleWindow w = console_.Window();
  const std::string blanks(static_cast<size_t>(w.right - w.left + 1), ' ');
  for (int row = fromRow; row <= toRow; ++row) console_.WriteCells(w.left, row, blanks, console_.Attr());
}

void LocalAnsi::Command(char final) {
  const int n = Number(params_);
  // A missing, zero or negative count moves by one: ESC[C and ESC[-5C both go one column right.
  const int count = n < 1 ? 1 : n;
  switch (final) {
    case 'A': Move(0, -count); break;
    case 'B': Move(0, count); break;
    case 'C': Move(count, 0); break;
    case 'D':
      // The move is made whole or not at all: 9 to the left from column 5 stays at 5.
      if (console_.WhereX() - count >= 1) Move(-count, 0);
      break;
    case 'H':
    case 'f': {
      const size_t semi = params_.find(';');
      // Without a semicolon, substr takes the whole text, so ESC[3H is row 3, column 1. An empty
      // row, as in ESC[;5H, reads as 0 and becomes 1.
      int row = Number(params_.substr(0, semi));
      int column = semi == std::string::npos ? 1 : Number(params_.substr(semi + 1));
      if (row < 1) row = 1;
      if (column < 1) column = 1;
      if (column <= 80 && row <= 25) console_.GotoXY(column, row);
      break;
    }
    case 'J': {
      // 2 clears the window; 0 and 1 erase below and above the cursor as a
      // terminal would, so the sysop sees what the caller sees.
      const ConsoleWindow w = console_.Window();
      // The row is set against the window's edges and given to WriteCells, so it is a screen row,
      // not one counted within the window.
      const int row = console_.CursorRow();
      if (n == 2) {
        console_.ClrScr();
      } else if (n == 0) {
        console_.ClrEol();
        ClearRows(row + 1, w.bottom);
      } else if (n == 1) {
        ClearRows(w.top, row - 1);
        // The cursor's own cell is included: at column 5 of a window starting at 1, five blanks
        // are written.
        console_.WriteCells(w.left, row, std::string(static_cast<size_t>(console_.CursorColumn() - w.left + 1), ' '),
                            console_.Attr());
      }
      break;
    }
    case 'K': console_.ClrEol(); break;
    case 'm': Colours(params_); break;
    case 'n':
      if (report_) report_("\x1b[" + std::to_string(console_.WhereX()) + ";" + std::to_string(console_.WhereY()) + "R");
      break;
    case 'r': break;  // the local window stays rows 1-24 above the status bar
    case 's':
      savedX_ = console_.WhereX();
      savedY_ = console_.WhereY();
      break;
    case 'u': console_.GotoXY(savedX_, savedY_); break;
    default: break;
  }
}

void LocalAnsi::Colours(const std::string& params) {
  std::vector<std::string_view> numbers;
  std::string_view rest = params;
  // At most four numbers are taken. Empty parameters still give one empty piece, which reads as 0,
  // so ESC[m resets like ESC[0m.
  while (numbers.size() < 4) {
    const size_t semi = rest.find(';');
    numbers.push_back(rest.substr(0, semi));
    if (semi == std::string_view::npos) break;
    rest.remove_prefix(semi + 1);
  }
  for (std::string_view text : numbers) {
    // Numbers act in order on the remembered colours. For 1;31, bold is set first, then red gives
    // 4, and the bold bit makes it 12. A later 2 clears bold_ but leaves 12 in place until another
    // colour is chosen.
    const int v = Number(text);
    if (v == 0) {
      fg_ = 7;
      bg_ = 0;
      bold_ = false;
    } else if (v == 1) {
      bold_ = true;
    } else if (v == 2) {
      bold_ = false;
    } else if (v == 4) {
      fg_ = 1;
      bold_ = false;
    } else if (v == 7) {
      bg_ = 7;
      // Only the default grey turns black; another foreground keeps its colour on the grey
      // background.
      if (fg_ == 7) fg_ = 0;
    } else if (v >= 30 && v <= 37) {
      fg_ = PcOfAnsi(v - 30);
    } else if (v >= 40 && v <= 47) {
      bg_ = PcOfAnsi(v - 40);
    }
    if (bold_) fg_ = static_cast<uint8_t>(fg_ | 8);
    ApplyColour();
  }
}

void LocalAnsi::ApplyColour() {
  // The blink bit comes from the console's present attribute. Foreground 6 on background 1 gives 6
  // + 16 = 22.
  console_.SetAttr(static_cast<uint8_t>((console_.Attr() & 0x80) | (bg_ & 7) << 4 | (fg_ & 15)));
}
