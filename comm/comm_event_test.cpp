#include "comm_event.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <thread>


namespace {

bool Readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

TEST(CommEvent, ManualResetStaysRaisedUntilLowered) {
  CommEvent e;
  ASSERT_TRUE(e.Create(false));
  EXPECT_FALSE(e.Wait(0));
  EXPECT_FALSE(Readable(e.Fd()));
  e.Raise();
  e.Raise();  // a second raise changes nothing
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(10));
  EXPECT_TRUE(Readable(e.Fd()));
  e.Lower();
  EXPECT_FALSE(e.Wait(0));
  EXPECT_FALSE(Readable(e.Fd()));
  e.Lower();
  EXPECT_FALSE(Readable(e.Fd()));

  CommEvent raised;
  ASSERT_TRUE(raised.Create(true));
  EXPECT_TRUE(raised.Wait(0));
}

TEST(CommEvent, DescriptorAgreesWithFlagUnderRacingRaiseAndLower) {
  CommEvent e;
  ASSERT_TRUE(e.Create(false));
  std::atomic<bool> go{true};
  std::thread raiser([&] {
    while (go) e.Raise();
  });
  for (int i = 0; i < 20000; ++i) e.Lower();
  go = false;
  raiser.join();
  e.Lower();
  EXPECT_FALSE(Readable(e.Fd()));  // lowered means nothing left to wake a poll
  e.Raise();
  EXPECT_TRUE(Readable(e.Fd()));
}

}  // namespace
