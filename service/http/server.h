// The wall service's HTTP/1.1 server: a few event-loop threads hold every
// connection (thousands of slow or idle clients and open event streams cost
// no thread each), and a pool of workers runs the route handlers, which may
// wait on the database.
//
// Every limit is a setting. A janitor pass a few times a second closes each
// connection that has been too long in its state (reading headers, reading
// a body, idle between requests, being written to) and logs the limit's name.
// When connections run short, idle keep-alive ones are closed first.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "router.h"

namespace service::http {

struct ServerSettings {
  // From a request's first byte to the end of its headers.
  std::chrono::milliseconds headerTimeout{10'000};
  // From the end of the headers to the end of the body.
  std::chrono::milliseconds bodyTimeout{10'000};
  // A keep-alive connection waiting for its next request.
  std::chrono::milliseconds idleTimeout{30'000};
  // A reply not taken by the client within this is abandoned.
  std::chrono::milliseconds writeTimeout{10'000};
  // After a stop: how long requests in flight may take to finish.
  std::chrono::milliseconds grace{10'000};
  std::size_t maxConnections = 4000;
  std::size_t maxPerAddress = 64;
  std::size_t headerMax = 8192;
  // Bytes an event stream may have waiting for a slow reader before it is
  // dropped.
  std::size_t streamBacklogMax = 1 << 20;
  int ioThreads = 2;
  int workerThreads = 8;
};

class Server {
 public:
  using Log = std::function<void(const std::string&)>;

  Server(const Router& router, ServerSettings settings, Log log);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds and listens. A port another process listens on is refused (no
  // port sharing), with error saying so.
  bool Listen(const std::string& address, int port, std::string* error);
  int Port() const;

  // Serves until Stop; then accepts no more, closes idle connections and
  // streams, lets requests in flight finish within the grace period, and
  // returns.
  void Run();
  // From any thread.
  void Stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace service::http
