#include "cgi_request.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "form_decode.h"
#include "page_output.h"

namespace cgi {

std::string RequestArgument(int argc, char** argv, const char* queryString) {
  if (argc > 1) return argv[1];
  std::string_view query = queryString ? queryString : "";
  if (query.empty() || query.find('=') != std::string_view::npos) return {};
  return UrlDecode(query.substr(0, query.find('+')));
}

std::optional<std::size_t> ContentLength(const char* value) {
  if (value == nullptr || *value == '\0') return std::nullopt;
  std::size_t n = 0;
  for (const char* p = value; *p; ++p) {
    if (*p < '0' || *p > '9') return std::nullopt;
    if (n > (SIZE_MAX - 9) / 10) return SIZE_MAX;
    n = n * 10 + static_cast<std::size_t>(*p - '0');
  }
  return n;
}

std::string ReadFormBody(int fd, std::optional<std::size_t> maxBytes) {
  std::size_t limit = kLineMax;
  if (maxBytes && *maxBytes < limit) limit = *maxBytes;
  std::string body;
  char buf[kLineMax];
  while (body.size() < limit) {
    ssize_t n = read(fd, buf, limit - body.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    std::string_view chunk(buf, static_cast<std::size_t>(n));
    auto eol = chunk.find_first_of("\r\n");
    body.append(chunk.substr(0, eol));
    if (eol != std::string_view::npos) break;
  }
  return body;
}

std::string ProgramDirectory(const char* argv0) {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  std::string self = n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string(argv0 ? argv0 : "");
  auto slash = self.rfind('/');
  if (slash == std::string::npos) return "./";
  return self.substr(0, slash + 1);
}

}  // namespace cgi
