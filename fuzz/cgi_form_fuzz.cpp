// What the web page takes from a request, a list and the service: the form
// body, the body's length, list fields written into the page, and the
// service's reply to a post.
#include <string>

#include "add_request.h"
#include "cgi_request.h"
#include "form_decode.h"
#include "fuzz_input.h"
#include "html_text.h"
#include "oneliner_text.h"
#include "pipe_html.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = FuzzText(data, size);
  cgi::FormValues values = cgi::DecodeFormBody(text);
  FUZZ_CHECK(values.alias.size() <= size && values.text.size() <= size);
  wall::ShowsNothing(values.text);

  std::string length(text.substr(0, text.find('\0')));
  cgi::ContentLength parsed = cgi::ParseContentLength(length.c_str());
  FUZZ_CHECK(parsed.kind != cgi::ContentLength::kUnset);

  // A field in the page can hold no markup of its own: every '<' and '>'
  // in it belongs to a colour tag.
  std::string html = cgi::PipeHtmlEscaped(text);
  size_t tags = 0;
  for (size_t at = html.find("<FONT COLOR=\""); at != std::string::npos; at = html.find("<FONT COLOR=\"", at + 1)) {
    ++tags;
  }
  size_t opens = 0, closes = 0;
  for (char c : html) {
    opens += c == '<';
    closes += c == '>';
  }
  FUZZ_CHECK(opens == tags && closes == tags);
  std::string plain = cgi::HtmlText(text);
  FUZZ_CHECK(plain.find_first_of("<>\"'") == std::string::npos);

  // Nor can the service's reply put markup in the page that says why a
  // post was not added.
  for (int status : {400, 403, 429}) {
    cgi::PostResult result = cgi::ReadServiceAnswer(status, text);
    FUZZ_CHECK(!result.stored && result.problem.find_first_of("<>") == std::string::npos);
  }
  return 0;
}
