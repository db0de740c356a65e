/*
 * Turns the raw request into checked values. ParseContentLength sorts the length into unset, valid
 * or invalid, and that kind decides how ReadFormBody stops reading. Failures travel in the
 * returned kind or status, and a body that fails comes back with an empty line.
 */
#include "cgi_request.h"

#include <cstdint>
#include <string_view>

#include "form_decode.h"
#include "platform/files.h"
#include "timed_read.h"

namespace cgi {

std::string RequestArgument(int argc, char** argv, const char* queryString) {
  if (argc > 1) return argv[1];
  std::string_view query = queryString ? queryString : "";
  if (query.empty() || query.find('=') != std::string_view::npos) return {};
  // Cut before decoding, so that an encoded %2B stays inside the word.
  return UrlDecode(query.substr(0, query.find('+')));
}

ContentLength ParseContentLength(const char* value) {
  if (value == nullptr) return {};
  std::size_t n = 0;
  for (const char* p = value; *p; ++p) {
    if (*p < '0' || *p > '9') return {ContentLength::kInvalid, 0};
    auto digit = static_cast<std::size_t>(*p - '0');
    // Tested before multiplying, so n cannot wrap: with a 64-bit size_t, 18446744073709551615
    // passes and a last digit of 6 is refused.
    if (n > (SIZE_MAX - digit) / 10) return {ContentLength::kInvalid, 0};
    n = n * 10 + digit;
  }
  return {ContentLength::kLength, n};
}

FormBody ReadFormBody(int fd, ContentLength length, std::chrono::steady_clock::duration timeout) {
  FormBody body;
  if (length.kind == ContentLength::kInvalid) {
    body.status = BodyStatus::kBadLength;
    return body;
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const bool known = length.kind == ContentLength::kLength;
  const bool tooLong = known && length.bytes > kFormBodyMax;
  // What is read: the whole body when its length is known (an over-long one
  // only up to kDrainMax, and dropped); without a length up to the end or
  // the first line end, and one byte past the limit to tell an over-long one.
  std::size_t want = known ? std::min(length.bytes, kDrainMax) : kFormBodyMax + 1;
  std::size_t got = 0;
  bool lineEnded = false;
  char buf[4096];
  while (got < want) {
    auto r = ReadBefore(fd, buf, std::min(sizeof buf, want - got), deadline);
    if (r.status == TimedReadStatus::kError) {
      body.status = BodyStatus::kReadError;
      break;
    }
    if (r.status == TimedReadStatus::kTimedOut) {
      body.status = tooLong ? BodyStatus::kTooLong : BodyStatus::kIncomplete;
      break;
    }
    if (r.status == TimedReadStatus::kEnd) {
      // Without a length, end of input is the normal finish and the status stays kOk.
      if (known) body.status = tooLong ? BodyStatus::kTooLong : BodyStatus::kIncomplete;
      break;
    }
    got += r.bytes;
    if (tooLong) continue;
    std::string_view chunk(buf, r.bytes);
    // With a known length, bytes after the first line end are still read, but dropped.
    if (!lineEnded) {
      auto eol = chunk.find_first_of("\r\n");
      body.line.append(chunk.substr(0, eol));
      lineEnded = eol != std::string_view::npos;
    }
    // Waiting for more could block until the deadline if the server keeps the input open.
    if (!known && lineEnded) break;
  }
  // A fully drained over-long body leaves the loop as kOk. Without a length, 8192 bytes pass and
  // 8193 do not.
  if (body.status == BodyStatus::kOk && (tooLong || (!known && got > kFormBodyMax))) {
    body.status = BodyStatus::kTooLong;
  }
  // No caller sees part of a failed body.
  if (body.status != BodyStatus::kOk) body.line.clear();
  return body;
}

std::string ProgramDirectory(const char* argv0) {
  std::string self = ProgramPath();
  if (self.empty()) self = argv0 ? argv0 : "";
  auto slash = self.rfind('/');
  if (slash == std::string::npos) return "./";
  return self.substr(0, slash + 1);
}

}  // namespace cgi
