#include "comm_port.h"

#include <cstring>

void CommPort::Drain(void (*idle)()) {
  int32_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
  GetBufferInfo(inFree, outFree, inUsed, outUsed);
  while (outUsed > 1 && Carrier()) {
    GetBufferInfo(inFree, outFree, inUsed, outUsed);
    if (idle) {
      idle();
      idle();
    }
  }
}

void CommPort::SendString(std::string_view s) {
  if (s.size() > 255) s = s.substr(0, 255);
  int32_t written = 0;
  SendBuf(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size()), written);
}

void CommPort::RecordError(std::string_view prefix, int code) {
  std::string text(prefix);
  text += std::to_string(code);
  text += " / ";
  text += std::strerror(code);
  if (text.size() > 255) text.resize(255);
  ErrorText = std::move(text);
}
