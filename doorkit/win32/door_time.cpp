// Time left, inactivity and carrier: the checks that run while the door
// waits for a key.
#include <string>

#include "comm_routines.h"
#include "doorkit.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/hangup_signal.h"
#include "platform/wait.h"

DoorTime DoorNow() {
  const ClockTime t = PlatformClock().TimeOfDay();
  return DoorTime{t.hour, t.minute, t.second, t.hundredths};
}

int32_t DoorElapsedMinutes(DoorTime earlier, DoorTime later) {
  int laterHour = later.hour;
  if (laterHour < earlier.hour) laterHour += 24;  // one midnight crossing
  const int seconds = (laterHour * 3600 + later.minute * 60 + later.second) -
                      (earlier.hour * 3600 + earlier.minute * 60 + earlier.second);
  return seconds / 60;
}

int32_t DoorTimeLeft() { return Session.TimeLimit - DoorElapsedMinutes(Session.StartTime, DoorNow()); }

void DoorCheckTime() {
  const DoorTime now = DoorNow();
  const int32_t left = Session.TimeLimit - DoorElapsedMinutes(Session.StartTime, now);
  if (left <= 0) {
    DoorWriteLn(Session.TimeUpMessage);
    DoorBell();
    DoorHalt(0);
  }
  if (DoorElapsedMinutes(Session.LastKeyTime, now) >= Session.InactivityMinutes) {
    DoorWriteLn(Session.InactivityMessage);
    DoorBell();
    DoorHalt(0);
  }
  if (left != Session.LastShownTimeLeft) {
    if (Session.StatusBarEnabled && !Session.HelpLineShown) {
      std::string shown = std::to_string(left);
      shown.resize(4, ' ');
      const uint8_t attr = static_cast<uint8_t>(Session.StatusHighlightFg | (Session.StatusBg << 4));
      LocalConsole().WriteCells(60, 25, shown, attr);
    }
    Session.LastShownTimeLeft = left;
  }
}

// A hang-up signal (the BBS dropping the caller's terminal) is a lost carrier too.
bool DoorCarrierLost() { return HangupSignalled() || (!Session.LocalMode && !CommCarrier()); }

void DoorCarrierDropped() {
  // The local write is on the screen when it returns: nothing to wait for.
  DoorLocalWrite("|07% |03c|11arrier |03d|11ropped, |03r|11eturning |03t|11o |03b|11bs |08...\r\n");
  DoorHalt(10);
}
