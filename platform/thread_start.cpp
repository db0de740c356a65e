#include "thread_start.h"

#include <pthread.h>

#include <cstring>

namespace {

struct Start {
  ThreadEntry entry;
  void* param;
  char name[16];  // what the system keeps of a thread's name
};

void* Trampoline(void* raw) {
  const Start start = *static_cast<Start*>(raw);
  delete static_cast<Start*>(raw);
  // Named from inside: the id of a detached thread is not the starter's to
  // use once the thread may have ended.
  if (start.name[0]) pthread_setname_np(pthread_self(), start.name);
  start.entry(start.param);
  return nullptr;
}

}  // namespace

bool StartDetachedThread(std::size_t stackSize, const char* name, ThreadEntry entry, void* param) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stackSize);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* start = new Start{entry, param, {}};
  if (name) std::strncpy(start->name, name, sizeof start->name - 1);
  pthread_t thread{};
  const bool started = pthread_create(&thread, &attr, Trampoline, start) == 0;
  pthread_attr_destroy(&attr);
  if (!started) delete start;
  return started;
}
