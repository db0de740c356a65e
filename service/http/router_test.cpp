/*
 * Checks route lookup against a small table of routes, built afresh for each router test, and the
 * request's lookup of headers and path parameters. Handlers answer with a fixed name in the body,
 * so calling the one found shows which route was chosen.
 */
#include "router.h"

#include <gtest/gtest.h>

namespace service::http {
namespace {

Reply Named(const char* name) {
  Reply r;
  r.body = name;
  return r;
}

Router Table() {
  Router router;
  router.Get("/api/onelinerz", [](const Request&) { return Named("list"); });
  router.Post("/api/onelinerz.xml", [](const Request&) { return Named("add"); });
  router.Get("/api/v1/oneliners/{id}", [](const Request&) { return Named("one"); });
  router.Delete("/api/v1/oneliners/{id}", [](const Request&) { return Named("hide"); });
  router.Post("/api/v1/oneliners/{id}/restore", [](const Request&) { return Named("restore"); });
  return router;
}

// The expected Allow text follows the order of registration, with HEAD right after GET: PUT on
// /api/v1/oneliners/3 meets the GET route, then the DELETE one. The two 404 rows with a trailing
// slash fail differently: /api/v1/oneliners/ offers an empty {id}, while /api/onelinerz/ has one
// segment too many.
TEST(Router, FindsByMethodAndPath) {
  Router router = Table();
  struct Case {
    const char* method;
    const char* path;
    int status;
    const char* body;  // the handler found, for 200
    const char* allow;
  } cases[] = {
      {"GET", "/api/onelinerz", 200, "list", ""},
      {"HEAD", "/api/onelinerz", 200, "list", ""},
      {"POST", "/api/onelinerz.xml", 200, "add", ""},
      {"GET", "/api/v1/oneliners/17", 200, "one", ""},
      {"DELETE", "/api/v1/oneliners/17", 200, "hide", ""},
      {"POST", "/api/v1/oneliners/17/restore", 200, "restore", ""},
      {"POST", "/api/onelinerz", 405, "", "GET, HEAD"},
      {"PUT", "/api/v1/oneliners/3", 405, "", "GET, HEAD, DELETE"},
      {"GET", "/api/v1/oneliners/", 404, "", ""},
      {"GET", "/api/v1/oneliners/1/2", 404, "", ""},
      {"GET", "/api/onelinerz/", 404, "", ""},
      {"GET", "/", 404, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    Router::Match m = router.Find(c.method, c.path);
    EXPECT_EQ(m.status, c.status);
    EXPECT_EQ(m.allow, c.allow);
    if (c.status == 200) {
      // A null route has to end the test here, since the next line dereferences it.
      ASSERT_NE(m.route, nullptr);
      EXPECT_EQ(m.route->handler(Request{}).body, c.body);
    } else {
      EXPECT_EQ(m.route, nullptr);
    }
  }
}

TEST(Router, HandsPathParametersToTheHandler) {
  Router::Match m = Table().Find("POST", "/api/v1/oneliners/42/restore");
  ASSERT_NE(m.route, nullptr);
  Request req;
  req.pathParams = m.pathParams;
  EXPECT_EQ(req.Param("id"), "42");
  EXPECT_EQ(req.Param("other"), std::nullopt);
}

TEST(Request, HeadersAreFoundWithoutRegardToCase) {
  Request req;
  // The same header is present in two spellings; the first in the list is the one returned.
  req.headers = {{"If-None-Match", "\"a\""}, {"if-none-match", "\"b\""}};
  EXPECT_EQ(req.Header("IF-NONE-MATCH"), "\"a\"");
  EXPECT_EQ(req.Header("Last-Event-ID"), std::nullopt);
}

}  // namespace
}  // namespace service::http
