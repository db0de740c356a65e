// The status bar on row 25 of the local screen (never sent to the caller),
// the time left, and giving time back to a multitasker.
#include <string>
#include <thread>

#include "doorkit.h"
#include "kit_state.h"
#include "platform/clock.h"
#include "platform/console.h"

namespace {

constexpr int kRow = 25;
constexpr char kDot = '\xFA';  // code page 437 middle dot

uint8_t Attr(uint8_t fg, uint8_t bg) { return static_cast<uint8_t>(fg + 16 * bg); }

void DrawWholeBar() {
  ConsoleModel& c = LocalConsole();
  const uint8_t text = Attr(Session.StatusFg, Session.StatusBg);
  const uint8_t dots = Attr(3, Session.StatusBg);
  c.WriteCells(1, kRow, std::string(80, ' '), text);
  c.WriteCells(1, kRow, " Node #" + std::to_string(Session.Node), text);
  c.WriteCells(10, kRow, std::string(1, kDot), dots);
  c.WriteCells(12, kRow, Session.UserName, text);
  c.WriteCells(43, kRow, std::string(" ") + kDot + " ", dots);
  c.WriteCells(46, kRow, "ALT-C to Chat", text);
  c.WriteCells(59, kRow, std::string(" ") + kDot + " ", dots);
  c.WriteCells(62, kRow, "Time Left:", text);
}

[[noreturn]] void TimeUp() {
  LocalConsole().SetCursorShape(6, 7);
  LocalConsole().Write("You ran out of time!\r\n");
  DoorNewLine();
  DoorHalt(0);
}

}  // namespace

std::string TimeLeftField(int32_t minutes) {
  if (minutes < 0 || minutes > 999) return {};
  const char* unit = minutes < 10 ? "  mins" : minutes < 100 ? " mins" : "mins";
  return std::to_string(minutes) + unit;
}

int32_t DoorTimeLeft() {
  const ClockTime now = PlatformClock().TimeOfDay();
  int hour = now.hour;
  if (hour < Session.StartTime.hour) hour += 24;
  const int elapsedSeconds = (hour * 3600 + now.minute * 60 + now.second) -
                             (Session.StartTime.hour * 3600 + Session.StartTime.minute * 60 + Session.StartTime.second);
  int hours = 0, minutes = 0;
  int rest = elapsedSeconds;
  if (rest >= 3600) {
    hours = rest / 3600;
    rest %= 3600;
  }
  if (rest >= 60) minutes = rest / 60;
  return Session.TimeLimit - (hours * 60 + minutes);
}

void DoorStatusBar() {
  KeyState& k = Keys();
  if (k.StatusRedraw) {
    DrawWholeBar();
    k.StatusRedraw = false;
  }
  const int32_t left = DoorTimeLeft();
  const std::string field = TimeLeftField(left);
  if (!field.empty()) LocalConsole().WriteCells(73, kRow, field, Attr(Session.StatusFg, Session.StatusBg));
  if (k.TimeUpCheck && left < 1) TimeUp();
  DoorReleaseTimeSlice();
}

void CheckTimeUp() {
  if (Keys().TimeUpCheck && DoorTimeLeft() < 1) TimeUp();
}

void DoorReleaseTimeSlice() {
  // No DESQview, Windows or OS/2 here; the key wait itself sleeps on the line
  // and the keyboard, so giving the slice back is a plain yield.
  if (Session.Multitasker != MultitaskerKind::None) std::this_thread::yield();
}
