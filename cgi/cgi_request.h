// What a web server hands the program for one request: the argument, the
// body on standard input, and where the program itself lives.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace cgi {

// The request's first argument. Some servers put an indexed query (a query
// string without '=') on the command line; others leave it only in
// QUERY_STRING. Without a command-line argument the first word of such a
// query string ('+' separates words), decoded, stands in for it.
std::string RequestArgument(int argc, char** argv, const char* queryString);

// CONTENT_LENGTH. Unset means the server gave no length; an empty value is
// a body of none. Anything but a plain run of decimal digits that fits a
// byte count (a sign, blanks, letters, twenty digits) is invalid.
struct ContentLength {
  enum Kind { kUnset, kLength, kInvalid } kind = kUnset;
  std::size_t bytes = 0;  // with kLength
};
ContentLength ParseContentLength(const char* value);

// The largest body taken as a form: the two fields the page sends, each at
// most 255 characters and every one of them encoded, fit many times over.
inline constexpr std::size_t kFormBodyMax = 8192;
// An over-long body is still read and dropped up to this much, so that the
// web server has handed over the whole request before the answer comes: a
// gateway that is still writing the body when the program ends answers with
// an error of its own instead of the page. Web servers cap bodies well below
// this (1 MiB by default for some), and the read deadline bounds the time.
inline constexpr std::size_t kDrainMax = 64u << 20;
inline constexpr std::chrono::seconds kBodyTimeout{10};

enum class BodyStatus { kOk, kBadLength, kTooLong, kIncomplete, kReadError };

struct FormBody {
  BodyStatus status = BodyStatus::kOk;
  std::string line;  // the body up to its first line end
};

// Reads the whole body before the page answers: exactly CONTENT_LENGTH
// bytes, or without a length up to the end of input or the first line end.
// Never more than the length, since a server may keep the input open after
// the body, and never past the deadline: a body that does not arrive whole
// by then is kIncomplete.
FormBody ReadFormBody(int fd, ContentLength length, std::chrono::steady_clock::duration timeout = kBodyTimeout);

// The directory of the running program, with a trailing '/'.
std::string ProgramDirectory(const char* argv0);

}  // namespace cgi
