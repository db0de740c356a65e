// Key input: the key wait that also watches carrier, time and idleness, the
// sysop's hot keys, and the line editor.
#include <string>

#include "doorkit.h"
#include "fossil_port.h"
#include "kit_state.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/hangup_signal.h"
#include "platform/keyboard.h"
#include "platform/wait.h"

namespace {

constexpr int kPassesPerPeriodic = 1000;
// An idle pass sleeps on the line and the keyboard for at most this long, and
// the periodic work runs at least once a second while the wait sleeps: the
// status bar, the time check and the idle check keep their pace without
// holding a processor.
constexpr int kIdleWaitMs = 100;
constexpr uint64_t kPeriodicMs = 1000;

constexpr uint8_t kScanAltC = 46;
constexpr uint8_t kScanAltH = 35;

uint32_t SecondsOfDay() {
  const ClockTime t = PlatformClock().TimeOfDay();
  return t.hour * 3600u + t.minute * 60u + t.second;
}

void PeriodicWork() {
  KeyState& k = Keys();
  DoorReleaseTimeSlice();
  if (Session.StatusBarEnabled) DoorStatusBar();
  k.PassCounter = 0;
  k.LastPeriodicMs = PlatformClock().MonotonicMs();
}

// Sleeps until a key or a byte from the caller may be there, a hang-up, or
// the next periodic work falls due.
void IdleWait() {
  PrepareSessionEnd();
  const uint64_t since = PlatformClock().MonotonicMs() - Keys().LastPeriodicMs;
  int timeout = kIdleWaitMs;
  if (since < kPeriodicMs && kPeriodicMs - since < static_cast<uint64_t>(timeout)) {
    timeout = static_cast<int>(kPeriodicMs - since);
  }
  // A half-read key from the caller is finished or given up within its delay.
  const int expiry = Session.LocalMode ? -1 : Keys().CallerKeys.MsToExpiry(PlatformClock().MonotonicMs());
  if (expiry >= 0 && expiry < timeout) timeout = expiry;
  PlatformWaitForInput(Session.LocalMode ? -1 : FossilWaitDescriptor(), timeout);
}

// Up, Down, Left, Right, Home, End.
bool IsCursorScan(uint8_t scan) {
  return scan == 72 || scan == 80 || scan == 75 || scan == 77 || scan == 71 || scan == 79;
}

// Moves what the caller sent into the key stream; true when a whole key is
// there. Escape sequences become keys here and never reach the program as
// the characters they are made of.
bool CallerKeyReady() {
  KeyStream& keys = Keys().CallerKeys;
  const uint64_t now = PlatformClock().MonotonicMs();
  char c = 0;
  while (!keys.HasKey() && FossilGetChar(&c)) keys.Feed(static_cast<uint8_t>(c), now);
  keys.Expire(now);
  return keys.HasKey();
}

bool PeriodicDue() {
  KeyState& k = Keys();
  return k.PassCounter >= kPassesPerPeriodic || PlatformClock().MonotonicMs() - k.LastPeriodicMs >= kPeriodicMs;
}

}  // namespace

void DoorCarrierDropped() {
  LocalConsole().Write("\r\nUser Hung up!  Returning to BBS!\r\n");
  AlsoToStderr("User Hung up!  Returning to BBS!");
  DoorHalt(0);
}

// A hang-up or stop signal ends the door as a hang-up does, through the
// kit's exit, in local mode too.
bool DoorCarrierLost() { return HangupSignalled() || (!Session.LocalMode && !FossilCarrier()); }

void DoorCheckTime() {
  CheckTimeUp();
  CheckIdle();
}

KeyState& Keys() {
  static KeyState state;
  return state;
}

void RestartActivityClock() { Keys().ActivitySeconds = SecondsOfDay(); }

void CheckIdle() {
  const uint32_t now = SecondsOfDay();
  const uint32_t start = Keys().ActivitySeconds;
  const uint32_t elapsed = now >= start ? now - start : now + 86400 - start;
  if (elapsed >= static_cast<uint32_t>(Session.InactivityMinutes) * 60) {
    DoorNewLine();
    DoorWriteLn("|16|12No activity in |11" + std::to_string(Session.InactivityMinutes) + "|12 minutes - quitting!");
    DoorHalt(0);
  }
}

