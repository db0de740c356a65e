// Keys from both keyboards merged into one stream, and the line editor.
// Waits block on the local keyboard and the transport's wake-up descriptor
// until a key may be there or the next time check falls due; nothing spins.
#include <string>

#include "comm_routines.h"
#include "kit_state.h"
#include "doorkit.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/key_stream.h"
#include "platform/keyboard.h"
#include "platform/wait.h"

namespace {

constexpr uint8_t Esc = 27;
constexpr int NoWakeUpStepMs = 10;

int RemoteWaitFd() { return Session.LocalMode ? -1 : CommInputWaitFd(); }

// The caller's keys, decoded from what the transport received: the same
// decoder as the local keyboard's, so cursor and editing keys, DEL and UTF-8
// mean the same from either side.
KeyStream& CallerKeys() {
  static KeyStream keys(KeyDecoder::Source::Caller);
  return keys;
}

// Moves what the caller sent into the key stream; true when a whole key is there.
bool RemoteReady() {
  if (Session.LocalMode) return false;
  KeyStream& keys = CallerKeys();
  const uint64_t now = PlatformClock().MonotonicMs();
  while (!keys.HasKey() && CommCharReady()) keys.Feed(static_cast<uint8_t>(CommReadChar()), now);
  keys.Expire(now);
  return keys.HasKey();
}

// How long a wait may last: a half-read key from the caller ends it early.
int WaitMs(int ms) {
  const int expiry = Session.LocalMode ? -1 : CallerKeys().MsToExpiry(PlatformClock().MonotonicMs());
  return expiry >= 0 && expiry < ms ? expiry : ms;
}

// Any key pending counts as activity for the inactivity limit.
bool KeyPending() {
  const bool pending = RemoteReady() || LocalKeyboard().KeyPressed();
  if (pending) Session.LastKeyTime = DoorNow();
  return pending;
}

void CheckCarrier() {
  if (DoorCarrierLost()) DoorCarrierDropped();
}

void ClearKeyFlags() {
  Session.KeyUp = Session.KeyDown = Session.KeyLeft = Session.KeyRight = false;
  Session.KeyHome = Session.KeyEnd = Session.KeyDel = false;
}

// A local scan code that is a cursor key sets its flag.
bool CursorScan(uint8_t scan) {
  switch (scan) {
    case 72: Session.KeyUp = true; return true;
    case 80: Session.KeyDown = true; return true;
    case 75: Session.KeyLeft = true; return true;
    case 77: Session.KeyRight = true; return true;
    case 71: Session.KeyHome = true; return true;
    case 79: Session.KeyEnd = true; return true;
    case 83: Session.KeyDel = true; return true;
    default: return false;
  }
}

// A caller's extended key: cursor and editing keys set their flag (Page
// Up and Page Down are the line's Home and End); any other (Insert, function
// keys) is taken and does nothing.
void CallerScan(uint8_t scan) {
  switch (scan) {
    case 73: Session.KeyHome = true; return;
    case 81: Session.KeyEnd = true; return;
    default: CursorScan(scan); return;
  }
}

}  // namespace

int DoorMsToNextCheck() {
  // A transport that cannot wake the wait is looked at every few
  // milliseconds, so the caller's keys still come at once.
  if (!Session.LocalMode && CommInputWaitFd() < 0) return NoWakeUpStepMs;
  const DoorTime now = DoorNow();
  const int ms = 1000 - now.hundredths * 10;
  return ms < 10 ? 10 : ms;
}

bool DoorKeyPressed() {
  if (KeyPending()) return true;
  // Loops that poll this between frames of their own (the spinner) never
  // reach the wait of DoorReadKey; without these checks a caller who hung up
  // or idled there would hold the node for good.
  DoorCheckTime();
  CheckCarrier();
  PrepareSessionEnd();
  // Stands for the 1 ms pause of a polling pass, but wakes on input.
  PlatformWaitForInput(RemoteWaitFd(), 1);
  return false;
}

bool DoorWaitForKey(uint32_t milliseconds) {
  Clock& clock = PlatformClock();
  const uint64_t until = clock.MonotonicMs() + milliseconds;
  for (;;) {
    if (KeyPending()) return true;
    // A hang-up leaves the input descriptor readable: waiting on would spin.
    if (DoorCarrierLost()) return false;
    const uint64_t now = clock.MonotonicMs();
    if (now >= until) return false;
    PrepareSessionEnd();
    PlatformWaitForInput(RemoteWaitFd(), WaitMs(static_cast<int>(until - now)));
  }
}

