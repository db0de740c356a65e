// The telnet input filter: received bytes in, data bytes and option replies
// out. It keeps its state between receives, so a command split across two
// of them is handled whole.
//
// IAC IAC gives one 255 data byte. IAC DO or DONT with an option gets the
// reply IAC WILL option for options 0 (binary) and 1 (echo) and IAC WONT
// option for any other. IAC with any other command drops both bytes; what
// follows (the option of a WILL, a sub-negotiation body) is read as data.
#pragma once

#include <cstddef>
#include <cstdint>

class TelnetFilter {
 public:
  static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251;

  // The data bytes of `in` go to out (which has room for `size` bytes);
  // each reply (3 bytes) is handed to reply(context, bytes). Returns the
  // number of data bytes written.
  using ReplyFn = void (*)(void* context, const uint8_t* bytes);
  size_t Run(const uint8_t* in, size_t size, uint8_t* out, ReplyFn reply, void* context);

  bool MidCommand() const { return state_ != State::Data; }

 private:
  enum class State : uint8_t { Data, Iac, Option };
  State state_ = State::Data;
};
