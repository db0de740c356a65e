// The wall live, as Server-Sent Events: one event per new entry, whichever
// instance stored it, its id in the event's id field so that a client coming
// back with Last-Event-ID gets what it missed. One thread waits on the store
// for new entries and hands each to every listener's connection; listeners
// cost no thread each.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "request.h"
#include "wall_store.h"

namespace service::api {

struct EventHubSettings {
  // A comment line this often keeps proxies from closing a quiet stream.
  std::chrono::milliseconds heartbeat{15'000};
  // How long one wait on the store lasts before it is asked again.
  std::chrono::milliseconds poll{1'000};
  // What a resuming client is sent at most of what it missed.
  int resumeMax = 1000;
};

class EventHub {
 public:
  EventHub(const WallStore& store, EventHubSettings settings = {});
  ~EventHub();
  EventHub(const EventHub&) = delete;
  EventHub& operator=(const EventHub&) = delete;

  void Start();
  void Stop();

  // GET /api/v1/events: a stream, or 400 for a Last-Event-ID that is not an
  // id, 503 when the store cannot say where the wall stands.
  http::Reply Open(const http::Request& request);


 private:
  struct Listener {
    std::shared_ptr<http::StreamSink> sink;
    long long lastSent = 0;
  };
  void Attach(std::shared_ptr<http::StreamSink> sink, long long after);
  void Run();
  void Broadcast(const std::vector<StoredOneLiner>& entries);
  void Heartbeat();

  const WallStore& store_;
  const EventHubSettings settings_;
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
  long long sent_ = 0;  // the newest id handed out
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The event text of one entry: "id: 42\ndata: {...}\n\n".
std::string EventFor(const StoredOneLiner& entry);

}  // namespace service::api
