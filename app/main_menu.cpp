/*
 * Takes a caller through a session: command-line switches, start-up and configuration, then a menu
 * loop that redraws header and list and acts on one key a pass. MenuChoice carries the loop's
 * state, with Enter stored as Q. StartListNormalise runs before the menu, and a rewrite it leaves
 * due is made during the key wait or, failing that, on the way out.
 */
#include "main_menu.h"

#include <cctype>

#include "app_state.h"
#include "doorkit.h"
#include "interface_helpers.h"
#include "kit_traits.h"
#include "list_display.h"
#include "list_normalise.h"
#include "posting.h"
#include "screens.h"

namespace {

void ShowHelp() {
  DoorLocalClrScr();
  const std::string_view lines[] = {
      "           Chalk Wall Version 0.06",
      "           -----------------------------",
      "",
      "/?   - This screen ",
      KitTraits::HelpLine5,
      KitTraits::HelpLine6,
      "/L   - Local Mode ",
      "/Nx  - x is the node number, ex. chalkw.exe /N1 ",
  };
  for (std::string_view line : lines) {
    std::string text(line);
    text += "\r\n";
    DoorLocalWrite(text);
  }
  for (std::string_view line : KitTraits::HelpExtraLines) {
    std::string text(line);
    text += "\r\n";
    DoorLocalWrite(text);
  }
}

bool IsMenuKey(char key) { return key == '\r' || key == 'A' || key == 'Q' || key == 'W'; }

}  // namespace

std::string_view MenuLine() { return NoAddMode ? KitTraits::MenuLineNoAdd : KitTraits::MenuLine; }

void MainMenu() {
  MenuChoice = 0;
  while (MenuChoice != 'Q') {
    DoorClrScr();
    DrawHeader();
    DoorWriteLn(kRuleLine);
    ShowList();
    DoorGotoXY(1, 23);
    DoorWrite(CentreText(MenuLine()));
    // The cast to unsigned char matters because toupper is undefined for negative char values. A
    // key outside the menu waits again without a redraw.
    char key;
    // The list's rewrite, if due, is made while the caller reads the menu.
    do key = static_cast<char>(std::toupper(static_cast<unsigned char>(SpinnerKey(kSpinnerDelay, FinishListNormalise))));
    while (!IsMenuKey(key));
    MenuChoice = key;
    if (key == 'A') {
      AddOneLiner();
    } else if (key == 'W') {
      AboutScreen();
      WaitBar();
    } else if (key == '\r') {
      MenuChoice = 'Q';
    }
    AboutScreen();
    // With the wait bar off the menu ends after one pass, whichever key was pressed.
    if (!WaitBarEnabled) break;
    WaitBar();
  }
}

void ChalkApp(const std::vector<std::string>& params) {
  NoAddMode = false;
  if (!params.empty() && (params[0] == "/?" || params[0] == "?")) {
    ShowHelp();
    DoorHalt(1);
  }
  // Only the first parameter is compared, and case counts: /noadd leaves the mode off.
  if (!params.empty() && params[0] == "/NOADD") NoAddMode = true;
  Session.ProgramName = "Chalk Wall";
  Session.ConfigFileName = std::string(KitTraits::ConfigFileName);
  DoorStartup();
  DoorSetForeground(7);
  ReadProgramConfig();
  if (Session.UserName.find("LOCAL:") != std::string::npos) Session.UserName.erase(0, 6);
  StartListNormalise(Config.ListFile);
  // The menu clears the screen itself first. A rewrite of the list still due
  // when the door ends early (a hang-up before the menu's first wait) is
  // made on the way out.
  try {
    MainMenu();
  } catch (...) {
    // The quiet form discards a rewrite error, so the exception already under way is the one
    // passed on.
    FinishListNormaliseQuietly();
    throw;
  }
  FinishListNormalise();
}
