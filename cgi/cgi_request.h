// What a web server hands the program for one request: the argument, the
// body on standard input, and where the program itself lives.
#pragma once

#include <optional>
#include <string>

namespace cgi {

// The request's first argument. Some servers put an indexed query (a query
// string without '=') on the command line; others leave it only in
// QUERY_STRING. Without a command-line argument the first word of such a
// query string ('+' separates words), decoded, stands in for it.
std::string RequestArgument(int argc, char** argv, const char* queryString);

// CONTENT_LENGTH as a byte count; none when unset, empty or not a number.
std::optional<std::size_t> ContentLength(const char* value);

// Reads the form body from fd: up to its first line end, the end of input,
// 255 characters, or maxBytes bytes, whichever comes first. Never reads past
// maxBytes, since a server may keep the input open after the body.
std::string ReadFormBody(int fd, std::optional<std::size_t> maxBytes);

// The directory of the running program, with a trailing '/'.
std::string ProgramDirectory(const char* argv0);

}  // namespace cgi
