// Runs the curl command-line client without any command interpreter: the
// arguments go to it unchanged, and what must not show on a command line
// (the service password) reaches it as config on its standard input.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cgi {

// The first executable "curl" in the directories of pathList (a PATH value,
// may be null), else /usr/bin/curl if it is there; empty when none is found.
// Web servers often pass a short PATH or none at all.
std::string FindCurl(const char* pathList);

// A value as a double-quoted string of curl's config syntax.
std::string CurlConfigQuote(std::string_view value);

struct CurlRun {
  std::vector<std::string> args;  // after the program name
  std::string config;             // given on standard input; use with "-K" "-"
  int stdoutFd = -1;              // curl's standard output; -1 keeps ours
  // When set, curl's standard output is collected here instead: its first
  // kCaptureMax bytes and its last kCaptureTail (where a write-out is); what
  // lies between is read and dropped.
  std::string* captured = nullptr;
};

inline constexpr std::size_t kCaptureMax = 65536;
inline constexpr std::size_t kCaptureTail = 64;

// Starts curl with the arguments and waits for it to end, without a time
// limit of our own. Its exit status is not looked at. False, with error set,
// when curl could not be started.
bool RunCurl(const std::string& curlPath, const CurlRun& run, std::string* error);

}  // namespace cgi
