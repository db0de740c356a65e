// The table of routes: method and path pattern to a handler. Patterns are
// literal paths whose segments may be "{name}", which match one non-empty
// segment and hand it to the handler as a path parameter:
//
//   router.Get("/api/v1/oneliners", ListJson);
//   router.Add({"DELETE", "/api/v1/oneliners/{id}", Hide, RequireModerator});
//
// A route with a body states how much it takes; the server refuses more with
// 413 whatever the transfer coding. Its gate, if any, sees the request's
// headers before a byte of the body is read, so a refusal (401) costs no
// buffering.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "request.h"

namespace service::http {

using Handler = std::function<Reply(const Request&)>;
// Tried first, on the event loop, for a request without a body: it must
// not wait on anything. A reply answers the request; nullopt hands it to
// the handler on a worker.
using FastHandler = std::function<std::optional<Reply>(const Request&)>;
// Runs on the headers alone; a reply refuses the request with it. A gate
// that lets the request in may note who sent it in request.user.
using Gate = std::function<std::optional<Reply>(Request&)>;

inline constexpr std::size_t kDefaultBodyMax = 4096;

struct Route {
  std::string method;
  std::string pattern;
  Handler handler;
  Gate gate = {};
  std::size_t bodyMax = kDefaultBodyMax;
  FastHandler fast = {};
};

class Router {
 public:
  void Add(Route route);
  void Get(std::string pattern, Handler handler);
  void Post(std::string pattern, Handler handler, Gate gate = {});
  void Delete(std::string pattern, Handler handler, Gate gate = {});

  struct Match {
    const Route* route = nullptr;  // null: status says why (404 or 405)
    Fields pathParams;
    int status = 404;
    std::string allow;  // for 405: the methods the path takes, "GET, HEAD"
  };
  // HEAD finds the GET route of the path.
  Match Find(std::string_view method, std::string_view path) const;

  // Said in a 404 when nothing matched, e.g. the paths the service answers.
  void SetNotFoundText(std::string text) { notFoundText_ = std::move(text); }
  const std::string& NotFoundText() const { return notFoundText_; }

 private:
  std::vector<Route> routes_;
  std::string notFoundText_ = "no such path";
};

}  // namespace service::http
