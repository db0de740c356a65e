// What a route handler sees of an HTTP request and what it answers with.
// The server fills a Request from the wire (limits already enforced) and
// writes the Reply whole; handlers never see sockets.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace service::http {

using Fields = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;  // "GET", "POST", ...; HEAD is given to GET routes as "HEAD"
  std::string path;    // the target before '?', as sent
  Fields query;        // decoded name=value pairs, in order
  Fields headers;      // as sent; looked up without regard to case
  Fields pathParams;   // from "{name}" segments of the route's pattern
  std::string body;    // empty until the route's gate has let the request in
  std::string peer;    // the client's address
  std::string user;    // set by the route's gate: the login it let in

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string> Header(std::string_view name) const;
  // The first query parameter of that name.
  std::optional<std::string> Query(std::string_view name) const;
  std::optional<std::string> Param(std::string_view name) const;
};

// "a=1&b=x+y", a query or a form body, into decoded pairs in order; '+' is
// a blank, "%XX" a byte, and a '%' without two hex digits stands for itself.
Fields ParseQuery(std::string_view query);

// A stream's far end: the server keeps the connection open and writes what
// Send gives it, in order. Thread-safe; Send on a closed stream is a no-op.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  virtual void Send(std::string bytes) = 0;
  virtual bool Closed() const = 0;
  // Ends the stream; the server closes the connection once all is written.
  virtual void Close() = 0;
};

struct Reply {
  int status = 200;
  std::string contentType = "text/plain";
  std::string body;
  Fields headers;  // besides Content-Type and Content-Length
  // Set for a stream (an event stream): the headers go out without a length
  // and then this is called once with the connection's sink.
  std::function<void(std::shared_ptr<StreamSink>)> stream;

  // A short plain-text answer, "404 Not Found: why" and a line end.
  static Reply Text(int status, std::string_view text);
  Reply& With(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
};

// The standard phrase for a status ("Not Found"); "Unknown" for others.
std::string_view StatusPhrase(int status);

}  // namespace service::http
