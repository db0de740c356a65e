/*
 * Builds and sends the response lines; the length limit is applied in Joined to all pieces
 * together, so text given straight to WriteLine goes out whole.
 */
#include "page_output.h"

namespace cgi {

std::string Joined(std::initializer_list<std::string_view> pieces) {
  std::string line;
  for (auto piece : pieces) line += piece;
  if (line.size() > kLineMax) line.resize(kLineMax);
  return line;
}

void WriteLine(std::ostream& out, std::string_view text) {
  out << text << "\r\n";
  out.flush();
}

void WriteResponseHeader(std::ostream& out) {
  WriteLine(out, "Content-type: text/html");
  WriteLine(out, "");
}

}  // namespace cgi
