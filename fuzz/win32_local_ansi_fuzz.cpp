// chalkw's local-screen ANSI writer: whatever is sent, the cursor stays on
// the screen.
#include "doorkit.h"
#include "fuzz_input.h"
#include "platform/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConsoleModel& console = LocalConsole();
  console.Reset();
  LocalAnsiReset();
  for (size_t i = 0; i < size; ++i) {
    LocalAnsiWrite(data[i]);
    FUZZ_CHECK(console.CursorColumn() >= 1 && console.CursorColumn() <= ConsoleModel::Columns);
    FUZZ_CHECK(console.CursorRow() >= 1 && console.CursorRow() <= ConsoleModel::Rows);
  }
  return 0;
}
