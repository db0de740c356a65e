/*
 * Checks the counting of failures and the holds with made-up times passed in, so nothing sleeps.
 */
#include "auth/failure_backoff.h"

#include <gtest/gtest.h>

namespace service::auth {
namespace {

using namespace std::chrono_literals;
using Clock = FailureBackoff::Clock;

TEST(FailureBackoff, HoldsASourceAfterItsFailuresWithinTheWindow) {
  FailureBackoff backoff({.failures = 3, .window = 60s, .hold = 30s});
  const Clock::time_point t0{};
  EXPECT_FALSE(backoff.Failed("a", t0));
  EXPECT_FALSE(backoff.Failed("a", t0 + 1s));
  EXPECT_EQ(backoff.HeldFor("a", t0 + 1s), 0);
  EXPECT_TRUE(backoff.Failed("a", t0 + 2s)) << "the third failure starts the hold";
  EXPECT_EQ(backoff.HeldFor("a", t0 + 2s), 30);
  // The hold ends at 2 + 30 = 32 s; the 0.5 s left is rounded up, so a held source is never told
  // 0.
  EXPECT_EQ(backoff.HeldFor("a", t0 + 31500ms), 1) << "a part of a second left counts as one";
  EXPECT_EQ(backoff.HeldFor("b", t0 + 3s), 0) << "other sources are not held";
  EXPECT_EQ(backoff.HeldFor("a", t0 + 32s), 0);
  // Still within the window: the next failure holds it again at once.
  EXPECT_TRUE(backoff.Failed("a", t0 + 33s));
  EXPECT_GT(backoff.HeldFor("a", t0 + 33s), 0);
}

TEST(FailureBackoff, FailuresSpreadOverTimeOrEndedBySuccessNeverHold) {
  FailureBackoff backoff({.failures = 3, .window = 60s, .hold = 30s});
  const Clock::time_point t0{};
  // The count never passes two: failures at 0 s and 31 s share a window, and the one at 62 s is
  // past its 60 s and starts a new one at one.
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(backoff.Failed("slow", t0 + i * 31s)) << i;
  EXPECT_FALSE(backoff.Failed("fixed", t0));
  EXPECT_FALSE(backoff.Failed("fixed", t0));
  // Success forgets the two failures, so the next is a first one and not the third.
  backoff.Succeeded("fixed");
  EXPECT_FALSE(backoff.Failed("fixed", t0));
  EXPECT_EQ(backoff.HeldFor("fixed", t0), 0);
}

TEST(FailureBackoff, AFloodOfSourcesStaysWithinItsCapAndKeepsFreshHolds) {
  FailureBackoff backoff({.failures = 2, .window = 60s, .hold = 30s, .maxSources = 100});
  const Clock::time_point t0{};
  // All 1000 sources come within a second, so no window has run out and room is made by dropping
  // the oldest, one for each newcomer past 100.
  for (int i = 0; i < 1000; ++i) backoff.Failed("flood " + std::to_string(i), t0 + i * 1ms);
  backoff.Failed("guesser", t0 + 2s);
  backoff.Failed("guesser", t0 + 2s);
  EXPECT_GT(backoff.HeldFor("guesser", t0 + 2s), 0);
}

}  // namespace
}  // namespace service::auth
