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

namespace {

// Bytes already in memory as a stream for the list reader.
class TextBuffer : public std::streambuf {
 public:
  explicit TextBuffer(std::string& text) { setg(text.data(), text.data(), text.data() + text.size()); }
};

// Opens the list file, or ends the door when there is none.
void OpenList(std::ifstream& in, std::vector<char>& block) {
  in.rdbuf()->pubsetbuf(block.data(), static_cast<std::streamsize>(block.size()));  // before the open
  in.open(Config.ListFile, std::ios::binary);
  std::error_code ignored;
  if (Config.ListFile.empty() || !in || std::filesystem::is_directory(Config.ListFile, ignored)) {
    DoorClrScr();
    DoorWriteLn("data file does not exist.");
    PressEnter();
    DoorHalt(0);
  }
}

// The bytes of the shown entries, read at once, when the start-up check
// already knows where they start: it read this very file through. Only
// when the file is still the one it read: its name has the size and
// modification time the check saw, and the file opened here has that size
// too. A file not yet rewritten is read as its rewrite will have it.
bool ReadStartupTail(std::ifstream& in, const ListTail& tail, std::string& shown) {
  if (!tail.known || tail.keep != kListShownMax || tail.offset > tail.size) return false;
  std::error_code error;
  const auto written = std::filesystem::last_write_time(Config.ListFile, error);
  if (error || written != tail.written) return false;
  if (std::filesystem::file_size(Config.ListFile, error) != tail.size || error) return false;
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (!in.good() || size < 0 || static_cast<std::uintmax_t>(size) != tail.size) return false;
  shown.resize(static_cast<std::size_t>(tail.size - tail.offset));
  in.seekg(static_cast<std::streamoff>(tail.offset));
  in.read(shown.data(), static_cast<std::streamsize>(shown.size()));
  if (static_cast<std::size_t>(in.gcount()) != shown.size()) return false;
  if (tail.raw) shown = NormalisedText(shown);
  return true;
}

}  // namespace

void ShowList() {
  std::vector<char> block(kReadBlock);
  std::ifstream in;
  OpenList(in, block);
  // Lines are read whole (a field with escaped characters is longer on its
  // line than on the screen), references decoded into the caller's code
  // page. Only the entries shown are read; the others are only counted.
  const wall::ListReadOptions options{wall::kListLineMax, Cp437FromUnicode};
  wall::OneLiner entry;
  std::string row;
  const auto show = [&](wall::ListReader& reader) {
    while (reader.Next(entry)) {
      ListRowInto(entry, row);
      DoorWriteLn(row);
    }
  };
  std::string shown;
  if (ReadStartupTail(in, TakeStartupListTail(), shown)) {
    TextBuffer buffer(shown);
    std::istream text(&buffer);
    wall::ListReader reader(text, options);
    show(reader);
  } else {
    if (in.bad()) IoErrorHalt(IoProblem("read", Config.ListFile));
    // Read whole, the file must be in its rewritten form.
    if (ListRewriteDue()) {
      in.close();
      FinishListNormalise();
      in = std::ifstream();
      OpenList(in, block);
    }
    in.clear();
    in.seekg(0);
    wall::ListReader reader(in, options);
    reader.SkipToLastEntries(kListShownMax);
    show(reader);
    if (in.bad()) IoErrorHalt(IoProblem("read", Config.ListFile));
  }
  in.close();
  DoorWriteLn(kRuleLine);
}
