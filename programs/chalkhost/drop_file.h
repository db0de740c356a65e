// The drop files the door host writes for a caller.
#pragma once

#include <cstdint>
#include <string>

struct Caller {
  int commType = 2;       // 1 serial, 2 telnet socket
  int handle = -1;        // the descriptor the door inherits
  int32_t rate = 115200;  // connection rate
  std::string bbsSoftware = "chalkhost";
  int32_t userRecord = 1;
  std::string realName = "Guest Caller";
  std::string alias = "Guest";
  int32_t security = 10;
  int32_t minutesLeft = 60;
  int emulation = 1;  // ANSI
  int node = 1;
};

// The eleven lines of door32.sys, each ended by CR LF.
std::string Door32SysText(const Caller& caller);

// The 32 lines of DOOR.SYS for a caller on COM port 1 (the serial variant).
std::string DoorSysText(const Caller& caller);

// Writes `text` to `path` whole, mode 0644: a temporary name beside it,
// then renamed, so the door never reads half a file. False with `error` on
// failure.
bool WriteFileWhole(const std::string& path, const std::string& text, std::string& error);
