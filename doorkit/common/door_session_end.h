// The end of a door session, the same in both kits: DoorHalt throws a
// DoorSessionEnd carrying the exit code, the stack unwinds to the kit's
// DoorMain (or to a test), and DoorMain runs the kit's exit procedure and
// returns the code for main() to give back.
#pragma once

#include <functional>

struct DoorSessionEnd {
  int exitCode;
};

// Runs `body`; gives the exit code it ended the session with, or -1 when it
// returned normally.
inline int RunUntilSessionEnd(const std::function<void()>& body) {
  try {
    body();
  } catch (const DoorSessionEnd& end) {
    return end.exitCode;
  }
  return -1;
}

// The first exception a process throws sets the unwinder up and maps the
// pages of its tables (20-25 us in a door). A hang-up ends the session by
// one, while the BBS waits for the door to be gone; so the kits throw and
// catch one the first time they wait for the caller instead. Every later
// call is a test of a flag.
[[noreturn, gnu::noinline]] inline void ThrowSessionEndForPractice() { throw DoorSessionEnd{0}; }
inline void PrepareSessionEnd() {
  static bool prepared = false;
  if (prepared) return;
  prepared = true;
  try {
    ThrowSessionEndForPractice();
  } catch (const DoorSessionEnd&) {
  }
}
