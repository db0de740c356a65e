// The local keyboard as PC keys: ordinary characters as they are; cursor,
// Home, End, Delete, Page and function keys, and Alt letters, as a 0
// followed by their PC scan code.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // True when a key byte waits. Never blocks.
  virtual bool KeyPressed() = 0;
  // The next key byte; only called after KeyPressed said true (0 otherwise).
  virtual uint8_t ReadKey() = 0;
  // Console line input (the local login), without its line end. `ready`
  // runs once the keyboard is set for it, just before reading (the prompt is
  // shown then, so nothing typed after it is taken raw).
  virtual std::string ReadLine(const std::function<void()>& ready) = 0;
  // A descriptor that becomes readable when keys may arrive; -1 if none.
  virtual int WaitFd() { return -1; }
  // Milliseconds until a half-read key completes on its own (a lone ESC);
  // -1 when nothing is half read.
  virtual int PendingTimeoutMs() { return -1; }
};

// A keyboard with no keys: the program runs without a terminal.
class NoKeyboard : public Keyboard {
 public:
  bool KeyPressed() override { return false; }
  uint8_t ReadKey() override { return 0; }
  std::string ReadLine(const std::function<void()>& ready) override {
    if (ready) ready();
    return {};
  }
};

// The keyboard in use.
Keyboard& LocalKeyboard();
// Installs a keyboard (not owned); nullptr goes back to the terminal's (or none).
void UseKeyboard(Keyboard* keyboard);
// True when a test installed a keyboard of its own.
bool KeyboardReplaced();
// Used by the terminal set-up to install the terminal's keyboard.
void SetTerminalKeyboard(Keyboard* keyboard);
