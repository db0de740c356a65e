// The serial variant of the door host: the caller's socket relayed to a
// pseudo-terminal, whose slave side the door opens as its COM port.
#pragma once

#include <atomic>
#include <string>
#include <thread>

class PtyLine {
 public:
  ~PtyLine();
  // Makes the pair; false with `error`.
  bool Open(std::string& error);
  const std::string& DevicePath() const { return path_; }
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
};
