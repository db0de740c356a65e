// cgichalk: the wall as a web page. A web server starts it once per request;
// the argument ADD selects the add request, anything else the list page.
#include <cstdlib>
#include <iostream>

#include "add_request.h"
#include "cgi_request.h"
#include "cgi_run.h"
#include "curl_run.h"
#include "list_page.h"
#include "platform/temp_file.h"

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  RemoveTempFileOnSignals();

  const char* method = std::getenv("REQUEST_METHOD");
  cgi::CgiRun run;
  run.programDirectory = cgi::ProgramDirectory(argc > 0 ? argv[0] : nullptr);
  run.out = &std::cout;
  run.err = &std::cerr;
  run.curlPath = cgi::FindCurl(std::getenv("PATH"));
  run.requestMethod = method ? method : "";
  run.contentLength = cgi::ParseContentLength(std::getenv("CONTENT_LENGTH"));
  run.inputFd = 0;

  int code = cgi::RequestArgument(argc, argv, std::getenv("QUERY_STRING")) == "ADD" ? cgi::HandleAddRequest(run)
                                                                                    : cgi::WriteListPage(run);
  std::cout.flush();
  return code;
}
