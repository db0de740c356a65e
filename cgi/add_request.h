// The add request: a one-liner posted from the web form, passed on to the
// wall service, and answered with the thanks page once the service has
// stored it, or a page in the same look that says why it was not added.
#pragma once

#include <string>

#include "cgi_config.h"
#include "cgi_request.h"
#include "cgi_run.h"
#include "form_decode.h"

namespace cgi {

// The add request from start to end; gives the exit code.
int HandleAddRequest(const CgiRun& run);

// Why an addition was not made, in words for the person who wrote it; empty
// when nothing is wrong with the body.
std::string BodyProblem(BodyStatus status);

// What became of a post at the service.
struct PostResult {
  bool stored = false;
  std::string problem;  // why not, for the page (HTML text)
};

// Has curl send the addition and reads the service's answer.
PostResult PostOneLiner(const CgiRun& run, const CgiConfig& config, const FormValues& values);

// The service's answer as the page tells it: stored for a 2xx status,
// otherwise why not.
PostResult ReadServiceAnswer(int status, std::string_view reply);

}  // namespace cgi
