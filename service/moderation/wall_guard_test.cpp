/*
 * Checks TakeGuardOption twice over: single options with good and bad values against a table, then
 * a full command line read in a loop as a program would do it, ending at an option that is not the
 * guard's.
 */
#include "moderation/wall_guard.h"

#include <gtest/gtest.h>

namespace service::moderation {
namespace {

using namespace std::chrono_literals;

TEST(GuardOptions, TakeTheirValuesAndRefuseWrongOnes) {
  struct Case {
    std::vector<std::string> args;
    bool ok;
  };
  // The bad values sit at the edges: a rate without its seconds, a count of 0, a hold just outside
  // 1 to 86400, a cache time below 0 and an option with no value.
  const Case cases[] = {
      {{"--rate-alias", "5/60"}, true},    {{"--rate-alias", "5"}, false},     {{"--rate-user", "0/60"}, false},
      {{"--login-failures", "3/30"}, true}, {{"--login-hold", "0"}, false},    {{"--login-hold", "86401"}, false},
      {{"--login-cache", "0"}, true},       {{"--login-cache", "-1"}, false},  {{"--login-cache"}, false},
      {{"--users", "f"}, true},             {{"--blocked-words", "w"}, true},
  };
  for (const Case& c : cases) {
    GuardOptions options;
    std::size_t i = 0;
    std::string error;
    const bool taken = TakeGuardOption(c.args, i, options, &error);
    EXPECT_EQ(taken && error.empty(), c.ok) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "") << ": "
                                            << error;
    if (c.ok) {
      EXPECT_EQ(i, 1u) << c.args[0];
    }
  }
  GuardOptions options;
  const std::vector<std::string> args = {"--rate-user", "2/10", "--login-failures", "3/30", "--login-hold", "7",
                                         "--login-cache", "0", "--port", "1"};
  std::string error;
  std::size_t i = 0;
  // Each option taken leaves i on its value and the loop steps past it, so i goes 0, 2, 4, 6 and
  // stops at 8, on --port.
  for (; i < args.size(); ++i)
    if (!TakeGuardOption(args, i, options, &error)) break;
  EXPECT_EQ(args[i], "--port") << "other options are left alone";
  EXPECT_TRUE(error.empty());
  EXPECT_EQ((std::pair{options.perUser.count, options.perUser.seconds}), (std::pair{2, 10}));
  EXPECT_EQ(options.auth.backoff.failures, 3);
  EXPECT_EQ(options.auth.backoff.window, 30s);
  EXPECT_EQ(options.auth.backoff.hold, 7s);
  EXPECT_EQ(options.auth.cacheLifetime, 0s);
}

}  // namespace
}  // namespace service::moderation