char DoorReadKey() {
  KeyState& k = Keys();
  if (k.PendingKey >= 0) {
    const char key = static_cast<char>(k.PendingKey);
    k.PendingKey = -1;
    return key;
  }
  k.LastKeyRemote = false;
  RestartActivityClock();
  Keyboard& keyboard = LocalKeyboard();
  for (;;) {
    bool found = false;
    char key = 0;
    if (DoorCarrierLost()) DoorCarrierDropped();
    // A local key is taken first; the caller's stays for the next pass, so
    // neither side's key is lost.
    if (!keyboard.KeyPressed() && !Session.LocalMode && CallerKeyReady()) {
      found = true;
      k.LastKeyRemote = true;
      key = static_cast<char>(k.CallerKeys.Take());
      if (key == 0) {
        // A cursor key from the caller comes as a local one does: 0 now,
        // its scan code from the next read; it is never a hot key. Other
        // extended keys (Page Up and Down, Insert, Delete, function keys)
        // are taken and dropped: their scan codes read as letters ("Q" for
        // Page Down) that the menus would act on.
        const uint8_t scan = k.CallerKeys.Take();
        if (IsCursorScan(scan)) {
          k.PendingKey = scan;
        } else {
          found = false;
        }
      }
    }
    if (!found && keyboard.KeyPressed()) {
      const uint8_t local = keyboard.ReadKey();
      found = true;
      key = static_cast<char>(local);
      k.LastKeyRemote = false;
      if (local == 0 && keyboard.KeyPressed()) {
        const uint8_t scan = keyboard.ReadKey();
        if (scan == kScanAltC && !k.InChat) {
          k.InChat = true;
          DoorChat();
          k.InChat = false;
          found = false;
        } else if (scan == kScanAltC) {
          k.ChatExitRequested = true;
        } else if (scan == kScanAltH) {
          if (!Session.LocalMode) FossilLowerDtr();
          DoorDelay(1000);
          found = false;
        } else {
          k.PendingKey = scan;
        }
      }
    }
    ++k.PassCounter;
    if (PeriodicDue()) PeriodicWork();
    if (found) return key;
    CheckIdle();
    IdleWait();
  }
}

bool DoorKeyPressed() {
  if (Session.StatusBarEnabled) DoorStatusBar();
  // The menu waits for its key here, not in DoorReadKey: without this check a
  // caller who hangs up at the menu would hold the node until the idle limit.
  if (DoorCarrierLost()) DoorCarrierDropped();
  const bool waiting = (!Session.LocalMode && CallerKeyReady()) || LocalKeyboard().KeyPressed();
  if (!waiting) {
    CheckIdle();
    PrepareSessionEnd();
  }
  return waiting;
}

bool DoorWaitForKey(uint32_t milliseconds) {
  DoorDelay(milliseconds);
  return DoorKeyPressed();
}

int DoorCursorSide() { return 0; }

std::string DoorReadLine(std::string_view, uint8_t maxLength, bool) {
  return DoorReadLine(maxLength, 11, 1);
}

std::string DoorReadLine(uint8_t maxLength, uint8_t fg, uint8_t bg) {
  const uint8_t doneFg = fg <= 7 ? static_cast<uint8_t>(fg + 8) : fg > 8 ? static_cast<uint8_t>(fg - 8) : 15;
  const uint8_t savedFg = Session.CurrentFg;
  const uint8_t savedBg = Session.CurrentBg;
  DoorSetColors(fg, bg);
  DoorWriteRaw(std::string(maxLength, ' '));
  DoorWriteRaw(std::string(maxLength, '\b'));
  const int start = DoorWhereX();

  std::string text;
  for (;;) {
    const uint8_t key = static_cast<uint8_t>(DoorReadKey());
    if (key == 0) {
      // An extended key (a cursor key from either side): the editor has no
      // use for it, and neither the 0 nor its scan code goes into the text.
      Keys().PendingKey = -1;
      continue;
    }
    // Code page 437 characters above 127 too: a caller's é arrives as 130.
    const bool accepted = key == 8 || key == 9 || key == 13 || (key >= 32 && key <= 126) || (key >= 128 && key <= 254);
    if (!accepted) continue;
    if (key == 13) break;
    if (key == 9) {
      if (text.size() + 8 <= maxLength) {
        text += std::string(8, ' ');
        DoorWriteRaw(std::string(8, ' '));
      }
    } else if (key == 8) {
      if (!text.empty()) {
        text.pop_back();
        DoorWriteRaw("\b \b");
      }
    } else if (text.size() < maxLength) {
      text += static_cast<char>(key);
      DoorWriteRaw(std::string(1, static_cast<char>(key)));
    }
  }

  DoorSetForeground(doneFg);
  DoorSetBackground(savedBg);
  while (DoorWhereX() > start) DoorWriteRaw("\b");
  DoorWriteRaw(text);
  // Bounded, so a field that reaches the right edge cannot wrap forever.
  for (int i = 0; DoorWhereX() < start + maxLength && i < maxLength; ++i) DoorWriteRaw(" ");
  DoorSetForeground(savedFg);
  DoorNewLine();
  DoorSetColors(savedFg, savedBg);
  return text;
}
