/*
 * Plays the door kit for the tests from two global records. Reads take keys and lines from the
 * front of scripted queues, while remote output is appended to a transcript and moves a modelled
 * cursor. Ending the door throws, which unwinds the code under test; a script that has run out
 * throws a different type, so the two cannot be confused.
 */
#include "fake_doorkit.h"

#include "oneliner_text.h"

DoorSession Session;
FakeKit Fake;

// Session goes back to its defaults too, so a test sets its user, node and names after this call.
void FakeKit::Reset() {
  Fake = FakeKit{};
  Session = DoorSession{};
}

namespace {

// The cursor does not wrap at column 80, and an LF leaves the column as it is.
void Track(char c) {
  switch (c) {
    case '\r': Fake.x = 1; break;
    case '\n': ++Fake.y; break;
    case '\b': if (Fake.x > 1) --Fake.x; break;
    default: ++Fake.x;
  }
}

}  // namespace

int DoorMain(int, char**, void (*app)(const std::vector<std::string>&)) {
  const int code = RunUntilSessionEnd([&] { app({}); });
  return code < 0 ? 0 : code;
}

void DoorHalt(int exitCode) { throw DoorSessionEnd{exitCode}; }
void DoorStartup() {}

void DoorWrite(std::string_view text) {
  Fake.output.append(text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (wall::PipeColourAt(text.substr(i)).has_value()) {
      i += wall::kPipeCodeLength - 1;
    } else {
      Track(text[i]);
    }
  }
}
void DoorWriteLn(std::string_view text) {
  DoorWrite(text);
  DoorNewLine();
}
void DoorWriteRaw(std::string_view text) {
  Fake.output.append(text);
  for (char c : text) Track(c);
}
void DoorNewLine() { DoorWriteRaw("\r\n"); }
void DoorGotoXY(uint8_t x, uint8_t y) {
  Fake.output += "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H";
  Fake.x = x;
  Fake.y = y;
}
void DoorClrScr() {
  Fake.output += "\x1b[2J";
  Fake.x = Fake.y = 1;
}
void DoorSetForeground(uint8_t) {}
void DoorSetBackground(uint8_t) {}
void DoorSetColors(uint8_t, uint8_t) {}
uint8_t DoorWhereX() { return Fake.x; }
uint8_t DoorWhereY() { return Fake.y; }
void DoorDelay(uint32_t milliseconds) {
  Fake.delayed += milliseconds;
  if (Fake.holds != 0) ++Fake.waitsWhileHeld;
}
void DoorHoldOutput(bool hold) { Fake.holds += hold ? 1 : -1; }

bool DoorKeyPressed() {
  if (Fake.holds != 0) ++Fake.waitsWhileHeld;
  // Stops a loop that keeps polling without ever taking a key, which could otherwise run for ever
  // while the script still holds one.
  if (++Fake.polls > 100000) throw FakeKeysExhausted{};
  if (Fake.pollsBeforeKey > 0) {
    --Fake.pollsBeforeKey;
    return false;
  }
  if (Fake.keys.empty()) throw FakeKeysExhausted{};
  return true;
}
bool DoorWaitForKey(uint32_t milliseconds) {
  // With output held this adds two to waitsWhileHeld, one for the delay and one for the poll.
  DoorDelay(milliseconds);
  return DoorKeyPressed();
}
int DoorCursorSide() { return Fake.cursorSide; }
char DoorReadKey() {
  if (Fake.keys.empty()) throw FakeKeysExhausted{};
  char key = Fake.keys.front();
  Fake.keys.pop_front();
  return key;
}
std::string DoorReadLine(std::string_view, uint8_t, bool) {
  if (Fake.lines.empty()) throw FakeKeysExhausted{};
  std::string line = Fake.lines.front();
  Fake.lines.pop_front();
  return line;
}

void DoorCheckTime() { ++Fake.timeChecks; }
bool DoorCarrierLost() { return Fake.carrierLost; }
void DoorCarrierDropped() { DoorHalt(10); }

void DoorLocalWrite(std::string_view text) { Fake.local.append(text); }
void DoorLocalClrScr() { Fake.local += "\x1b[2J"; }
