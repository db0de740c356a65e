// The queue side that both transports share, on a port whose workers move
// nothing: what the door's calls do with the queues, the carrier and the
// request events.
#include "queued_port.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Workers that end at once: the queues stay as the test leaves them.
void EndAtOnce(void* param) {
  auto* set = static_cast<CommWorkerSet*>(static_cast<CommWorkerSetBase*>(param));
  set->ReaderDone.Raise();
  set->WriterDone.Raise();
}

class StillPort : public QueuedPort {
 public:
  StillPort() { SetWorkerEntries(EndAtOnce, EndAtOnce); }
  ~StillPort() override { StopWorkers(); }
  std::atomic<bool> carrier{true};
  std::atomic<int> carrierAsked{0};

  CommWorkerSet& Set() { return *set_; }
  // What a receiving worker does: queue under InLock, then update the
  // input wait descriptor.
  void Receive(int n) {
    CommHold hold(set_->InLock);
    Put(set_->InQueue, n);
    UpdateInputReady(*set_);
  }
  void LineDown() { MarkLineDown(set_); }
  void FillIn(int n) {
    CommHold hold(set_->InLock);
    Put(set_->InQueue, n);
  }
  void FillOut(int n) {
    CommHold hold(set_->OutLock);
    Put(set_->OutQueue, n);
  }
  int32_t OutCount() {
    CommHold hold(set_->OutLock);
    return set_->OutQueue.Count();
  }

  void OpenHandle(int32_t) override {}
  bool Open(uint8_t, int32_t, uint8_t, char, uint8_t) override { return true; }
  bool OpenPort(uint8_t) override { return true; }
  void SetDtr(bool) override {}
  bool CharReady() override { return InputCount() > 0; }
  bool Carrier() override {
    ++carrierAsked;
    return carrier;
  }
  int32_t GetHandle() override { return -1; }
  void Close() override {}
  void Resume(bool) override {}

 protected:
  CommWorkerSet* NewWorkers() override { return new CommWorkerSet; }
  FdWatch InputWatch(CommWorkerSet&) override { return {}; }
  FdWatch OutputWatch(CommWorkerSet&) override { return {}; }
  bool WriteStep(CommWorkerSet&) override { return false; }
  void ReadStep(CommWorkerSet&, const WorkerWake&) override {}

 private:
  static void Put(CommBuffer& q, int n) {
    std::vector<uint8_t> bytes(static_cast<size_t>(n), 'x');
    q.Put(n, bytes.data());
  }
};

