/*
 * Finds curl, quotes values for its config and runs it. An empty path stands for "not found" all
 * the way through: FindCurl returns it and RunCurl refuses it before building a process. The
 * config text goes in on standard input, apart from the arguments.
 */
#include "curl_run.h"

#include "platform/files.h"
#include "process.h"
#include "process_capture.h"

namespace cgi {

std::string FindCurl(const char* pathList) {
  std::string_view dirs = pathList ? pathList : "";
  while (!dirs.empty()) {
    auto colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    // For the last entry colon is npos, and npos + 1 wraps to 0; without this choice dirs would
    // stay whole and the loop would not end.
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // An empty entry would mean the current directory, which under a web
    // server is no place to pick a program from.
    if (dir.empty()) continue;
    std::string candidate = std::string(dir) + "/curl";
    if (IsExecutableFile(candidate)) return candidate;
  }
  if (IsExecutableFile("/usr/bin/curl")) return "/usr/bin/curl";
  return {};
}

std::string CurlConfigQuote(std::string_view value) {
  std::string out = "\"";
  for (char c : value) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // A raw line end would end the config line in the middle of the value.
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      default: out.push_back(c);
    }
  }
  out += "\"";
  return out;
}

bool RunCurl(const std::string& curlPath, const CurlRun& run, std::string* error) {
  if (curlPath.empty()) {
    *error = "curl not found on PATH or in /usr/bin";
    return false;
  }
  ProcessSpec spec;
  spec.argv.reserve(run.args.size() + 1);
  spec.argv.push_back(curlPath);
  spec.argv.insert(spec.argv.end(), run.args.begin(), run.args.end());
  spec.feedStdin = true;
  spec.stdinText = run.config;
  spec.stdoutFd = run.stdoutFd;
  std::string why;
  int code = run.captured ? ProcessRunCapture(spec, kCaptureMax, kCaptureTail, run.captured, why)
                          : ProcessRun(spec, why);
  // A negative code alone counts as failure; a curl that ran and exited with 6 still gives true.
  if (code < 0) {
    *error = why;
    return false;
  }
  return true;
}

}  // namespace cgi
