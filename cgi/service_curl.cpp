/*
 * Runs curl for requests to the wall service, with the common arguments and credentials built in
 * one place. Output either goes straight to a descriptor or is captured and split into body and
 * HTTP status. Both ways flush the page first and log a failed run.
 */
#include "service_curl.h"

#include <ostream>

#include "curl_run.h"

namespace cgi {
namespace {

// Put after the reply, on a line of its own, so that it can be told apart
// from whatever the service sends.
constexpr std::string_view kStatusWriteOut = "\n%{http_code}";

CurlRun ServiceCurl(const CgiConfig& config, std::vector<std::string> requestArgs) {
  CurlRun curl;
  curl.args = {"-s", "-S", "--max-time", "30", "-K", "-"};
  curl.args.insert(curl.args.end(), requestArgs.begin(), requestArgs.end());
  curl.config = "user = " + CurlConfigQuote(config.serviceUser + ":" + config.servicePassword) + "\n";
  return curl;
}

}  // namespace

void RunServiceCurl(const CgiRun& run, const CgiConfig& config, std::vector<std::string> requestArgs,
                    int stdoutFd) {
  CurlRun curl = ServiceCurl(config, std::move(requestArgs));
  curl.stdoutFd = stdoutFd;
  run.out->flush();
  std::string error;
  if (!RunCurl(run.curlPath, curl, &error)) *run.err << "cgichalk: " << error << std::endl;
}

ServiceAnswer AskService(const CgiRun& run, const CgiConfig& config, std::vector<std::string> requestArgs) {
  requestArgs.insert(requestArgs.begin(), {"-w", std::string(kStatusWriteOut)});
  CurlRun curl = ServiceCurl(config, std::move(requestArgs));
  std::string output;
  curl.captured = &output;
  run.out->flush();
  std::string error;
  ServiceAnswer answer;
  if (!RunCurl(run.curlPath, curl, &error)) {
    *run.err << "cgichalk: " << error << std::endl;
    return answer;
  }
  // The last line feed is the one written before the status, so those inside the reply stay:
  // "a\nb\n200" gives body "a\nb" and status 200.
  auto nl = output.rfind('\n');
  std::string code = nl == std::string::npos ? output : output.substr(nl + 1);
  answer.body = nl == std::string::npos ? std::string() : output.substr(0, nl);
  // curl writes 000 when no HTTP reply came, which gives status 0; the digit check keeps std::stoi
  // from throwing.
  if (code.size() == 3 && code.find_first_not_of("0123456789") == std::string::npos) answer.status = std::stoi(code);
  return answer;
}

}  // namespace cgi
