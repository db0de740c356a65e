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
