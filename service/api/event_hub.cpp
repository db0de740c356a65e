#include "event_hub.h"

#include <algorithm>

#include "json_list.h"

namespace service::api {
namespace {

// Client reconnects after this many milliseconds.
constexpr const char* kPrologue = "retry: 3000\n\n";

bool ParseId(const std::string& text, long long& id) {
  if (text.empty() || text.size() > 18 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  id = std::stoll(text);
  return true;
}

}  // namespace

std::string EventFor(const StoredOneLiner& entry) {
  return "id: " + std::to_string(entry.id) + "\ndata: " + OneLinerJson(entry) + "\n\n";
}

EventHub::EventHub(const WallStore& store, EventHubSettings settings) : store_(store), settings_(settings) {}

EventHub::~EventHub() { Stop(); }

void EventHub::Start() {
  WallMarker marker;
  if (store_.Marker(marker).ok()) sent_ = marker.newestId;
  thread_ = std::thread([this] { Run(); });
}

void EventHub::Stop() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  for (auto& l : listeners_) l.sink->Close();
  listeners_.clear();
}

http::Reply EventHub::Open(const http::Request& request) {
  long long after = 0;
  if (auto last = request.Header("Last-Event-ID")) {
    if (!ParseId(*last, after)) return http::Reply::Text(400, "Last-Event-ID must be the id of an entry");
  } else {
    WallMarker marker;
    if (StoreStatus st = store_.Marker(marker); !st.ok()) return http::Reply::Text(503, st.reason);
    after = marker.newestId;
  }
  http::Reply reply;
  reply.contentType = "text/event-stream; charset=utf-8";
  reply.With("Cache-Control", "no-cache");
  // Proxies in front of the service must pass events on at once.
  reply.With("X-Accel-Buffering", "no");
  reply.stream = [this, after](std::shared_ptr<http::StreamSink> sink) { Attach(std::move(sink), after); };
  return reply;
}

void EventHub::Attach(std::shared_ptr<http::StreamSink> sink, long long after) {
  sink->Send(kPrologue);
  std::lock_guard lock(mutex_);
  long long lastSent = after;
  // What the client missed (a resuming one, or anything stored since it
  // asked), in the order it was stored. Held under the lock so that nothing
  // the thread hands out meanwhile is sent twice or passed over.
  std::vector<StoredOneLiner> missed;
  if (store_.After(after, settings_.resumeMax, missed).ok()) {
    for (const auto& e : missed) sink->Send(EventFor(e));
    if (!missed.empty()) lastSent = missed.back().id;
  }
  listeners_.push_back({std::move(sink), lastSent});
}

void EventHub::Broadcast(const std::vector<StoredOneLiner>& entries) {
  std::vector<std::string> events;
  events.reserve(entries.size());
  for (const auto& e : entries) events.push_back(EventFor(e));
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [](const Listener& l) { return l.sink->Closed(); });
  for (auto& l : listeners_) {
    std::string batch;
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (entries[i].id > l.lastSent) batch += events[i];
    if (!batch.empty()) {
      l.sink->Send(std::move(batch));
      l.lastSent = entries.back().id;
    }
  }
  if (!entries.empty()) sent_ = std::max(sent_, entries.back().id);
}

void EventHub::Heartbeat() {
  std::lock_guard lock(mutex_);
  std::erase_if(listeners_, [](const Listener& l) { return l.sink->Closed(); });
  for (auto& l : listeners_) l.sink->Send(": keep-alive\n\n");
}

void EventHub::Run() {
  auto nextBeat = std::chrono::steady_clock::now() + settings_.heartbeat;
  while (!stop_) {
    long long newest = 0;
    long long from;
    {
      std::lock_guard lock(mutex_);
      from = sent_;
    }
    StoreStatus st = store_.WaitForNew(from, settings_.poll, newest);
    if (stop_) break;
    if (st.ok() && newest > from) {
      std::vector<StoredOneLiner> entries;
      // Several pages when a burst outran one wait.
      while (!stop_ && store_.After(from, settings_.resumeMax, entries).ok() && !entries.empty()) {
        Broadcast(entries);
        from = entries.back().id;
        if (static_cast<int>(entries.size()) < settings_.resumeMax) break;
      }
      std::lock_guard lock(mutex_);
      // Entries hidden before they could be sent are passed over.
      if (entries.empty()) sent_ = std::max(sent_, newest);
    } else if (!st.ok()) {
      // The store is away: ask again after one wait, not at once.
      std::this_thread::sleep_for(settings_.poll);
    }
    if (std::chrono::steady_clock::now() >= nextBeat) {
      Heartbeat();
      nextBeat = std::chrono::steady_clock::now() + settings_.heartbeat;
    }
  }
}

}  // namespace service::api