int DoorCursorSide() { return Session.KeyLeft ? -1 : Session.KeyRight ? 1 : 0; }

char DoorReadKey() {
  for (;;) {
    ClearKeyFlags();
    uint8_t key = 0;
    for (;;) {
      DoorCheckTime();
      CheckCarrier();
      if (KeyPending()) break;
      PrepareSessionEnd();
      PlatformWaitForInput(RemoteWaitFd(), WaitMs(DoorMsToNextCheck()));
    }
    CheckCarrier();
    Keyboard& keyboard = LocalKeyboard();
    Session.LastKeyLocal = keyboard.KeyPressed();
    if (!Session.LastKeyLocal) {
      key = CallerKeys().Take();
      if (key == 0) CallerScan(CallerKeys().Take());
      return static_cast<char>(key);
    }
    key = keyboard.ReadKey();
    if (key == 127) Session.KeyDel = true;
    if (key == 0) {
      const uint8_t scan = keyboard.ReadKey();
      key = scan;
      DoorSysopKey(scan);
      if (Session.HotKeyConsumed) {
        key = 0;
        if (!Session.InChat) continue;  // hot keys never reach the program
      }
      CheckCarrier();
      if (key != 0 && CursorScan(key)) key = 0;
    }
    if (key == 127) key = 0;
    return static_cast<char>(key);
  }
}

std::string DoorReadLine(std::string_view defaultText, uint8_t maxLength, bool field) {
  const size_t m = maxLength;
  const uint8_t attr = LocalConsole().Attr();
  const uint8_t oldFg = attr & 0x0F;
  const uint8_t oldBg = (attr >> 4) & 0x07;
  std::string text(defaultText.substr(0, m));
  if (field) DoorSetBackground(Session.InputFieldBg);
  auto paintBlanks = [&] {
    DoorSaveCursor();
    for (size_t i = 0; i < m; ++i) DoorWriteRaw(" ");
    DoorRestoreCursor();
  };
  paintBlanks();
  DoorWriteRaw(text);
  size_t p = text.size() + 1;  // 1-based position within the text
  uint8_t key = 0;
  for (;;) {
    key = static_cast<uint8_t>(DoorReadKey());
    if (key == 13 || key == Esc) break;
    if (Session.KeyLeft && p > 1) {
      DoorCursorLeft(1);
      --p;
    }
    if (Session.KeyRight && p <= text.size()) {
      DoorCursorRight(1);
      ++p;
    }
    if (Session.KeyDel) {
      DoorSaveCursor();
      if (p <= text.size()) text.erase(p - 1, 1);
      if (p != m) DoorWriteRaw(text.substr(std::min(p - 1, text.size())) + " ");
      DoorRestoreCursor();
    }
    if (Session.KeyHome) {
      DoorCursorLeft(static_cast<uint8_t>(p - 1));
      p = 1;
    }
    if (Session.KeyEnd) {
      DoorCursorRight(static_cast<uint8_t>(text.size() - p + 1));
      p = text.size() + 1;
    }
    if (key == 8 && p > 1) {
      DoorWriteRaw("\b");
      DoorWriteRaw(" ");
      DoorWriteRaw("\b");
      --p;
      text.erase(p - 1, 1);
      DoorSaveCursor();
      if (p != m) DoorWriteRaw(text.substr(p - 1) + " ");
      DoorRestoreCursor();
    } else if ((key >= 32 && key <= 126) || (key >= 128 && key <= 254)) {
      if (text.size() < m) {
        DoorWriteRaw(std::string(1, static_cast<char>(key)));
        text.insert(p - 1, 1, static_cast<char>(key));
        ++p;
        if (p <= text.size()) {  // went into the middle: redraw the rest
          DoorSaveCursor();
          DoorWriteRaw(text.substr(p - 1));
          DoorRestoreCursor();
        }
      }
    } else if (key == 25) {  // Ctrl-Y
      DoorCursorLeft(static_cast<uint8_t>(p - 1));
      paintBlanks();
      text.clear();
      p = 1;
    }
  }
  std::string result = key == Esc ? std::string(defaultText) : text;
  if (field) {
    DoorSetForeground(oldFg);
    DoorSetBackground(oldBg);
  }
  DoorNewLine();
  return result;
}
