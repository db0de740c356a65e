// The DOS output engine: pipe codes and colours to the caller as ANSI
// through the FOSSIL layer, and the same text on the local console.
#include <string>

#include "ansi_colour.h"
#include "doorkit.h"
#include "fossil_port.h"
#include "oneliner_text.h"
#include "kit_state.h"
#include "local_ansi.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/fossil_transmit.h"
#include "platform/wait.h"
#include "setup_parse.h"

namespace {

void Send(std::string_view text) {
  if (!Session.LocalMode) FossilSend(text);
}

// A caller whose line stopped taking output holds a send until there is
// room; meanwhile the time and inactivity limits still end the door.
const bool sendWaitChecked = [] {
  SetFossilSendWaitHook([] {
    if (!Session.LocalMode) DoorCheckTime();
  });
  return true;
}();

}  // namespace

LocalAnsi& LocalAnsiWriter() {
  static LocalAnsi writer(LocalConsole(), [](const std::string& answer) { Send(answer); });
  return writer;
}

void SetLocalForeground(uint8_t colour) {
  ConsoleModel& c = LocalConsole();
  c.SetAttr(static_cast<uint8_t>((c.Attr() & 0xF0) | (colour & 0x0F)));
}

void SetLocalBackground(uint8_t colour) {
  ConsoleModel& c = LocalConsole();
  c.SetAttr(static_cast<uint8_t>((c.Attr() & 0x8F) | ((colour & 0x07) << 4)));
}

char AnsiDigit(uint8_t colour) { return static_cast<char>('0' + AnsiOfPc(colour)); }

void LocalAnsiWrite(std::string_view text) { LocalAnsiWriter().Write(text); }

void DoorWriteRaw(std::string_view text) {
  Send(text);
  if (Session.AnsiEnabled) {
    LocalAnsiWrite(text);
  } else {
    LocalConsole().Write(text);
  }
}

void DoorNewLine() {
  Send("\r\n");
  if (Session.AnsiEnabled) {
    LocalAnsiWrite("\n\r");
  } else {
    LocalConsole().Write("\r\n");
  }
}

void DoorWrite(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const size_t bar = text.find('|', i);
    if (bar != i) {
      DoorWriteRaw(text.substr(i, bar == std::string_view::npos ? std::string_view::npos : bar - i));
      if (bar == std::string_view::npos) return;
      i = bar;
      continue;
    }
    const std::string_view code = text.substr(i + 1, 2);
    long n = 0;
    if (code == "CR") {
      LocalConsole().Write("\r\n");
    } else if (i + 1 < text.size() && ReadWholeNumber(code, &n)) {
      // Any number is swallowed; those of a colour other than foreground 0
      // set it.
      const auto colour = wall::PipeColourOfNumber(n);
      if (colour && colour->background) {
        DoorSetBackground(colour->colour);
      } else if (colour && colour->colour != 0) {
        DoorSetForeground(colour->colour);
      }
    } else {
      DoorWriteRaw("|");
      ++i;
      continue;
    }
    i += 3;
  }
}

void DoorWriteLn(std::string_view text) {
  DoorWrite(text);
  DoorNewLine();
}

void DoorSetForeground(uint8_t colour) {
  if (!Session.AnsiEnabled) return;
  colour &= 15;
  std::string seq;
  if (colour < 8) {
    seq = std::string("\x1b[0;3") + AnsiDigit(colour);
    // The 0 resets every attribute on the caller's side, so the background goes again.
    if (Session.CurrentBg != 0) seq += std::string(";4") + AnsiDigit(Session.CurrentBg);
    seq += "m";
  } else {
    seq = std::string("\x1b[1;3") + AnsiDigit(colour) + "m";
  }
  SetLocalForeground(colour);
  Session.CurrentFg = colour;
  Send(seq);
}

void DoorSetBackground(uint8_t colour) {
  if (!Session.AnsiEnabled) return;
  colour &= 7;
  SetLocalBackground(colour);
  Session.CurrentBg = colour;
  Send(std::string("\x1b[4") + AnsiDigit(colour) + "m");
}

void DoorSetColors(uint8_t fg, uint8_t bg) {
  DoorSetForeground(fg);
  DoorSetBackground(bg);
}

void DoorGotoXY(uint8_t x, uint8_t y) {
  if (!Session.AnsiEnabled) return;
  LocalConsole().GotoXY(x, y);
  Send("\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H");
}

void DoorClrScr() {
  if (!Session.AnsiEnabled) {
    DoorNewLine();
    return;
  }
  // Home too: BBS terminals do that on ESC[2J alone, others do not.
  Send("\x1b[2J\x1b[H");
  LocalConsole().ClrScr();
}

uint8_t DoorWhereX() { return LocalConsole().WhereX(); }
uint8_t DoorWhereY() { return LocalConsole().WhereY(); }

void DoorDelay(uint32_t milliseconds) {
  (void)sendWaitChecked;
  if (Session.LocalMode) {
    PlatformSleep(milliseconds);
    return;
  }
  // The driver transmits what it holds on its next call: what was written
  // before the pause is seen during it, and what the line could not take at
  // once goes as soon as it has room. The pause waits on the line, so that
  // a hang-up ends it at once (the caller's wait after it then sees the
  // hang-up); input that arrives stays for the key reads after it.
  FossilCharWaiting();
  Clock& clock = PlatformClock();
  const uint64_t until = clock.MonotonicMs() + milliseconds;
  for (;;) {
    const uint64_t now = clock.MonotonicMs();
    if (now >= until) return;
    const int left = static_cast<int>(until - now);
    const int line = FossilWaitDescriptor();  // -1 once a byte waits: nothing more to wake for
    const int room = FossilSendWaitDescriptor();
    if (line < 0 && room < 0) {
      PlatformSleep(static_cast<uint32_t>(left));
      return;
    }
    // A status call sends what waits, and tells whether the caller is there.
    if (PlatformWaitForLine(line, left, room) && !FossilCarrier()) return;
  }
}

void DoorHoldOutput(bool) {}

void DoorLocalWrite(std::string_view text) {
  LocalConsole().Write(text);
  LocalConsole().Flush();
}

void DoorLocalClrScr() { LocalConsole().ClrScr(); }
