// The command file a door leaves behind for a post, read as data: the curl
// line the door writes (see app/post_command.cpp) taken apart into the
// request it stands for, so that it can be sent without any shell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace delivery {

struct PostRequest {
  std::string url;  // the service's add address, http:// or https://
  std::string user;
  std::string password;
  std::string body;  // the form body exactly as the door encoded it
};

// Reads "curl -u '<user>:<password>' -X POST -d \"<body>\" '<url>'" and a
// second line "exit" (LF or CR LF line ends). Words are quoted as the POSIX
// shell quotes them. Anything else -- another program, an option curl would
// take differently, a body that is not the three form fields, a cut-off file
// -- is refused with `error` saying why, never guessed at.
std::optional<PostRequest> ParsePostFile(std::string_view text, std::string* error);

// The words of one command line as the POSIX shell splits them, for the
// quoting forms a command file uses ('...', "...", backslash); nothing when
// the line uses anything the shell would expand or run.
std::optional<std::vector<std::string>> SplitShellWords(std::string_view line, std::string* error);

}  // namespace delivery
