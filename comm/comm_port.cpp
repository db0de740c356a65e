/*
 * Default behaviour for ports, built on the virtual calls that each kind supplies: waiting for the
 * send queue to empty, sending a string, and keeping the last error text under errorLock_.
 */
#include "comm_port.h"

#include <cstring>
#include <thread>

void CommPort::Drain(void (*idle)()) {
  int32_t inFree = 0, outFree = 0, inUsed = 0, outUsed = 0;
  GetBufferInfo(inFree, outFree, inUsed, outUsed);
  while (outUsed > 1 && Carrier()) {
    GetBufferInfo(inFree, outFree, inUsed, outUsed);
    if (idle) {
      idle();
      idle();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
}

void CommPort::SendString(std::string_view s) {
  if (s.size() > 255) s = s.substr(0, 255);
  int32_t written = 0;
  SendBuf(reinterpret_cast<const uint8_t*>(s.data()), static_cast<int32_t>(s.size()), written);
}

std::string CommPort::LastErrorText() const {
  std::lock_guard<std::mutex> hold(errorLock_);
  return ErrorText;
}

void CommPort::RecordError(std::string_view prefix, int code) {
  std::string text(prefix);
  text += std::to_string(code);
  text += " / ";
  text += std::strerror(code);
  // errorLock_ is not re-entrant and RecordText takes it, so the text is built without holding it.
  // On Linux, prefix "open: " and code 2 give "open: 2 / No such file or directory".
  RecordText(text);
}

void CommPort::RecordText(std::string_view text) {
  std::lock_guard<std::mutex> hold(errorLock_);
  ErrorText.assign(text.substr(0, 255));
}
