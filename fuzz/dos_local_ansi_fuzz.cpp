// chalk's local-screen ANSI writer: whatever is sent, the cursor stays on
// the screen.
#include "fuzz_input.h"
#include "local_ansi.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConsoleModel console;
  console.Reset();
  size_t reported = 0;
  LocalAnsi ansi(console, [&](const std::string& answer) { reported += answer.size(); });
  ansi.Reset(15, 0);
  for (size_t i = 0; i < size; ++i) {
    ansi.Put(data[i]);
    FUZZ_CHECK(console.CursorColumn() >= 1 && console.CursorColumn() <= ConsoleModel::Columns);
    FUZZ_CHECK(console.CursorRow() >= 1 && console.CursorRow() <= ConsoleModel::Rows);
  }
  return 0;
}
