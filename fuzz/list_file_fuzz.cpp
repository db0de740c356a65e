// The list file as the door and the web page read it, from any source.
#include <sstream>

#include "fuzz_input.h"
#include "list_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in{std::string(FuzzText(data, size))};
  wall::ListReader reader(in);
  reader.SkipPreamble();
  wall::OneLiner entry;
  size_t entries = 0;
  while (reader.Next(entry)) {
    for (const std::string* field : {&entry.text, &entry.alias, &entry.bbsName}) {
      for (char c : *field) FUZZ_CHECK(static_cast<unsigned char>(c) >= 32 && c != 127);
    }
    FUZZ_CHECK(++entries <= size / 2 + 1);
  }
  return 0;
}
