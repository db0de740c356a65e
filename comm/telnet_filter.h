// The telnet input filter: received bytes in, data bytes and option replies
// out. It keeps its state between receives, so a command split across two
// of them is handled whole.
//
// Only data reaches the door: IAC IAC gives one 255 data byte, and every
// command is consumed whole, whatever it is: the option byte of WILL, WONT,
// DO and DONT, and a sub-negotiation up to its IAC SE.
//
// Options are negotiated as RFC 854 and RFC 1143 ask, so that no exchange
// can loop. The door offers echo (1) and binary (0) as the port opens, and
// the filter starts with both on. A request that changes nothing gets no
// answer: DO for an option that is on, DONT or WONT for one that is off.
// DO echo or binary turns it back on with WILL; DONT turns it off with WONT.
// Any other DO is refused with WONT, any WILL with DONT, and each such
// refusal is sent once per option, so a peer that keeps asking cannot keep
// the door answering.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>

class TelnetFilter {
 public:
  static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
  static constexpr uint8_t kBinary = 0, kEcho = 1;

  TelnetFilter();

  // The data bytes of `in` go to out (which has room for `size` bytes; out
  // may be in itself). Each reply (3 bytes) is handed to
  // reply(context, bytes). Returns the number of data bytes written.
  using ReplyFn = void (*)(void* context, const uint8_t* bytes);
  size_t Run(const uint8_t* in, size_t size, uint8_t* out, ReplyFn reply, void* context);

  bool MidCommand() const { return state_ != State::Data; }

 private:
  enum class State : uint8_t { Data, Iac, Option, Sub, SubIac };

  void AfterIac(uint8_t b, uint8_t* out, size_t& n);
  void Negotiate(uint8_t verb, uint8_t option, ReplyFn reply, void* context);

  State state_ = State::Data;
  uint8_t verb_ = 0;
  std::bitset<256> on_;            // options the door has on
  std::bitset<256> refusedDo_;     // DO already answered with WONT
  std::bitset<256> refusedWill_;   // WILL already answered with DONT
};
