// A keyboard for tests: keys are typed by the test, ahead of time or (with a
// FakeClock) at a scheduled moment.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/keyboard.h"

class ScriptedKeyboard : public Keyboard {
 public:
  ScriptedKeyboard() { UseKeyboard(this); }
  ~ScriptedKeyboard() override { UseKeyboard(nullptr); }
  ScriptedKeyboard(const ScriptedKeyboard&) = delete;
  ScriptedKeyboard& operator=(const ScriptedKeyboard&) = delete;

  // Ordinary keys, one byte each.
  void Type(std::string_view keys) {
    for (char c : keys) keys_.push_back(static_cast<uint8_t>(c));
  }
  // An extended key: 0 and its scan code.
  void Press(uint8_t scanCode) {
    keys_.push_back(0);
    keys_.push_back(scanCode);
  }
  // A line for console line input.
  void TypeLine(std::string line) { lines_.push_back(std::move(line)); }
  size_t KeysLeft() const { return keys_.size(); }

  bool KeyPressed() override { return !keys_.empty(); }
  uint8_t ReadKey() override {
    if (keys_.empty()) return 0;
    const uint8_t k = keys_.front();
    keys_.pop_front();
    return k;
  }
  std::string ReadLine(const std::function<void()>& ready) override {
    if (ready) ready();
    if (lines_.empty()) return {};
    std::string line = lines_.front();
    lines_.pop_front();
    return line;
  }

 private:
  std::deque<uint8_t> keys_;
  std::deque<std::string> lines_;
};
