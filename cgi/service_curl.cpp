#include "service_curl.h"

#include <ostream>

#include "curl_run.h"

namespace cgi {

void RunServiceCurl(const CgiRun& run, const CgiConfig& config, std::vector<std::string> requestArgs,
                    int stdoutFd) {
  CurlRun curl;
  curl.args = {"-s", "-S", "--max-time", "30", "-K", "-"};
  curl.args.insert(curl.args.end(), requestArgs.begin(), requestArgs.end());
  curl.config = "user = " + CurlConfigQuote(config.serviceUser + ":" + config.servicePassword) + "\n";
  curl.stdoutFd = stdoutFd;
  run.out->flush();
  std::string error;
  if (!RunCurl(run.curlPath, curl, &error)) *run.err << "cgichalk: " << error << std::endl;
}

}  // namespace cgi
