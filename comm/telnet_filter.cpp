/*
 * Turns received bytes into data one at a time with a five-state machine. Run stores data and
 * tracks the state, AfterIac chooses what follows a 255, and Negotiate answers once the option
 * byte arrives. The state, pending verb and option bits persist between calls, so each connection
 * needs its own filter, fed in order.
 */
#include "telnet_filter.h"

TelnetFilter::TelnetFilter() {
  on_.set(kBinary);
  on_.set(kEcho);
}

void TelnetFilter::Negotiate(uint8_t verb, uint8_t option, ReplyFn reply, void* context) {
  auto send = [&](uint8_t answer) {
    const uint8_t bytes[3] = {kIac, answer, option};
    reply(context, bytes);
  };
  const bool offered = option == kBinary || option == kEcho;
  switch (verb) {
    case kDo:
      if (on_.test(option)) return;
      if (offered) {
        on_.set(option);
        send(kWill);
      } else if (!refusedDo_.test(option)) {
        refusedDo_.set(option);
        send(kWont);
      }
      return;
    case kDont:
      if (!on_.test(option)) return;
      on_.reset(option);
      send(kWont);
      return;
    case kWill:
      if (refusedWill_.test(option)) return;
      refusedWill_.set(option);
      send(kDont);
      return;
    default:  // WONT: the door never asked the peer for anything
      return;
  }
}

void TelnetFilter::AfterIac(uint8_t b, uint8_t* out, size_t& n) {
  if (b == kIac) {
    out[n++] = kIac;
    state_ = State::Data;
  } else if (b >= kWill) {
    verb_ = b;
    state_ = State::Option;
  } else if (b == kSb) {
    state_ = State::Sub;
  } else {
    state_ = State::Data;  // a two-byte command (NOP, AYT, GA, ...) or a stray one
  }
}

size_t TelnetFilter::Run(const uint8_t* in, size_t size, uint8_t* out, ReplyFn reply, void* context) {
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = in[i];
    switch (state_) {
      case State::Data:
        if (b == kIac) {
          state_ = State::Iac;
        } else {
          // Each input byte stores at most one output byte, so n never passes i and filtering in
          // place overwrites nothing unread.
          out[n++] = b;
        }
        break;
      case State::Iac:
        AfterIac(b, out, n);
        break;
      case State::Option:
        Negotiate(verb_, b, reply, context);
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == kIac) state_ = State::SubIac;
        break;
      case State::SubIac:
        if (b == kSe) {
          state_ = State::Data;
        } else if (b == kIac) {
          state_ = State::Sub;  // a doubled 255 inside the sub-negotiation
        } else {
          // In 255 250 24 'X' 255 253 'e', the 253 arrives here and becomes the verb, and 'e' is
          // then its option, not data.
          AfterIac(b, out, n);  // an unended sub-negotiation: this IAC starts a command
        }
        break;
    }
  }
  return n;
}
