// Sysop chat: every key from either keyboard is shown on both screens, the
// sysop's in one colour and the caller's in another, until Alt-C again.
#include "doorkit.h"

void DoorChat() {
  Session.ChatExitRequested = false;
  Session.InChat = true;
  DoorNewLine();
  DoorWriteLn("|B0|08[|03c|11hat |03m|11ode |03i|11nitiated|08]");
  DoorNewLine();
  while (!Session.ChatExitRequested) {
    const char key = DoorReadKey();
    if (Session.LastKeyLocal) {
      DoorSetColors(Session.ChatSysopFg, Session.ChatSysopBg);
    } else {
      DoorSetColors(Session.ChatUserFg, Session.ChatUserBg);
    }
    DoorWriteRaw(std::string_view(&key, 1));
    if (key == 13) DoorWriteRaw("\n");
    if (key == 8) DoorWriteRaw(" \b");
  }
  DoorWriteLn("|08[|03c|11hat |03m|11ode |03t|11erminated|08]");
  DoorNewLine();
  Session.InChat = false;
}
