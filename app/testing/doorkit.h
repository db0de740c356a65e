// The fake kit's session record: only what the application reads. The
// operations are the shared ones of door_operations.h.
#pragma once

#include <cstdint>
#include <string>

struct DoorSession {
  std::string ConfigFileName;
  std::string ProgramName;
  std::string UserName;
  std::string BbsName;
  uint8_t Node = 1;
};

#include "door_operations.h"
