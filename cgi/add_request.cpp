#include "add_request.h"

#include <strings.h>

#include "cgi_request.h"
#include "form_encoding.h"
#include "list_page.h"
#include "page_output.h"
#include "service_address.h"
#include "service_curl.h"

namespace cgi {
namespace {

void WriteThanksPage(std::ostream& out, const CgiConfig& config) {
  WriteLine(out, "<HTML>");
  WriteLine(out, "<TITLE>Pebble's Vudaza DodUvaviz</TITLE>");
  WriteLine(out, "<BODY>");
  WriteLine(out, config.bodyHeadLine);
  WriteLine(out, Joined({"<CENTER><IMG SRC=\"", config.siteAddress, "/chalk_hdr.png\"></CENTER>"}));
  WriteLine(out, "<BR><BR>");
  WriteLine(out, "Thanks for adding!");
  WriteLine(out, "<BR>");
  WriteLine(out, Joined({"<A href=\"", config.siteAddress, "\">Back to main page.</A>"}));
  WriteLine(out, "<BR>");
  PageFooter(out);
  WriteLine(out, "</BODY> </HTML>");
}

bool IsPost(const std::string& method) { return strcasecmp(method.c_str(), "POST") == 0; }

}  // namespace

void PostOneLiner(const CgiRun& run, const CgiConfig& config, const FormValues& values) {
  // The values are form-encoded, so none of them can add a field or an option.
  RunServiceCurl(run, config,
                 {"-X", "POST", "-d", wall::FormBody(values.text, values.alias, config.serviceBbsName),
                  wall::AddUrl(config.serviceAddress)});
}

int HandleAddRequest(const CgiRun& run) {
  std::ostream& out = *run.out;
  CgiConfig config;
  if (auto answered = ReadConfigOrAnswer(run, config)) return *answered;
  WriteResponseHeader(out);
  if (!IsPost(run.requestMethod)) {
    WriteLine(out, "Error, incorrect REQUEST_METHOD!!");
    return kExitOk;
  }
  FormValues values = DecodeFormBody(ReadFormBody(run.inputFd, run.contentLength));
  WriteThanksPage(out, config);
  PostOneLiner(run, config, values);
  return kExitOk;
}

}  // namespace cgi
