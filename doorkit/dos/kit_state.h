// State the DOS kit's files share beyond the session record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/key_stream.h"

class LocalAnsi;

// The local screen's ANSI interpreter, alive for the whole run.
LocalAnsi& LocalAnsiWriter();

// The local text colour, as the console's attribute: foreground 0-15 and
// background 0-7 (the blink bit is kept).
void SetLocalForeground(uint8_t colour);
void SetLocalBackground(uint8_t colour);

// The ANSI digit of a PC colour (of c - 8 for the bright ones).
char AnsiDigit(uint8_t colour);

// Key input and chat state (door_input.cpp).
struct KeyState {
  bool LastKeyRemote = false;
  int PendingKey = -1;  // scan code of an extended key, or -1
  KeyStream CallerKeys{KeyDecoder::Source::Caller};  // the caller's keys, decoded
  bool InChat = false;
  bool ChatExitRequested = false;
  bool TimeUpCheck = false;
  bool StatusRedraw = true;
  int PassCounter = 0;
  uint64_t LastPeriodicMs = 0;
  uint32_t ActivitySeconds = 0;  // seconds of the day when the activity clock started
};
KeyState& Keys();
void RestartActivityClock();
// The idleness check and the time-up check; each may end the door.
void CheckIdle();
void CheckTimeUp();

// The command-line parameters, without the program name (set by DoorMain).
std::vector<std::string>& KitParams();
// Also writes a line of the local console to standard error when the
// console shows nowhere (no terminal, or the caller on standard output).
void AlsoToStderr(const std::string& text);

// The time field of the status bar: seven characters for 0-999, else nothing.
std::string TimeLeftField(int32_t minutes);
