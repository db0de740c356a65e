// The local keyboard read from a terminal in raw mode.
#pragma once

#include <termios.h>

#include <deque>

#include "key_decoder.h"
#include "keyboard.h"

class TtyKeyboard : public Keyboard {
 public:
  // How long an ESC waits for the rest of a sequence before it counts as the
  // ESC key.
  static constexpr int EscDelayMs = 100;

  explicit TtyKeyboard(int fd) : fd_(fd) {}

  // Raw mode: no echo, no line editing, CR kept as CR; Ctrl-C still ends
  // the program through its signal.
  bool EnterRaw();
  // Back to the mode found at EnterRaw. Async-signal-safe.
  void LeaveRaw();

  bool KeyPressed() override;
  uint8_t ReadKey() override;
  std::string ReadLine(const std::function<void()>& ready) override;
  int WaitFd() override { return eof_ ? -1 : fd_; }
  int PendingTimeoutMs() override;

 private:
  void Drain();

  int fd_;
  bool raw_ = false;
  bool eof_ = false;
  termios saved_{};
  KeyDecoder decoder_;
  std::deque<uint8_t> keys_;
  uint64_t escSince_ = 0;
};

// Console line input from standard input when it is not a terminal.
class StdinLineKeyboard : public NoKeyboard {
 public:
  std::string ReadLine(const std::function<void()>& ready) override;
};

// Reads one line (up to LF or the end of input) from the descriptor, without
// its line end; at most 255 characters are kept. Erase characters (BS, DEL)
// that reached it unedited (typed ahead while the terminal was raw) still
// erase the character before them.
std::string ReadLineFromFd(int fd);
