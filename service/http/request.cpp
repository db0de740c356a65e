/*
 * Decodes query strings, looks up the named values of a request and builds plain-text replies.
 * ParseQuery splits the raw text and has Decode turn each piece into bytes; the lookups then walk
 * the stored pairs in order and return a copy of the first match. No value at all means the name
 * is absent, which differs from a name with an empty value.
 */
#include "request.h"

#include <cctype>

namespace service::http {
namespace {

// tolower is undefined for negative values, so each char goes through unsigned char first.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Decode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out.push_back(' ');
    } else if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      // "%41" gives 4 * 16 + 1 = 65, an A. The result is not decoded again: "%2541" becomes "%41".
      out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

}  // namespace

Fields ParseQuery(std::string_view query) {
  Fields out;
  while (!query.empty()) {
    std::size_t amp = query.find('&');
    // Splitting comes before decoding, so an escaped '&' or '=' stays part of its value.
    // "a=b=c&&d" gives a with "b=c" and d with nothing; the empty piece is skipped.
    std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos)
      out.emplace_back(Decode(pair), "");
    else
      out.emplace_back(Decode(pair.substr(0, eq)), Decode(pair.substr(eq + 1)));
  }
  return out;
}

std::optional<std::string> Request::Header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (SameName(n, name)) return v;
  return std::nullopt;
}

std::optional<std::string> Request::Query(std::string_view name) const {
  // Unlike header names, these are compared exactly, so "Room" does not find "room".
  for (const auto& [n, v] : query)
    if (n == name) return v;
  return std::nullopt;
}

std::optional<std::string> Request::Param(std::string_view name) const {
  for (const auto& [n, v] : pathParams)
    if (n == name) return v;
  return std::nullopt;
}

Reply Reply::Text(int status, std::string_view text) {
  Reply reply;
  reply.status = status;
  reply.contentType = "text/plain; charset=utf-8";
  reply.body = std::to_string(status) + " " + std::string(StatusPhrase(status));
  // Without a text the colon goes too: a 404 is then just "404 Not Found" and the line end.
  if (!text.empty()) reply.body += ": " + std::string(text);
  reply.body += "\n";
  return reply;
}

// The views point at string literals, so they stay valid however long they are kept.
std::string_view StatusPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 411: return "Length Required";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

}  // namespace service::http
