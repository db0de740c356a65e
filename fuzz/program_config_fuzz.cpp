// The door's configuration file: the application's lines.
#include <sstream>

#include "fuzz_input.h"
#include "program_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in{std::string(FuzzText(data, size))};
  ProgramConfigLines lines = ParseProgramConfig(in);
  FUZZ_CHECK(lines.config.ListFile.size() <= 255);
  // The cast keeps the low eight bits of the input's length, so a 300-byte input passes 44.
  PostCommandPath(lines.config.PostCommandFile, static_cast<uint8_t>(size));
  return 0;
}
