// A FOSSIL driver double for tests: records every call with the registers it
// was given and answers from a scripted line (driver present, carrier, input).
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "platform/fossil.h"

class RecordingFossil final : public FossilDriver {
 public:
  bool present = true;
  bool carrier = true;
  std::deque<char> input;      // what the caller will type
  std::string sent;            // what went out, in order
  std::vector<FossilRegs> calls;

  void Int14(FossilRegs& r) override {
    calls.push_back(r);
    switch (r.Ah()) {
      case FossilFn::Init:
        r.ax = present ? FossilSignature : 0;
        break;
      case FossilFn::SendChar:
        sent += static_cast<char>(r.Al());
        break;
      case FossilFn::Status:
        r.SetAh(static_cast<uint8_t>(input.empty() ? 0x60 : 0x61));
        r.SetAl(static_cast<uint8_t>(carrier ? 0x88 : 0x08));
        break;
      case FossilFn::ReceiveChar:
        if (input.empty()) {
          r.ax = 0x8000;
        } else {
          r.ax = static_cast<uint8_t>(input.front());
          input.pop_front();
        }
        break;
      case FossilFn::Dtr:
        if (r.Al() == 0) carrier = false;
        break;
      default: break;
    }
  }

  // The function numbers called, in order.
  std::vector<uint8_t> Functions() const {
    std::vector<uint8_t> f;
    for (const auto& c : calls) f.push_back(c.Ah());
    return f;
  }
};
