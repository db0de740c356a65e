// One request's surroundings, handed to the list page and the add request.
#pragma once

#include <optional>
#include <ostream>
#include <string>

#include "cgi_request.h"

namespace cgi {

inline constexpr std::string_view kVersionLine = "Global chalk - version 0.04";
inline constexpr std::string_view kConfigFileName = "cgichalk.cfg";

// Exit codes: every request ends with 0; only a read error inside an
// opened file ends it otherwise.
inline constexpr int kExitOk = 0;
inline constexpr int kExitReadError = 2;

struct CgiRun {
  std::string programDirectory;  // with a trailing '/'
  std::ostream* out = nullptr;   // the response
  std::ostream* err = nullptr;   // the server's error log
  std::string curlPath;          // empty when curl was not found
  std::string requestMethod;     // REQUEST_METHOD, empty when unset
  ContentLength contentLength;
  int inputFd = 0;               // the form body
};

}  // namespace cgi
