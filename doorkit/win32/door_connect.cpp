// Connections the door makes itself or refuses: /C<address>:<port> for BBS
// software that gives the door an address to connect to instead of a
// handle, and a door32.sys that names no handle at all.
#include <cstdio>
#include <cstring>
#include <string>

#include "comm_routines.h"
#include "kit_state.h"
#include "doorkit.h"
#include "platform/socket.h"

namespace {

// Shown on the local console and on standard error, where a BBS's log
// catches it, then the door ends.
[[noreturn]] void ConnectFail(const std::string& message, int exitCode) {
  DoorLocalWrite("|07% |11" + message + "\r\n");
  std::fprintf(stderr, "%s\n", message.c_str());
  DoorAlarm();
  DoorHalt(exitCode);
}

// "127.0.0.1:5000", "localhost:5000" or "[::1]:5000".
bool SplitAddress(const std::string& text, std::string& host, uint16_t& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= text.size() || text.size() - colon > 6) return false;
  host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  uint32_t value = 0;
  for (size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  }
  if (value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

void DoorOpenConnection() {
  const std::string& address = Session.ConnectAddress;
  std::string host;
  uint16_t port = 0;
  if (!SplitAddress(address, host, port)) {
    ConnectFail("/C needs an address and a port, as /C127.0.0.1:5000; got \"" + address + "\"", 2);
  }
  // The door connects only to its own machine: an address from a command
  // line must never send the caller's session elsewhere.
  if (!SocketIsLoopbackAddress(host)) {
    ConnectFail("/C connects only to a loopback address (127.x.x.x, ::1 or localhost), not \"" + host + "\"", 2);
  }
  int error = 0;
  const int fd = SocketConnectLoopback(host, port, error);
  if (fd < 0) ConnectFail("unable to connect to " + address + ": " + std::strerror(error), 5);
  DoorCreatePort(Session.RawSocketSwitch ? 4 : 2);
  CommOpenHandle(fd);
}

void DoorRequireDoor32Handle() {
  // Some BBS software writes -1 when it means the door to connect (/C):
  // without /C there is nobody to talk to.
  if (Session.CommHandle < 0) {
    ConnectFail("door32.sys names no connection (handle " + std::to_string(Session.CommHandle) +
                    "); give the door /C<address>:<port>",
                5);
  }
}
