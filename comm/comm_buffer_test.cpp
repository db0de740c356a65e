/*
 * Drives the queue through tables of puts, takes, peeks and clears, and checks result, count, free
 * space and head after each step. The bytes put form one running sequence, so two counters, one
 * for the next byte in and one for the next out, are enough to check the order of what comes back.
 * A separate test covers the queue after Done.
 */
#include "comm_buffer.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace {

// Values wrap from 255 to 0 in uint8_t, so a full put of 32768 bytes repeats the sequence 128
// times; the counters in the test wrap the same way.
std::vector<uint8_t> Bytes(int n, uint8_t first = 0) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  std::iota(v.begin(), v.end(), first);
  return v;
}

// One step on a queue: put n bytes (counting on from the last byte put),
// get n bytes (removing or peeking), or clear; then what must hold.
struct Step {
  enum Op { Put, Take, Peek, Clear } op;
  int n;
  int expectResult;  // bytes put or copied
  int expectCount;
  int expectHead;
};

struct Case {
  const char* name;
  int capacity;
  std::vector<Step> steps;
};

class CommBufferCases : public testing::TestWithParam<Case> {};

TEST_P(CommBufferCases, KeepsBytesInOrder) {
  const Case& c = GetParam();
  CommBuffer q;
  ASSERT_TRUE(q.Init(c.capacity));
  // The queue must always give back the bytes in the order they went in.
  uint8_t nextIn = 0, nextOut = 0;
  for (size_t i = 0; i < c.steps.size(); ++i) {
    const Step& s = c.steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    int result = 0;
    std::vector<uint8_t> buf(static_cast<size_t>(std::max(s.n, 0)) + 1);
    switch (s.op) {
      case Step::Put: {
        auto data = Bytes(std::max(s.n, 0), nextIn);
        result = q.Put(s.n, data.data());
        // Only the bytes taken count: with 7 held of 10, a put of 5 offers 7 to 11, stores 7 to 9,
        // and the next put starts at 10.
        nextIn = static_cast<uint8_t>(nextIn + result);
        break;
      }
      case Step::Take:
      case Step::Peek:
        result = q.Get(s.op == Step::Take, s.n, buf.data());
        for (int k = 0; k < result; ++k) ASSERT_EQ(buf[k], static_cast<uint8_t>(nextOut + k)) << "byte " << k;
        if (s.op == Step::Take) nextOut = static_cast<uint8_t>(nextOut + result);
        break;
      case Step::Clear:
        q.Clear();
        // The dropped bytes will never come out, so the next one expected is the next one put.
        nextOut = nextIn;
        break;
    }
    EXPECT_EQ(result, s.expectResult);
    EXPECT_EQ(q.Count(), s.expectCount);
    EXPECT_EQ(q.Free(), q.Capacity() - s.expectCount);
    EXPECT_EQ(q.Head(), s.expectHead);
    EXPECT_LE(q.Head() + q.Count(), q.Capacity());
  }
}

constexpr int kCap = CommBuffer::kPortCapacity;

// In PutPastTheEndMovesHeldBytesToFront the put of 2 ends at exactly 5 + 3 + 2 = 10 and head stays
// 5; the put of 4 would end at 14, so head goes to 0.
INSTANTIATE_TEST_SUITE_P(
    Table, CommBufferCases,
    testing::Values(
        Case{"PutMoreThanFreeStoresFree", 10, {{Step::Put, 7, 7, 7, 0}, {Step::Put, 5, 3, 10, 0}}},
        Case{"PutIntoFullQueueTakesNothing", 10, {{Step::Put, 10, 10, 10, 0}, {Step::Put, 1, 0, 10, 0}}},
        Case{"NegativeCountsGiveZero", 10, {{Step::Put, -3, 0, 0, 0}, {Step::Put, 2, 2, 2, 0}, {Step::Take, -1, 0, 2, 0}}},
        Case{"PutPastTheEndMovesHeldBytesToFront",
             10,
             {{Step::Put, 8, 8, 8, 0}, {Step::Take, 5, 5, 3, 5}, {Step::Put, 2, 2, 5, 5}, {Step::Put, 4, 4, 9, 0},
              {Step::Take, 9, 9, 0, 0}}},
        Case{"PeekLeavesCountAndGivesSameBytesTwice",
             10,
             {{Step::Put, 4, 4, 4, 0}, {Step::Peek, 3, 3, 4, 0}, {Step::Peek, 3, 3, 4, 0}, {Step::Take, 4, 4, 0, 0}}},
        Case{"RemovingAllResetsHead", 10, {{Step::Put, 6, 6, 6, 0}, {Step::Take, 2, 2, 4, 2}, {Step::Take, 4, 4, 0, 0}}},
        Case{"GetMoreThanHeldCopiesHeld", 10, {{Step::Put, 3, 3, 3, 0}, {Step::Take, 8, 3, 0, 0}}},
        Case{"ClearKeepsHeadThenFullPutFits",
             kCap,
             {{Step::Put, 100, 100, 100, 0}, {Step::Take, 40, 40, 60, 40}, {Step::Clear, 0, 0, 0, 40},
              {Step::Put, kCap, kCap, kCap, 0}, {Step::Take, kCap, kCap, 0, 0}}}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(CommBuffer, DoneLeavesAQueueThatTakesNothing) {
  CommBuffer q;
  ASSERT_TRUE(q.Init(16));
  // Done sets the capacity to 0, so Free is 0 afterwards and not 16.
  q.Done();
  uint8_t b = 1;
  EXPECT_FALSE(q.Ready());
  EXPECT_EQ(q.Put(1, &b), 0);
  EXPECT_EQ(q.Get(true, 1, &b), 0);
  EXPECT_EQ(q.Free(), 0);
}

}  // namespace
