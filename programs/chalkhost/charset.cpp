#include "charset.h"

#include "cp437.h"

namespace {

constexpr uint8_t Iac = 255, Sb = 250, Se = 240, Will = 251, Dont = 254;

// The code page 437 byte that shows `c`; 0 when there is none.
uint8_t Cp437Of(char32_t c) {
  if (c < 0x80) return static_cast<uint8_t>(c);
  for (int i = 128; i < 256; ++i) {
    if (Cp437Glyph(static_cast<uint8_t>(i)) == c) return static_cast<uint8_t>(i);
  }
  return 0;
}

}  // namespace

void CharsetConverter::Convert(const uint8_t* data, size_t size, std::string& out) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = data[i];
    if (!telnet_) {
      Data(b, out);
      continue;
    }
    switch (state_) {
      case Telnet::Data:
        if (b == Iac) {
          state_ = Telnet::Iac;
        } else {
          Data(b, out);
        }
        break;
      case Telnet::Iac:
        if (b == Iac) {  // a 255 data byte
          state_ = Telnet::Data;
          Data(b, out);
          break;
        }
        FlushPartial(out);  // a command ends a broken character
        out.push_back(static_cast<char>(Iac));
        out.push_back(static_cast<char>(b));
        state_ = b == Sb ? Telnet::Sub : b >= Will && b <= Dont ? Telnet::Option : Telnet::Data;
        break;
      case Telnet::Option:
        out.push_back(static_cast<char>(b));
        state_ = Telnet::Data;
        break;
      case Telnet::Sub:
        out.push_back(static_cast<char>(b));
        if (b == Iac) state_ = Telnet::SubIac;
        break;
      case Telnet::SubIac:
        out.push_back(static_cast<char>(b));
        state_ = b == Se ? Telnet::Data : Telnet::Sub;
        break;
    }
  }
}

void CharsetConverter::Data(uint8_t byte, std::string& out) {
  if (direction_ == Direction::ToCaller) {
    // Control codes and ASCII stay as they are (ANSI sequences among them).
    if (byte < 0x80) {
      out.push_back(static_cast<char>(byte));
    } else {
      AppendCp437AsUtf8(out, byte);
    }
    return;
  }
  if (left_ > 0) {
    if ((byte & 0xC0) == 0x80) {
      partial_.push_back(static_cast<char>(byte));
      code_ = (code_ << 6) | (byte & 0x3F);
      if (--left_ > 0) return;
      const size_t length = partial_.size();
      const char32_t least = length == 2 ? 0x80 : length == 3 ? 0x800 : 0x10000;
      if (code_ < least || code_ > 0x10FFFF || (code_ >= 0xD800 && code_ <= 0xDFFF)) {
        FlushPartial(out);  // not UTF-8 after all: the bytes as they are
        return;
      }
      partial_.clear();
      // A character code page 437 cannot show is dropped.
      if (const uint8_t ch = Cp437Of(code_)) EmitDoorByte(ch, out);
      return;
    }
    FlushPartial(out);
  }
  if (byte >= 0xC2 && byte < 0xF5) {
    left_ = byte < 0xE0 ? 1 : byte < 0xF0 ? 2 : 3;
    code_ = byte & (byte < 0xE0 ? 0x1F : byte < 0xF0 ? 0x0F : 0x07);
    partial_.assign(1, static_cast<char>(byte));
    return;
  }
  // ASCII, and bytes that start no UTF-8 character (a code page 437 client).
  EmitDoorByte(byte, out);
}

void CharsetConverter::EmitDoorByte(uint8_t byte, std::string& out) {
  out.push_back(static_cast<char>(byte));
  if (telnet_ && byte == Iac) out.push_back(static_cast<char>(Iac));
}

void CharsetConverter::FlushPartial(std::string& out) {
  for (char c : partial_) EmitDoorByte(static_cast<uint8_t>(c), out);
  partial_.clear();
  left_ = 0;
}
