/*
 * Takes a one-liner from the caller, shows a preview and, once it is confirmed, writes the command
 * file and ends the door. Declining returns before the path is even built, so no file is written
 * without a Yes.
 */
#include "posting.h"

#include <cstdio>

#include "app_state.h"
#include "doorkit.h"
#include "interface_helpers.h"
#include "kit_traits.h"
#include "oneliner_text.h"
#include "post_command.h"
#include "screens.h"

std::string PostAlias(std::string_view userName) { return std::string(userName.substr(0, 15)); }

namespace {

[[noreturn]] void PostNotSaved(const std::string& reason) {
  // The reason first: a caller who hangs up at the prompt ends the door there.
  std::fprintf(stderr, "Chalk Wall: the one-liner could not be saved: %s\n", reason.c_str());
  std::fflush(stderr);
  DoorWriteLn("");
  DoorWriteLn("|12Sorry, your one-liner could not be saved. Please tell the sysop.");
  PressEnter();
  DoorHalt(kPostNotSavedExitCode);
}

}  // namespace

void AddOneLiner() {
  if (NoAddMode) {
    DoorClrScr();
    DoorWriteLn("|11Please login to the BBS to post.");
    PressEnter();
    DoorHalt(0);
  }
  DoorClrScr();
  DoorWrite("|14Say what? ");
  const std::string text = DoorReadLine("", static_cast<uint8_t>(KitTraits::PostTextMax), true);
  if (wall::ShowsNothing(text)) {
    DoorWriteLn("");
    DoorWriteLn("|12There is nothing to add: the one-liner is empty.");
    PressEnter();
    return;
  }
  // Cut once and used for both the preview and the command, so the caller confirms the very name
  // that is sent.
  const std::string alias = PostAlias(Session.UserName);
  DoorWriteLn("");
  DoorWriteLn("|07" + text + " [|15" + alias + "|07] - |11" + Session.BbsName);
  if (!YesNoSelect("Add this?", "|18|12 Yes |16 |01no", "|16|01 yes |17 |12No |16")) return;
  const std::string path = PostCommandPath(Config.PostCommandFile, Session.Node);
  // An error text leads to DoorHalt inside PostNotSaved, so the exit with 0 below is reached only
  // after the write has succeeded.
  if (auto error = WritePostCommandFile(path, PostCommandText(PostCommandLine(Config, text, alias)))) {
    PostNotSaved(*error);
  }
  DoorHalt(0);
}
