// The sysop's chat: both sides type on both screens, words wrap at the right edge.
#include <string>

#include "doorkit.h"
#include "kit_state.h"

// Ends on Escape or on ChatExitRequested, which DoorReadKey sets when Alt-C comes while InChat is
// set. That read returns 0, so the flag is tested before the key is echoed.
void DoorChat() {
  KeyState& k = Keys();
  DoorSetBackground(0);
  DoorNewLine();
  DoorWriteLn("|01[|09You are now in CHAT, ALT-C quits|01]");
  DoorSetForeground(9);

  std::string word;
  int wrapColumn = 0;
  bool lastRemote = false;
  do {
    const char key = DoorReadKey();
    if (key == 27 || k.ChatExitRequested) break;
    if (k.LastKeyRemote != lastRemote) {
      DoorSetForeground(k.LastKeyRemote ? 12 : 9);
      lastRemote = k.LastKeyRemote;
    }
    DoorWriteRaw(std::string(1, key));
    if (key == 8) {
      DoorWriteRaw(" \b");
      if (!word.empty()) word.pop_back();
    } else if (key == 13) {
      DoorWriteRaw("\n");
      wrapColumn = 0;
      word.clear();
    } else if (key == ' ') {
      wrapColumn = DoorWhereX();
      word.clear();
    } else {
      word += key;
    }
    // A word of up to 20 characters moves whole to the next line; with wrapColumn 0, no space
    // since Enter, the line just breaks.
    if (DoorWhereX() > 78 && !word.empty() && word.size() <= 20) {
      if (wrapColumn == 0) {
        DoorNewLine();
        word.clear();
      } else {
        while (DoorWhereX() > wrapColumn) DoorWriteRaw("\b \b");
        DoorNewLine();
        DoorWriteRaw(word);
      }
    }
  } while (!k.ChatExitRequested);
  // Left set, it would end the next chat at its first key.
  k.ChatExitRequested = false;
  if (!word.empty()) DoorNewLine();
  DoorWriteLn("|13Chat with ya later..");
  DoorSetForeground(Session.CurrentFg);
}
