#include "add_request.h"

#include <strings.h>

#include "curl_run.h"
#include "cgi_request.h"
#include "form_encoding.h"
#include "list_page.h"
#include "page_output.h"
#include "service_address.h"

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
  CurlRun curl;
  // The values are form-encoded, so none of them can add a field or an
  // option; the credentials go on standard input, not the command line.
  curl.args = {"-s", "-S", "--max-time", "30", "-K", "-", "-X", "POST",
               "-d", wall::FormBody(values.text, values.alias, config.serviceBbsName),
               wall::AddUrl(config.serviceAddress)};
  curl.config = "user = " + CurlConfigQuote(config.serviceUser + ":" + config.servicePassword) + "\n";
  run.out->flush();
  std::string error;
  if (!RunCurl(run.curlPath, curl, &error)) *run.err << "cgichalk: " << error << std::endl;
}

int HandleAddRequest(const CgiRun& run) {
  std::ostream& out = *run.out;
  CgiConfig config;
  std::string error;
  switch (ReadCgiConfig(run.programDirectory + std::string(kConfigFileName), config, &error)) {
    case ConfigStatus::kMissing:
      WriteResponseHeader(out);
      WriteBlankPage(out, config);
      return kExitOk;
    case ConfigStatus::kReadError:
      *run.err << "cgichalk: " << error << std::endl;
      return kExitReadError;
    case ConfigStatus::kOk:
      break;
  }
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
