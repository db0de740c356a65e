#include "posting.h"

#include "app_state.h"
#include "doorkit.h"
#include "interface_helpers.h"
#include "io_error.h"
#include "kit_traits.h"
#include "post_command.h"
#include "screens.h"

std::string PostAlias(std::string_view userName) { return std::string(userName.substr(0, 15)); }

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
  const std::string alias = PostAlias(Session.UserName);
  DoorWriteLn("");
  DoorWriteLn("|07" + text + " [|15" + alias + "|07] - |11" + Session.BbsName);
  if (!YesNoSelect("Add this?", "|18|12 Yes |16 |01no", "|16|01 yes |17 |12No |16")) return;
  const std::string path = PostCommandPath(Config.PostCommandFile, Session.Node);
  if (auto error = WritePostCommandFile(path, PostCommandText(PostCommandLine(Config, text, alias)))) {
    IoErrorHalt(*error);
  }
  DoorHalt(0);
}
