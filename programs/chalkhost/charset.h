// The caller's character set on the host's side of a line: the door speaks
// code page 437, a UTF-8 telnet client wants UTF-8. Each direction is a
// converter with state, so a character or a telnet command split across
// reads is still converted whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CharsetConverter {
 public:
  enum class Direction {
    ToCaller,    // code page 437 from the door -> UTF-8
    FromCaller,  // UTF-8 from the caller -> code page 437
  };
  // With `telnet`, telnet commands (IAC ...) pass through untouched and only
  // the data between them is converted; a 255 data byte is IAC IAC.
  CharsetConverter(Direction direction, bool telnet) : direction_(direction), telnet_(telnet) {}

  // Appends the converted form of `data` to `out`.
  void Convert(const uint8_t* data, size_t size, std::string& out);

 private:
  void Data(uint8_t byte, std::string& out);
  void EmitDoorByte(uint8_t byte, std::string& out);
  void FlushPartial(std::string& out);

  enum class Telnet { Data, Iac, Option, Sub, SubIac };

  Direction direction_;
  bool telnet_;
  Telnet state_ = Telnet::Data;
  // A UTF-8 character from the caller, half read.
  std::string partial_;
  char32_t code_ = 0;
  int left_ = 0;
};
