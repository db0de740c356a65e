// The add request: a one-liner posted from the web form, answered with the
// thanks page and passed on to the wall service.
#pragma once

#include "cgi_config.h"
#include "cgi_run.h"
#include "form_decode.h"

namespace cgi {

// The add request from start to end; gives the exit code.
int HandleAddRequest(const CgiRun& run);

// Has curl send the addition; curl's reply follows the page.
void PostOneLiner(const CgiRun& run, const CgiConfig& config, const FormValues& values);

}  // namespace cgi
