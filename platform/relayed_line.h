// A door's line relayed by the host to the caller's socket: a
// pseudo-terminal, whose slave side the door opens as its COM port, or a
// socket pair, whose other end the door takes as its door32.sys socket. On
// the way, the bytes may be converted (a character set), each direction by
// a converter of the host's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

class RelayedLine {
 public:
  // Appends the converted form of `size` bytes to `out`.
  using Converter = std::function<void(const uint8_t* data, std::size_t size, std::string& out)>;

  ~RelayedLine();
  // Makes a pseudo-terminal pair, raw from the start; false with `error`.
  bool Open(std::string& error);
  // A socket pair instead of a pseudo-terminal; false with `error`.
  bool OpenSocketPair(std::string& error);
  const std::string& DevicePath() const { return path_; }
  // The door's end of a socket pair.
  int DoorSocket() const { return slave_; }
  // What the door sends goes through toCaller, what the caller sends through
  // fromCaller. Before StartRelay.
  void Convert(Converter toCaller, Converter fromCaller);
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
  Converter toCaller_, fromCaller_;
};
