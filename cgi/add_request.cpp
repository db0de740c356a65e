#include "add_request.h"

#include <strings.h>

#include "form_encoding.h"
#include "html_text.h"
#include "list_file.h"
#include "list_page.h"
#include "oneliner_text.h"
#include "page_output.h"
#include "service_address.h"
#include "service_curl.h"

namespace cgi {
namespace {

constexpr std::string_view kThanks = "Thanks for adding!";
constexpr std::string_view kNotAdded = "Your one-liner was not added: ";
// How much of the service's own words (as HTML) a refusal page repeats.
constexpr std::size_t kReplyShown = 120;

// The thanks page, or with a problem the same page saying what it was.
void WriteAddResultPage(std::ostream& out, const CgiConfig& config, std::string_view problem) {
  WriteLine(out, "<HTML>");
  WriteLine(out, "<TITLE>Pebble's Vudaza DodUvaviz</TITLE>");
  WriteLine(out, "<BODY>");
  WriteLine(out, config.bodyHeadLine);
  WriteLine(out, Joined({"<CENTER><IMG SRC=\"", config.siteAddress, "/chalk_hdr.png\"></CENTER>"}));
  WriteLine(out, "<BR><BR>");
  WriteLine(out, problem.empty() ? std::string(kThanks) : Joined({kNotAdded, problem}));
  WriteLine(out, "<BR>");
  WriteLine(out, Joined({"<A href=\"", config.siteAddress, "\">Back to main page.</A>"}));
  WriteLine(out, "<BR>");
  PageFooter(out);
  WriteLine(out, "</BODY> </HTML>");
}

bool IsPost(const std::string& method) { return strcasecmp(method.c_str(), "POST") == 0; }

// The first line of the service's reply, when it is words rather than markup.
std::string ReplyWords(std::string_view reply) {
  reply = reply.substr(0, reply.find_first_of("\r\n"));
  while (!reply.empty() && reply.front() == ' ') reply.remove_prefix(1);
  if (reply.empty() || reply.front() == '<') return {};
  // Escaped a character at a time, so that the cut never splits a reference.
  std::string words = wall::DropControlCharacters(reply);
  std::string html;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string piece;
    AppendHtmlCharacter(piece, words, i);
    if (html.size() + piece.size() > kReplyShown) break;
    html += piece;
  }
  return html;
}

}  // namespace

std::string BodyProblem(BodyStatus status) {
  switch (status) {
    case BodyStatus::kOk: return {};
    case BodyStatus::kBadLength: return "the form arrived with a length that is not a number.";
    case BodyStatus::kTooLong: return "the form was too long.";
    case BodyStatus::kIncomplete: return "the form did not arrive whole. Please try again.";
    case BodyStatus::kReadError: return "the form could not be read. Please try again.";
  }
  return {};
}

PostResult ReadServiceAnswer(int status, std::string_view reply) {
  if (status >= 200 && status <= 299) return {true, {}};
  if (status == 0) return {false, "the wall service could not be reached. Please try again later."};
  if (status == 401) {
    return {false, "the wall service did not accept this site's user name or password."};
  }
  if (status >= 500) return {false, "the wall service had a problem and did not store it. Please try again later."};
  std::string words = ReplyWords(reply);
  std::string problem = "the wall service refused it";
  problem += words.empty() ? std::string(".") : " (" + words + ").";
  return {false, problem};
}

PostResult PostOneLiner(const CgiRun& run, const CgiConfig& config, const FormValues& values) {
  // The values are form-encoded, so none of them can add a field or an option.
  ServiceAnswer answer =
      AskService(run, config,
                 {"-X", "POST", "-d", wall::FormBody(values.text, values.alias, config.serviceBbsName),
                  wall::AddUrl(config.serviceAddress)});
  PostResult result = ReadServiceAnswer(answer.status, answer.body);
  if (!result.stored) {
    *run.err << "cgichalk: addition not stored, service answered " << answer.status << std::endl;
  }
  return result;
}

int HandleAddRequest(const CgiRun& run) {
  std::ostream& out = *run.out;
  // The whole body is read before anything is answered: a web server that is
  // still handing it over when the answer comes may fail the request.
  const bool post = IsPost(run.requestMethod);
  FormBody body;
  if (post) body = ReadFormBody(run.inputFd, run.contentLength);

  CgiConfig config;
  if (auto answered = ReadConfigOrAnswer(run, config)) return *answered;
  WriteResponseHeader(out);
  if (!post) {
    WriteLine(out, "Error, incorrect REQUEST_METHOD!!");
    return kExitOk;
  }
  if (body.status != BodyStatus::kOk) {
    *run.err << "cgichalk: form body refused: " << BodyProblem(body.status) << std::endl;
    WriteAddResultPage(out, config, BodyProblem(body.status));
    return kExitOk;
  }
  FormValues values = DecodeFormBody(body.line);
  if (values.alias.size() > wall::kFieldMax) values.alias.resize(wall::kFieldMax);
  if (values.text.size() > wall::kFieldMax) values.text.resize(wall::kFieldMax);
  if (wall::ShowsNothing(values.text)) {
    WriteAddResultPage(out, config, "it is empty. Please write something first.");
    return kExitOk;
  }
  PostResult result = PostOneLiner(run, config, values);
  WriteAddResultPage(out, config, result.problem);
  return kExitOk;
}

}  // namespace cgi
