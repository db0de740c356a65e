// The drop files chalkw reads, every layout over the same lines.
#include "kit_state.h"
#include "doorkit.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines = FuzzLines(FuzzText(data, size));
  for (const wall::DropFileFormat& format : wall::DropFileFormats()) {
    if (format.win32Type == 0) continue;
    DoorSession session{};
    DoorParseDropFile(format, lines, session);
  }
  DoorNumber(FuzzText(data, size));
  return 0;
}
