// The local screen's ANSI interpreter: shows on the console model what an
// ANSI terminal would show the caller. A per-character state machine whose
// state survives between calls.
#include <algorithm>
#include <string>

#include "ansi_colour.h"
#include "doorkit.h"
#include "platform/console.h"

namespace {

enum class AnsiState : uint8_t { Text, Escape, Sequence };

constexpr size_t MaxParams = 255;

AnsiState state = AnsiState::Text;
// Digits and semicolons collected since ESC [. NextNumber consumes them from the front, so the
// order of its calls is the order of the parameters.
std::string paramText;
int savedX = 0, savedY = 0;

// Digits up to the first other character, which is dropped too. Saturates,
// so a run of digits cannot overflow.
int NextNumber() {
  int value = 0;
  size_t i = 0;
  while (i < paramText.size() && paramText[i] >= '0' && paramText[i] <= '9') {
    // The cap applies at every digit, so the product never exceeds 9999 * 10 + 9.
    value = std::min(value * 10 + (paramText[i] - '0'), 9999);
    ++i;
  }
  // "5;10" gives 5 and leaves "10"; an empty text gives 0.
  paramText.erase(0, std::min(i + 1, paramText.size()));
  return value;
}

// A missing or zero count moves by one.
int Count() {
  const int n = NextNumber();
  return n == 0 ? 1 : n;
}

// Applies the numbers from left to right to the current attribute: "0;44;37" goes to 0x07, then
// 0x17, and stays 0x17.
void SetColours(ConsoleModel& console) {
  if (paramText.empty()) paramText.push_back('0');
  uint8_t attr = console.Attr();
  while (!paramText.empty()) {
    const int n = NextNumber();
    if (n == 0) {
      attr = 7;
    } else if (n == 1) {
      attr |= 0x08;
    } else if (n == 5) {
      attr |= 0x80;
    } else if (n == 7) {
      attr &= static_cast<uint8_t>(~0x08);
      const uint8_t fg = attr & 0x07;
      const uint8_t bg = (attr >> 4) & 0x07;
      // Bold is already cleared, so the 0x88 mask keeps only blink while the two colours swap:
      // 0x1E becomes 0x61.
      attr = static_cast<uint8_t>((attr & 0x88) | bg | (fg << 4));
    } else if (n >= 30 && n <= 37) {
      attr = static_cast<uint8_t>((attr & 0xF8) | PcOfAnsi(n - 30));
    } else if (n >= 40 && n <= 47) {
      attr = static_cast<uint8_t>((attr & 0x8F) | (PcOfAnsi(n - 40) << 4));
    }
  }
  console.SetAttr(attr);
}

void Perform(ConsoleModel& console, char final) {
  const int x = console.WhereX();
  const int y = console.WhereY();
  switch (final) {
    case 'H':
    case 'f': {
      // The row must be read before the column. A missing number reads as 0 and is raised to 1.
      const int row = std::min(std::max(NextNumber(), 1), ConsoleModel::Rows);
      const int column = std::min(std::max(NextNumber(), 1), ConsoleModel::Columns);
      console.GotoXY(column, row);
      break;
    }
    case 'A':
      console.GotoXY(x, std::max(y - Count(), 1));
      break;
    case 'B':
      // The limit is the full screen, not the window: in a window ending at row 24, a move from
      // there to 25 is ignored by GotoXY.
      console.GotoXY(x, std::min(y + Count(), ConsoleModel::Rows));
      break;
    case 'C':
      console.GotoXY(std::min(x + Count(), ConsoleModel::Columns), y);
      break;
    case 'D':
      console.GotoXY(std::max(x - Count(), 1), y);
      break;
    case 'J':
      console.ClrScr();
      break;
    case 'K':
      console.ClrEol();
      break;
    case 'm':
      SetColours(console);
      break;
    case 's':
      savedX = x;
      savedY = y;
      break;
    case 'u':
      console.GotoXY(savedX, savedY);  // before any save: 0, 0 is outside and ignored
      break;
    default:
      break;
  }
}

// A letter missing here never reaches Perform, so a new case there needs an entry here as well.
bool IsFinal(uint8_t ch) {
  switch (ch) {
    case 'H': case 'f': case 'A': case 'B': case 'C': case 'D':
    case 'J': case 'K': case 'm': case 's': case 'u':
      return true;
    default:
      return false;
  }
}

}  // namespace

void LocalAnsiReset() {
  state = AnsiState::Text;
  paramText.clear();
  savedX = savedY = 0;
}

void LocalAnsiWrite(uint8_t ch) {
  ConsoleModel& console = LocalConsole();
  switch (state) {
    case AnsiState::Text:
      if (ch == 27) {
        state = AnsiState::Escape;
      } else if (ch == 9) {
        // Column 1 goes to 8, 8 to 16 and 79 to 80. From 80 the target is 88, outside the screen,
        // and the cursor stays.
        console.GotoXY((console.WhereX() / 8 + 1) * 8, console.WhereY());
      } else if (ch == 12) {
        console.ClrScr();
      } else {
        console.PutChar(ch);
      }
      return;
    case AnsiState::Escape:
      if (ch == '[') {
        state = AnsiState::Sequence;
        paramText.clear();
      } else {
        state = AnsiState::Text;
      }
      return;
    case AnsiState::Sequence:
      if ((ch >= '0' && ch <= '9') || ch == ';') {
        // Past the limit, digits are still swallowed rather than printed.
        if (paramText.size() < MaxParams) paramText += static_cast<char>(ch);
        return;
      }
      // Any other byte ends the sequence and is itself dropped, even a second ESC.
      if (IsFinal(ch)) Perform(console, static_cast<char>(ch));
      state = AnsiState::Text;
      paramText.clear();
      return;
  }
}

void LocalAnsiWriteText(std::string_view text) {
  ConsoleModel& console = LocalConsole();
  size_t i = 0;
  while (i < text.size()) {
    // Plain text outside a sequence goes to the console a run at a time.
    if (state == AnsiState::Text) {
      size_t end = i;
      while (end < text.size() && text[end] != 27 && text[end] != 9 && text[end] != 12) ++end;
      // A run stops before ESC, tab and form feed, the bytes LocalAnsiWrite treats specially in
      // text; the two lists must agree.
      if (end > i) {
        console.Write(text.substr(i, end - i));
        i = end;
        continue;
      }
    }
    LocalAnsiWrite(static_cast<uint8_t>(text[i++]));
  }
}
