// The output engine: everything shown goes to the caller (in runs handed to
// the port whole, unless LocalMode) and to the local console through the
// ANSI writer. Colours are sent only when they change against the local
// console's attribute, the one colour state of the kit.
#include <string>

#include "ansi_colour.h"
#include "comm_routines.h"
#include "doorkit.h"
#include "oneliner_text.h"
#include "platform/console.h"
#include "platform/speaker.h"
#include "platform/wait.h"

namespace {

void SendText(std::string_view text) {
  CommSendBuf(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// ESC [ <prefix> <code> m for a colour code of two digits (30-37, 40-47),
// built in place: a screen changes colour several times a line.
void SendColour(std::string_view prefix, int code) {
  char seq[8] = {'\x1b', '['};
  size_t n = 2;
  for (char c : prefix) seq[n++] = c;
  seq[n++] = static_cast<char>('0' + code / 10);
  seq[n++] = static_cast<char>('0' + code % 10);
  seq[n++] = 'm';
  SendText(std::string_view(seq, n));
}

// A caller whose line stopped taking output holds a send until there is
// room; meanwhile the time and inactivity limits still end the door.
const bool sendWaitChecked = [] {
  CommSetSendWaitHook([] {
    if (!Session.LocalMode) DoorCheckTime();
  });
  return true;
}();

}  // namespace

void DoorSendRemote(std::string_view text) {
  // NULs are left out; the runs between them go out whole.
  while (!text.empty()) {
    const size_t nul = text.find('\0');
    SendText(text.substr(0, nul));
    if (nul == std::string_view::npos) break;
    text.remove_prefix(nul + 1);
  }
}

void DoorWriteRaw(std::string_view text) {
  if (text.empty()) return;
  if (!Session.LocalMode) SendText(text);
  LocalAnsiWriteText(text);
}

void DoorNewLine() { DoorWriteRaw("\r\n"); }

bool DoorPipeCode(std::string_view slice) {
  const auto code = wall::PipeColourAt(slice);
  if (!code) return false;
  if (code->background) {
    DoorSetBackground(code->colour);
  } else {
    DoorSetForeground(code->colour);
  }
  return true;
}

void DoorWrite(std::string_view text) {
  // Text between pipe codes goes out as whole runs; a code takes its three
  // characters, and a pipe that starts no code is shown like any other.
  DoorHoldOutput(true);
  size_t i = 0;
  while (i < text.size()) {
    const size_t bar = text.find('|', i);
    if (bar == std::string_view::npos) {
      DoorWriteRaw(text.substr(i));
      break;
    }
    DoorWriteRaw(text.substr(i, bar - i));
    if (DoorPipeCode(text.substr(bar, wall::kPipeCodeLength))) {
      i = bar + wall::kPipeCodeLength;
    } else {
      DoorWriteRaw(text.substr(bar, 1));
      i = bar + 1;
    }
  }
  DoorHoldOutput(false);
}

void DoorWriteLn(std::string_view text) {
  DoorWrite(text);
  DoorWriteRaw("\r\n");
}

void DoorSetForeground(uint8_t colour) {
  ConsoleModel& console = LocalConsole();
  const uint8_t current = console.Attr() & 0x0F;
  if (colour == current) return;
  if (!Session.LocalMode) {
    if (current > 7 && colour < 8) {
      SendColour("0;", 30 + AnsiOfPc(colour));  // leaving bold resets everything on the remote side
    } else if (current < 8 && colour > 7) {
      SendColour("1;", 30 + AnsiOfPc(colour));
    } else {
      SendColour("", 30 + AnsiOfPc(colour));
    }
  }
  console.SetAttr(static_cast<uint8_t>((console.Attr() & 0xF0) | (colour & 0x0F)));
}

void DoorSetBackground(uint8_t colour) {
  ConsoleModel& console = LocalConsole();
  const uint8_t current = console.Attr() >> 4;  // blink bit included, as the attribute holds it
  if (colour == current) return;
  if (!Session.LocalMode) SendColour("", 40 + AnsiOfPc(colour));
  console.SetAttr(static_cast<uint8_t>((console.Attr() & 0x8F) | ((colour & 7) << 4)));
}

void DoorSetColors(uint8_t fg, uint8_t bg) {
  DoorSetForeground(fg);
  DoorSetBackground(bg);
}

void DoorGotoXY(uint8_t x, uint8_t y) {
  LocalConsole().GotoXY(x, y);
  if (!Session.LocalMode) {
    SendText("\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H");
  }
}

// The cursor goes home with every clear: BBS terminals do that on ESC[2J
// alone, other terminals leave the cursor where it was.
void DoorClrScr() {
  if (!Session.LocalMode) SendText("\x1b[2J\x1b[H");
  LocalConsole().ClrScr();
}

void DoorSaveCursor() { DoorWriteRaw("\x1b[s"); }
void DoorRestoreCursor() { DoorWriteRaw("\x1b[u"); }

void DoorCursorLeft(uint8_t count) {
  if (count == 0) return;
  DoorWriteRaw(count == 1 ? std::string("\x1b[D") : "\x1b[" + std::to_string(count) + "D");
}

void DoorCursorRight(uint8_t count) {
  if (count == 0) return;
  DoorWriteRaw(count == 1 ? std::string("\x1b[C") : "\x1b[" + std::to_string(count) + "C");
}

void DoorBell() { DoorWriteRaw("\a"); }

uint8_t DoorWhereX() { return LocalConsole().WhereX(); }
uint8_t DoorWhereY() { return LocalConsole().WhereY(); }

void DoorHoldOutput(bool hold) {
  CommHoldWakes(hold);  // without a port (local mode) this does nothing
}

void DoorDelay(uint32_t milliseconds) {
  (void)sendWaitChecked;
  CommFlush();  // what was written before the pause is seen during it
  PlatformSleep(milliseconds);
}

void DoorLocalWrite(std::string_view text) {
  ConsoleModel& console = LocalConsole();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '|') {
      // Only |00 to |15 are used here; anything else leaves the colour alone.
      if (i + 2 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9' && text[i + 2] >= '0' &&
          text[i + 2] <= '9') {
        const int n = (text[i + 1] - '0') * 10 + (text[i + 2] - '0');
        if (n <= 15) console.SetAttr(static_cast<uint8_t>((console.Attr() & 0x70) | n));
      }
    }
    const bool code = text[i] == '|' || (i >= 1 && text[i - 1] == '|') || (i >= 2 && text[i - 2] == '|');
    if (!code) console.PutChar(static_cast<uint8_t>(text[i]));
  }
}

void DoorLocalClrScr() { LocalConsole().ClrScr(); }

void DoorAlarm() {
  SpeakerTone(1100, 100);
  SpeakerTone(900, 100);
  SpeakerTone(800, 50);
  SpeakerTone(900, 100);
  SpeakerTone(1100, 100);
}
