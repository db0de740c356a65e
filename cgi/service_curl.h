// One request to the wall service through curl, the same way for the list
// and the add request: quiet but for errors, a time limit so a hung service
// cannot hold a web request open, and the credentials on curl's standard
// input rather than its command line.
#pragma once

#include <string>
#include <vector>

#include "cgi_config.h"
#include "cgi_run.h"

namespace cgi {

// Runs curl with the request's own arguments (method, data, address) after
// the common ones; its output goes to stdoutFd (-1 keeps ours). Everything
// written so far is flushed first, so the page comes before anything curl
// prints. A curl that could not be started is reported in the error log.
void RunServiceCurl(const CgiRun& run, const CgiConfig& config, std::vector<std::string> requestArgs,
                    int stdoutFd = -1);

// The service's answer to one request: its HTTP status (0 when none came:
// the service could not be reached, or curl could not be started) and the
// start of its reply.
struct ServiceAnswer {
  int status = 0;
  std::string body;
};

// The same, with the service's answer kept for the program rather than
// written to the page.
ServiceAnswer AskService(const CgiRun& run, const CgiConfig& config, std::vector<std::string> requestArgs);

}  // namespace cgi
