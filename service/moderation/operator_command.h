// The moderators' actions from the operator's shell, straight on the store
// and without the HTTP layer:
//   hide ID [--reason R]      restore ID [--reason R]
//   ban [--alias A] [--bbs B] --reason R       unban ID [--reason R]
//   bans                      log [--limit N]
// Names and reasons are taken as the terminal's UTF-8.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "store/wall_store.h"

namespace service::moderation {

// True when args (after the program's own options) start with one of the
// command words above.
bool IsOperatorCommand(const std::vector<std::string>& args);

// Exit code: 0 done, 1 refused by the store (an unknown id, the database
// unavailable), 2 a wrong command line. `who` goes into the log.
int RunOperatorCommand(const std::vector<std::string>& args, const WallStore& store, const std::string& who,
                       std::ostream& out, std::ostream& err);

}  // namespace service::moderation
