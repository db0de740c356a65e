#include "list_display.h"

#include <filesystem>
#include <fstream>

#include "app_state.h"
#include "doorkit.h"
#include "io_error.h"
#include "platform/cp437.h"
#include "screens.h"

std::string ListRow(const wall::OneLiner& entry) {
  return "|07" + entry.text + "[|15" + entry.alias + "|07] - |09" + entry.bbsName;
}

void ShowList() {
  std::ifstream in(Config.ListFile, std::ios::binary);
  std::error_code ignored;
  if (Config.ListFile.empty() || !in || std::filesystem::is_directory(Config.ListFile, ignored)) {
    DoorClrScr();
    DoorWriteLn("data file does not exist.");
    PressEnter();
    DoorHalt(0);
  }
  // Lines are read whole (a field with escaped characters is longer on its
  // line than on the screen), references decoded into the caller's code
  // page. Only the entries shown are read; the others are only counted.
  wall::ListReader reader(in, {wall::kListLineMax, Cp437FromUnicode});
  reader.SkipToLastEntries(kListShownMax);
  wall::OneLiner entry;
  while (reader.Next(entry)) DoorWriteLn(ListRow(entry));
  if (in.bad()) IoErrorHalt(IoProblem("read", Config.ListFile));
  in.close();
  DoorWriteLn(kRuleLine);
}
