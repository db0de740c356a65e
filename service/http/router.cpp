/*
 * Resolves a method and path to a registered route by comparing paths segment by segment. Routes
 * are tried in the order they were added, and the first that fits by both pattern and method wins;
 * those that fit by path alone feed the Allow list. Find returns a pointer into the route vector,
 * so adding a route afterwards can invalidate earlier matches.
 */
#include "router.h"

#include <algorithm>

namespace service::http {
namespace {

// Empty segments are kept: "/a/" gives "", "a", "", so a trailing slash changes the count and
// thereby the match. The views point into the caller's string.
std::vector<std::string_view> Segments(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

bool Matches(std::string_view pattern, std::string_view path, Fields& params) {
  auto want = Segments(pattern);
  auto got = Segments(path);
  if (want.size() != got.size()) return false;
  Fields found;
  for (std::size_t i = 0; i < want.size(); ++i) {
    // "{}" is too short to name a parameter and is compared literally.
    if (want[i].size() > 2 && want[i].front() == '{' && want[i].back() == '}') {
      if (got[i].empty()) return false;
      found.emplace_back(std::string(want[i].substr(1, want[i].size() - 2)), std::string(got[i]));
    } else if (want[i] != got[i]) {
      return false;
    }
  }
  // Written on success only, so a pattern that fails halfway leaves params untouched.
  params = std::move(found);
  return true;
}

}  // namespace

void Router::Add(Route route) { routes_.push_back(std::move(route)); }

void Router::Get(std::string pattern, Handler handler) {
  Add({"GET", std::move(pattern), std::move(handler), {}, 0});
}

void Router::Post(std::string pattern, Handler handler, Gate gate) {
  Add({"POST", std::move(pattern), std::move(handler), std::move(gate), kDefaultBodyMax});
}

void Router::Delete(std::string pattern, Handler handler, Gate gate) {
  Add({"DELETE", std::move(pattern), std::move(handler), std::move(gate), kDefaultBodyMax});
}

Router::Match Router::Find(std::string_view method, std::string_view path) const {
  std::string_view wanted = method == "HEAD" ? "GET" : method;
  Match match;
  std::vector<std::string> allowed;
  for (const Route& route : routes_) {
    Fields params;
    if (!Matches(route.pattern, path, params)) continue;
    if (route.method == wanted) {
      match.route = &route;
      match.pathParams = std::move(params);
      match.status = 200;
      return match;
    }
    if (std::find(allowed.begin(), allowed.end(), route.method) == allowed.end()) allowed.push_back(route.method);
    if (route.method == "GET") allowed.push_back("HEAD");
  }
  if (!allowed.empty()) {
    match.status = 405;
    for (const auto& m : allowed) match.allow += (match.allow.empty() ? "" : ", ") + m;
  }
  return match;
}

}  // namespace service::http
