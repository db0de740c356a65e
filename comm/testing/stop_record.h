// A port that notes how each stop ended each worker: whether the worker's
// done event fired within the grace time, or the grace ran out and the
// worker was left running. Tests check the order of events, not the clock.
#pragma once

#include <vector>

#include "queued_port.h"

namespace commtest {

template <typename Port>
class StopRecord : public Port {
 public:
  using Port::Port;
  // The workers call into the port: they stop before this part of it goes.
  ~StopRecord() override { this->StopWorkers(); }
  // One entry per worker waited for, in the order of the waits: true when
  // it ended within its grace.
  std::vector<bool> ended;

 protected:
  bool AwaitWorkerEnd(CommEvent& done) override {
    const bool inTime = Port::AwaitWorkerEnd(done);
    ended.push_back(inTime);
    return inTime;
  }
};

}  // namespace commtest
