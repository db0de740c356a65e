// What chalk reads at start-up: the kit's configuration lines, the command
// line and every drop file it reads, over the same lines.
#include "fuzz_input.h"
#include "setup_parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> lines = FuzzLines(FuzzText(data, size));
  {
    DoorSession session{};
    std::string bad;
    ParseKitConfig(lines, session, &bad);
  }
  {
    DoorSession session{};
    ParseCommandLine(lines, session);
    CallerOnStdio(lines);
  }
  for (const wall::DropFileFormat& format : wall::DropFileFormats()) {
    if (format.dos.setupName.empty()) continue;
    DoorSession session{};
    session.DropFile = &format;
    ParseDropFile(lines, session);
  }
  long value = 0;
  ReadWholeNumber(FuzzText(data, size), &value);
  return 0;
}
