// The status bar on the last row of the local console, and the help line
// that Alt-Z shows in its place. Written straight into the cells: nothing of
// it reaches the caller, and the cursor and colours stay as they were.
#include <string>

#include "doorkit.h"
#include "platform/console.h"

namespace {

uint8_t On(uint8_t fg) { return static_cast<uint8_t>(fg | (Session.StatusBg << 4)); }

void Put(int column, std::string_view text, uint8_t fg) { LocalConsole().WriteCells(column, 25, text, On(fg)); }

// Every bar starts a three-character code.
int VisibleLength(std::string_view text) {
  int length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '|') {
      i += 2;
    } else {
      ++length;
    }
  }
  return length;
}

}  // namespace

void DoorStatusBar() {
  ConsoleModel& console = LocalConsole();
  console.SetCursorVisible(false);
  const uint8_t x = console.WhereX();
  const uint8_t y = console.WhereY();
  const uint8_t attr = console.Attr();
  const int lastColumn = console.Window().right - console.Window().left;  // zero-based
  const int lead = lastColumn / 2 - VisibleLength(Session.ProgramName) / 2 - 1;

  Put(1, std::string(80, ' '), Session.StatusTextFg);
  Put(1, std::string(lead > 0 ? static_cast<size_t>(lead) : 0, ' ') + Session.ProgramName, Session.StatusTextFg);
  Put(1, " [    ]", Session.StatusFrameFg);
  Put(3, "u", Session.StatusHighlightFg);
  Put(4, "ser", Session.StatusTextFg);
  Put(9, Session.UserName, Session.StatusHighlightFg);
  Put(53, "[    ]      \xB3 ", Session.StatusFrameFg);
  Put(54, "t", Session.StatusHighlightFg);
  Put(55, "ime", Session.StatusTextFg);
  Put(60, std::to_string(DoorTimeLeft()), Session.StatusHighlightFg);
  Put(67, "a", Session.StatusHighlightFg);
  Put(68, "lt", Session.StatusTextFg);
  Put(70, "-", Session.StatusFrameFg);
  Put(71, "z ", Session.StatusHighlightFg);
  Put(73, "/", Session.StatusFrameFg);
  Put(75, "h", Session.StatusHighlightFg);
  Put(76, "elp  ", Session.StatusTextFg);

  console.SetWindow(ConsoleWindow{1, 1, 80, 24});
  console.SetAttr(attr);
  console.GotoXY(x, y);
  console.SetCursorVisible(true);
}

void DoorHelpLine() {
  if (!Session.StatusBarEnabled) return;
  Session.HelpLineShown = true;
  std::string line = "  alt-c / chat  \xB3  alt-h / hangup  \xB3  alt-k / kick  \xB3  alt-z / return ";
  line.resize(79, ' ');
  Put(1, line, Session.StatusTextFg);
}
