#include "comm_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

bool Readable(int fd) {
  FdWatch watch{fd, kFdReadable};
  return FdWait(&watch, 1, 0) == 1;
}

// Both kinds of event: with a descriptor, and on a futex word alone.
class CommEventKinds : public testing::TestWithParam<bool> {};

TEST_P(CommEventKinds, ManualResetStaysRaisedUntilLowered) {
  const bool pollable = GetParam();
  CommEvent e;
  ASSERT_TRUE(e.Create(false, pollable));
  EXPECT_EQ(e.Fd() >= 0, pollable);
  EXPECT_FALSE(e.Wait(0));
  EXPECT_FALSE(e.Wait(5));
  e.Raise();
  e.Raise();  // a second raise changes nothing
  EXPECT_TRUE(e.Wait(0));
  EXPECT_TRUE(e.Wait(10));
  if (pollable) {
    EXPECT_TRUE(Readable(e.Fd()));
  }
  e.Lower();
  EXPECT_FALSE(e.Wait(0));
  if (pollable) {
    EXPECT_FALSE(Readable(e.Fd()));
  }
  e.Lower();
  EXPECT_FALSE(e.IsRaised());

  CommEvent raised;
  ASSERT_TRUE(raised.Create(true, pollable));
  EXPECT_TRUE(raised.Wait(0));
}

TEST_P(CommEventKinds, RaiseWakesAWaiterAndLowerRacesCleanly) {
  const bool pollable = GetParam();
  CommEvent e;
  ASSERT_TRUE(e.Create(false, pollable));
  std::atomic<bool> raised{false}, woke{false}, wokeAfterRaise{false};
  std::thread waiter([&] {
    woke = e.Wait(20000);
    wokeAfterRaise = raised.load();
  });
  // Most likely the waiter is asleep in Wait by now, so the raise wakes it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  raised = true;
  e.Raise();
  waiter.join();
  EXPECT_TRUE(woke);
  EXPECT_TRUE(wokeAfterRaise) << "a wait that returns before the raise is no wait";

  // Raises racing with lowers never leave the descriptor readable while the
  // event says lowered (a poll on it would spin).
  std::atomic<bool> go{true};
  std::thread raiser([&] {
    while (go) e.Raise();
  });
  for (int i = 0; i < 20000; ++i) e.Lower();
  go = false;
  raiser.join();
  e.Lower();
  EXPECT_FALSE(e.Wait(0));
  if (pollable) {
    EXPECT_FALSE(Readable(e.Fd()));
  }
}

INSTANTIATE_TEST_SUITE_P(Both, CommEventKinds, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) { return p.param ? "Pollable" : "Futex"; });

}  // namespace
