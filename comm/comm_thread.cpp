/*
 * Runs a worker on a detached thread whose owner can either wait for its entry routine to return
 * or walk away. Owner and thread each hold a reference to one record, and the last to let go frees
 * it.
 */
#include "comm_thread.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "thread_start.h"

struct CommThread::Shared {
  CommThreadEntry entry = nullptr;
  void* param = nullptr;
  std::mutex mutex;
  std::condition_variable finishedChanged;
  bool finished = false;
};

namespace {

void Trampoline(void* raw) {
  // The thread holds its own reference, so the record outlives an owner
  // that abandoned it.
  std::shared_ptr<CommThread::Shared> shared(*static_cast<std::shared_ptr<CommThread::Shared>*>(raw));
  delete static_cast<std::shared_ptr<CommThread::Shared>*>(raw);
  shared->entry(shared->param);
  {
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
  }
  // The local reference keeps the condition variable alive here even if Join has already returned.
  shared->finishedChanged.notify_all();
}

// Enough for the worker loops under AddressSanitizer and ThreadSanitizer.
constexpr uint32_t kStackFloor = 256 * 1024;

}  // namespace

CommThread::~CommThread() {
  if (started_) Abandon();
}

bool CommThread::Start(uint32_t stackSize, const char* name, CommThreadEntry entry, void* param) {
  if (started_) return false;
  shared_ = std::make_shared<Shared>();
  shared_->entry = entry;
  shared_->param = param;
  auto* handOver = new std::shared_ptr<Shared>(shared_);
  // A request for 16384 bytes, as QueuedPort makes, becomes 262144.
  started_ = StartDetachedThread(std::max(stackSize, kStackFloor), name, Trampoline, handOver);
  if (!started_) {
    // No thread took over the copy, so it is freed here.
    delete handOver;
    shared_.reset();
  }
  return started_;
}

void CommThread::Join() {
  if (!started_) return;
  std::unique_lock lock(shared_->mutex);
  shared_->finishedChanged.wait(lock, [&] { return shared_->finished; });
  // Unlocked first, since the reset may free the record and its mutex.
  lock.unlock();
  shared_.reset();
  started_ = false;
}

void CommThread::Abandon() {
  if (!started_) return;
  shared_.reset();
  started_ = false;
}
