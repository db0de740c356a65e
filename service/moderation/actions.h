// What moderators can do to the wall, apart from how they ask: hide and
// bring back entries, ban and unban aliases and BBSes, read the log of all of
// it. The same calls serve the HTTP routes and the operator's shell commands.
// Every action is logged by the store with who did it and why.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "store/wall_store.h"

namespace service::moderation {

struct ActionReply {
  int status = 200;
  std::string contentType = "text/plain";
  std::string body;
};

// "hide" or "restore": 204, 404 for an id never stored, 503.
ActionReply HideEntry(const WallStore& store, long long id, const std::string& by, const std::string& reason);
ActionReply RestoreEntry(const WallStore& store, long long id, const std::string& by, const std::string& reason);

struct BanRequest {
  std::optional<std::string> alias;    // in the callers' code page, as posts are
  std::optional<std::string> bbsName;
  std::string reason;
};
// A JSON body {"alias": ..., "bbsname": ..., "reason": ...} (UTF-8, as JSON
// is; names are matched against posts in their code page). False, with a
// reason for the client, for anything else.
bool ParseBanRequest(std::string_view json, BanRequest& request, std::string* error);
// 201 with {"id": N}; 400 for a ban naming neither alias nor BBS; 503.
ActionReply CreateBan(const WallStore& store, const BanRequest& request, const std::string& by);
// 204, 404 for an unknown ban, 503.
ActionReply RemoveBan(const WallStore& store, long long id, const std::string& by, const std::string& reason);

// 200 with {"bans": [...]} or {"actions": [...]} (newest first), text as UTF-8.
ActionReply ListBans(const WallStore& store);
ActionReply ReadLog(const WallStore& store, int limit);

// An id from a path or a command line: a whole number from 1 on.
std::optional<long long> ParseId(std::string_view text);

// Code page 437 bytes as UTF-8 text and back (characters outside the code
// page become '?').
std::string Cp437ToUtf8(std::string_view bytes);
std::string Utf8ToCp437(std::string_view text);

}  // namespace service::moderation
