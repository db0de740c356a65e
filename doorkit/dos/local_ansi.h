// The local screen's ANSI interpreter: what the door sends the caller as raw
// ANSI is shown on the console model too. Fed one byte at a time; its state
// (escape, bracket, parameters, saved cursor, colours) survives between calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/console.h"

class LocalAnsi {
 public:
  // `report` receives the answer to a cursor position request ("n").
  LocalAnsi(ConsoleModel& console, std::function<void(const std::string&)> report)
      : console_(console), report_(std::move(report)) {}

  void Put(uint8_t ch);
  // The same as Put for each byte in turn, with runs of plain text handed to
  // the console whole.
  void Write(std::string_view text);
  // Back to the plain state with the given colours (program start: 15 on 0).
  void Reset(uint8_t fg, uint8_t bg);

  uint8_t Foreground() const { return fg_; }
  uint8_t Background() const { return bg_; }

 private:
  enum class State { Plain, Escape, Bracket };
  // The parameter text never grows past this; a longer run is dropped.
  static constexpr size_t MaxParams = 32;

  void Plain(uint8_t ch);
  void Escape(uint8_t ch);
  void Command(char final);
  void Colours(const std::string& params);
  void ApplyColour();
  void Move(int dx, int dy);
  void ClearRows(int fromRow, int toRow);

  ConsoleModel& console_;
  std::function<void(const std::string&)> report_;
  State state_ = State::Plain;
  std::string params_;
  bool overflow_ = false;
  int savedX_ = 1, savedY_ = 1;
  uint8_t savedAttr_ = 15;
  uint8_t fg_ = 15, bg_ = 0;
  bool bold_ = false;
};
