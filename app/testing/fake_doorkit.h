// A stand-in door kit for the application's unit tests: keys come from a
// script, output goes to a transcript and a cursor model, and DoorHalt
// throws DoorSessionEnd as the real kits do.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "doorkit.h"

// Thrown when the code under test waits for a key the script does not hold.
struct FakeKeysExhausted {};

struct FakeKit {
  std::deque<char> keys;          // DoorReadKey takes from the front
  std::deque<std::string> lines;  // DoorReadLine's answers
  int holds = 0;  // output holds not yet released
  int waitsWhileHeld = 0;  // delays and key polls that came with output held
  int pollsBeforeKey = 0;         // DoorKeyPressed says no this many times first
  std::string output;             // DoorWrite text as given, cursor moves as "\e[y;xH", clears as "\e[2J"
  std::string local;              // DoorLocalWrite text
  uint32_t delayed = 0;           // milliseconds of DoorDelay
  uint8_t x = 1, y = 1;           // cursor after the output, pipe codes taken out
  int polls = 0;
  int timeChecks = 0;             // DoorCheckTime calls
  int cursorSide = 0;             // what DoorCursorSide says
  bool carrierLost = false;       // what DoorCarrierLost says

  void Reset();
};

extern FakeKit Fake;
