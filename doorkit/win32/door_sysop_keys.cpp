// The sysop's Alt keys on the local keyboard: chat, hang up, kick, help.
#include "comm_routines.h"
#include "doorkit.h"

// HotKeyConsumed is cleared first and set again only by Alt-C and Alt-Z, before they act.
void DoorSysopKey(uint8_t scanCode) {
  Session.HotKeyConsumed = false;
  switch (scanCode) {
    case 46:  // Alt-C
      Session.HotKeyConsumed = true;
      if (Session.InChat) {
        // A chat is already running, so it is asked to end instead of starting another inside it.
        Session.ChatExitRequested = true;
      } else {
        DoorChat();
      }
      return;
    case 35:  // Alt-H
      if (Session.LocalMode) DoorHalt(0);
      CommSetDtr(false);
      DoorDelay(2000);
      if (CommCarrier()) {
        // Carrier outlasted the dropped DTR, so the modem gets its escape sequence, a pause, then
        // the hang-up command.
        DoorSendRemote("+++");
        DoorDelay(1000);
        DoorSendRemote("ATH0\r");
        DoorDelay(1000);
      }
      CommSetDtr(false);
      DoorHalt(0);
    case 44:  // Alt-Z
      Session.HotKeyConsumed = true;
      if (Session.HelpLineShown) {
        DoorStatusBar();
        Session.HelpLineShown = false;
      } else {
        DoorHelpLine();
      }
      return;
    case 37:  // Alt-K
      DoorWriteLn(Session.KickMessage);
      DoorHalt(69);
    default:
      return;
  }
}
