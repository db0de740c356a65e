#include "list_display.h"

#include <filesystem>
#include <fstream>
#include <vector>

#include "app_state.h"
#include "doorkit.h"
#include "io_error.h"
#include "list_normalise.h"
#include "platform/cp437.h"
#include "screens.h"

namespace {
// ListRow into a string kept from row to row.
void ListRowInto(const wall::OneLiner& entry, std::string& row) {
  row.assign("|07").append(entry.text).append("[|15").append(entry.alias).append("|07] - |09").append(entry.bbsName);
}

// The list is read in blocks of this size, not the stream's default 8 KiB.
constexpr std::size_t kReadBlock = 64 * 1024;
}  // namespace

std::string ListRow(const wall::OneLiner& entry) {
  std::string row;
  ListRowInto(entry, row);
  return row;
}

void ShowList() {
  std::vector<char> block(kReadBlock);
  std::ifstream in;
  in.rdbuf()->pubsetbuf(block.data(), static_cast<std::streamsize>(block.size()));  // before the open
  in.open(Config.ListFile, std::ios::binary);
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
  // The start-up check may already know where the shown entries start: it
  // read this very file through. Only when the file is still the one it
  // read: its name has the size and modification time the check saw, and
  // the file opened here has that size too.
  const ListTail tail = TakeStartupListTail();
  const auto unchanged = [&] {
    std::error_code error;
    const auto written = std::filesystem::last_write_time(Config.ListFile, error);
    if (error || written != tail.written) return false;
    if (std::filesystem::file_size(Config.ListFile, error) != tail.size || error) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0);
    return in.good() && size >= 0 && static_cast<std::uintmax_t>(size) == tail.size;
  };
  if (tail.known && tail.keep == kListShownMax && unchanged()) {
    in.seekg(static_cast<std::streamoff>(tail.offset));
  } else {
    reader.SkipToLastEntries(kListShownMax);
  }
  wall::OneLiner entry;
  std::string row;
  while (reader.Next(entry)) {
    ListRowInto(entry, row);
    DoorWriteLn(row);
  }
  if (in.bad()) IoErrorHalt(IoProblem("read", Config.ListFile));
  in.close();
  DoorWriteLn(kRuleLine);
}
