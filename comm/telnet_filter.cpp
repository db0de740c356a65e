#include "telnet_filter.h"

size_t TelnetFilter::Run(const uint8_t* in, size_t size, uint8_t* out, ReplyFn reply, void* context) {
  size_t n = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = in[i];
    switch (state_) {
      case State::Data:
        if (b == kIac) {
          state_ = State::Iac;
        } else {
          out[n++] = b;
        }
        break;
      case State::Iac:
        if (b == kIac) {
          out[n++] = kIac;
          state_ = State::Data;
        } else if (b == kDo || b == kDont) {
          state_ = State::Option;
        } else {
          state_ = State::Data;
        }
        break;
      case State::Option: {
        const uint8_t answer[3] = {kIac, static_cast<uint8_t>(b <= 1 ? kWill : kWont), b};
        reply(context, answer);
        state_ = State::Data;
        break;
      }
    }
  }
  return n;
}
