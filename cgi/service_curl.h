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

}  // namespace cgi