// Drops the port's carrier once a call on the door's thread is seen waiting
// for it (it asked for the carrier), and notes that it did so first, so a
// call that returns without waiting for the drop is caught.
class CarrierDrop {
 public:
  explicit CarrierDrop(StillPort& port) {
    port.carrierAsked = 0;
    thread_ = std::thread([this, &port] {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (port.carrierAsked == 0 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
      dropped_ = true;
      port.carrier = false;
    });
  }
  ~CarrierDrop() { thread_.join(); }
  bool Dropped() const { return dropped_; }

 private:
  std::atomic<bool> dropped_{false};
  std::thread thread_;
};

TEST(QueuedPort, SendBufWhenCarrierGoesWritesWhatFits) {
  StillPort port;
  ASSERT_TRUE(port.StartWorkers());
  port.FillOut(CommBuffer::kPortCapacity - 4);
  port.carrier = false;
  const uint8_t data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  int32_t written = -1;
  port.SendBuf(data, 10, written);
  EXPECT_EQ(written, 4);
  EXPECT_TRUE(port.Set().WriteRequest.IsRaised());
}

TEST(QueuedPort, ReadBufWhenCarrierDropsReadsWhatCame) {
  StillPort port;
  ASSERT_TRUE(port.StartWorkers());
  port.FillIn(2);
  CarrierDrop drop(port);
  uint8_t data[5] = {};
  int32_t read = -1;
  port.ReadBuf(data, 5, read);
  EXPECT_TRUE(drop.Dropped()) << "a short read waits for more until the carrier goes";
  EXPECT_EQ(read, 2);
  EXPECT_TRUE(port.Set().ReadRequest.IsRaised());
}

TEST(QueuedPort, InputWaitDescriptorFollowsTheInputQueue) {
  StillPort port;
  ASSERT_TRUE(port.StartWorkers());
  const int fd = port.InputWaitFd();
  ASSERT_GE(fd, 0);
  auto readable = [fd] {
    FdWatch watch{fd, kFdReadable};
    return FdWait(&watch, 1, 0) == 1;
  };
  EXPECT_FALSE(readable());
  port.Receive(2);
  EXPECT_TRUE(readable());
  uint8_t b;
  int32_t read = 0;
  port.ReadBuf(&b, 1, read);
  EXPECT_TRUE(readable()) << "one byte still queued";
  port.ReadBuf(&b, 1, read);
  EXPECT_FALSE(readable()) << "queue empty, line up";
  port.Receive(1);
  port.PurgeIn();
  EXPECT_FALSE(readable()) << "purged";
  port.LineDown();
  EXPECT_TRUE(readable()) << "line down wakes a key wait";
  port.carrier = false;
  port.ReadBuf(&b, 1, read);
  EXPECT_TRUE(readable()) << "and keeps it awake";
}

TEST(QueuedPort, DrainReturnsAtOnceWithOneByteQueued) {
  StillPort port;
  ASSERT_TRUE(port.StartWorkers());
  port.FillOut(1);
  int idles = 0;
  static int* counter;
  counter = &idles;
  port.Drain([] { ++*counter; });
  EXPECT_EQ(idles, 0);
  // With more queued it waits until the carrier goes.
  port.FillOut(1);
  CarrierDrop drop(port);
  port.Drain(nullptr);
  EXPECT_TRUE(drop.Dropped()) << "two bytes queued: the drain waits for the carrier";
  EXPECT_EQ(port.OutCount(), 2);
}

TEST(QueuedPort, SendStringOfEmptyTextQueuesNothingAndWakesSender) {
  StillPort port;
  ASSERT_TRUE(port.StartWorkers());
  port.SendString("");
  EXPECT_EQ(port.OutCount(), 0);
  EXPECT_TRUE(port.Set().WriteRequest.IsRaised());
}

TEST(QueuedPort, WithoutWorkersNothingIsQueuedOrFree) {
  StillPort port;  // never started: the queues do not exist
  int32_t inFree = -1, outFree = -1, inUsed = -1, outUsed = -1;
  port.GetBufferInfo(inFree, outFree, inUsed, outUsed);
  EXPECT_EQ(inFree + outFree + inUsed + outUsed, 0);
  EXPECT_FALSE(port.CanSend(1));
  EXPECT_FALSE(port.SendChar('a'));
  EXPECT_EQ(port.ReadChar(), 0);
}

}  // namespace

TEST(QueuedPort, HeldSendsWakeTheSenderOnceWhenTheLastHoldEnds) {
  StillPort port;
  ASSERT_TRUE(port.StartWorkers());
  CommEvent& request = port.Set().WriteRequest;
  port.HoldWakes(true);
  port.HoldWakes(true);  // holds nest
  port.SendChar('a');
  const uint8_t run[3] = {'b', 'c', 'd'};
  int32_t written = 0;
  port.SendBuf(run, 3, written);
  EXPECT_FALSE(request.IsRaised());
  port.HoldWakes(false);
  EXPECT_FALSE(request.IsRaised());
  port.HoldWakes(false);
  EXPECT_TRUE(request.IsRaised());

  // Without a hold the first byte into an empty queue wakes at once, and a
  // close's flush never leaves a held wake behind.
  request.Lower();
  { CommHold hold(port.Set().OutLock); port.Set().OutQueue.Clear(); }
  port.SendChar('e');
  EXPECT_TRUE(request.IsRaised());
  request.Lower();
  { CommHold hold(port.Set().OutLock); port.Set().OutQueue.Clear(); }
  port.HoldWakes(true);
  port.SendChar('f');
  port.carrier = false;
  port.FlushOutput(0);
  EXPECT_TRUE(request.IsRaised());
}
