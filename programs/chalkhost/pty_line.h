// The serial variant of the door host: the caller's socket relayed to a
// pseudo-terminal, whose slave side the door opens as its COM port. With a
// character set to convert, the socket variant relays too: through a socket
// pair whose other end the door takes as its door32.sys socket.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "charset.h"

class PtyLine {
 public:
  ~PtyLine();
  // Makes the pair; false with `error`.
  bool Open(std::string& error);
  // A socket pair instead of a pseudo-terminal; false with `error`.
  bool OpenSocketPair(std::string& error);
  const std::string& DevicePath() const { return path_; }
  // The door's end of a socket pair.
  int DoorSocket() const { return slave_; }
  // Code page 437 from the door goes to the caller as UTF-8, and the
  // caller's UTF-8 reaches the door as code page 437. `telnet`: the bytes
  // carry telnet commands, which pass untouched. Before StartRelay.
  void ConvertUtf8(bool telnet);
  // Relays between the socket and the line until Finish; when the caller
  // hangs up, the line hangs up too (the door sees its carrier go).
  void StartRelay(int socket);
  // After the door ended: what it left in the line goes to the caller, then
  // the relay stops.
  void Finish();

 private:
  void Relay();
  bool Pump(int from, int to);  // false at the end of `from`

  int master_ = -1;
  int slave_ = -1;  // held so the line stays up until the door opens it
  int socket_ = -1;
  int stop_ = -1;
  std::string path_;
  std::thread relay_;
  std::unique_ptr<CharsetConverter> toCaller_, fromCaller_;
};
