#include "comm_thread.h"

#include <algorithm>

namespace {

struct Launch {
  CommThreadEntry entry;
  void* param;
};

void* Trampoline(void* raw) {
  Launch launch = *static_cast<Launch*>(raw);
  delete static_cast<Launch*>(raw);
  launch.entry(launch.param);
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
  auto* launch = new Launch{entry, param};
  started_ = pthread_create(&thread_, &attr, Trampoline, launch) == 0;
  pthread_attr_destroy(&attr);
  if (!started_) delete launch;
  return started_;
}

void CommThread::Name(const char* name) {
  if (started_) pthread_setname_np(thread_, name);
}

void CommThread::Join() {
  if (!started_) return;
  pthread_join(thread_, nullptr);
  started_ = false;
}

void CommThread::Abandon() {
  if (!started_) return;
  pthread_detach(thread_);
  started_ = false;
}
