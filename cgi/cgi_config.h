// cgichalk.cfg: plain lines read by position, each kept to its first 255
// characters; a missing line reads as empty.
#pragma once

#include <istream>
#include <string>

namespace cgi {

struct CgiConfig {
  std::string listFileName;     // 1: the list file, relative to the program's directory
  std::string siteAddress;      // 2: the site's base address, without a trailing slash
  std::string bodyHeadLine;     // 3: one line of HTML right after <BODY>
  std::string serviceUser;      // 4
  std::string servicePassword;  // 5: shown on no page and on no command line
  std::string serviceBbsName;   // 6: sent with every addition
  std::string serviceAddress;   // 7: the wall service's base address; empty means the default
};

enum class ConfigStatus { kOk, kMissing, kReadError };

// Takes the lines from an opened configuration; false when reading fails.
bool ParseCgiConfig(std::istream& in, CgiConfig& config);

// kMissing when the file cannot be opened; kReadError (with error set) when
// reading an opened file fails.
ConfigStatus ReadCgiConfig(const std::string& path, CgiConfig& config, std::string* error);

}  // namespace cgi
