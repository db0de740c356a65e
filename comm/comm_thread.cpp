#include "comm_thread.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

struct CommThread::Shared {
  CommThreadEntry entry = nullptr;
  void* param = nullptr;
  pthread_t thread{};
  std::mutex mutex;
  std::condition_variable finishedChanged;
  bool finished = false;
};

namespace {

void* Trampoline(void* raw) {
  // The thread holds its own reference, so the record outlives an owner
  // that abandoned it.
  std::shared_ptr<CommThread::Shared> shared(*static_cast<std::shared_ptr<CommThread::Shared>*>(raw));
  delete static_cast<std::shared_ptr<CommThread::Shared>*>(raw);
  shared->entry(shared->param);
  {
    std::lock_guard lock(shared->mutex);
    shared->finished = true;
  }
  shared->finishedChanged.notify_all();
  return nullptr;
}

// Enough for the worker loops under AddressSanitizer and ThreadSanitizer.
constexpr uint32_t kStackFloor = 256 * 1024;

}  // namespace

CommThread::~CommThread() {
  if (started_) Abandon();
}

bool CommThread::Start(uint32_t stackSize, CommThreadEntry entry, void* param) {
  if (started_) return false;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, std::max(stackSize, kStackFloor));
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  shared_ = std::make_shared<Shared>();
  shared_->entry = entry;
  shared_->param = param;
  auto* handOver = new std::shared_ptr<Shared>(shared_);
  started_ = pthread_create(&shared_->thread, &attr, Trampoline, handOver) == 0;
  pthread_attr_destroy(&attr);
  if (!started_) {
    delete handOver;
    shared_.reset();
  }
  return started_;
}

void CommThread::Name(const char* name) {
  if (started_) pthread_setname_np(shared_->thread, name);
}

void CommThread::Join() {
  if (!started_) return;
  std::unique_lock lock(shared_->mutex);
  shared_->finishedChanged.wait(lock, [&] { return shared_->finished; });
  lock.unlock();
  shared_.reset();
  started_ = false;
}

void CommThread::Abandon() {
  if (!started_) return;
  shared_.reset();
  started_ = false;
}
