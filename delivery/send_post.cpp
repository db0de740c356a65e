#include "send_post.h"

#include <httplib.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace delivery {
namespace {

struct Address {
  std::string schemeHostPort;
  std::string path;
};

// "http://host:port/path?query" -> "http://host:port" and "/path?query".
Address SplitUrl(const std::string& url) {
  const size_t scheme = url.find("://");
  const size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t slash = url.find_first_of("/?#", start);
  if (slash == std::string::npos) return {url, "/"};
  std::string path = url.substr(slash);
  if (const size_t hash = path.find('#'); hash != std::string::npos) path.erase(hash);
  if (path.empty() || path[0] != '/') path.insert(0, "/");
  return {url.substr(0, slash), path};
}

// Seconds and microseconds of a duration, as the client's time-out setters take them.
void SetTimeouts(httplib::Client& client, std::chrono::milliseconds timeout) {
  const auto sec = static_cast<time_t>(timeout.count() / 1000);
  const auto usec = static_cast<time_t>((timeout.count() % 1000) * 1000);
  client.set_connection_timeout(sec, usec);
  client.set_read_timeout(sec, usec);
  client.set_write_timeout(sec, usec);
}

// The client's error in words a sysop reads in a log.
std::string ErrorText(httplib::Error error) {
  switch (error) {
    case httplib::Error::Connection: return "cannot connect to the service";
    case httplib::Error::ConnectionTimeout: return "no connection within the time limit";
    case httplib::Error::Read: return "the reply was cut off or did not come in time";
    case httplib::Error::Write: return "the request could not be sent whole";
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLServerVerification: return "no secure connection: " + httplib::to_string(error);
    default: return "network error: " + httplib::to_string(error);
  }
}

}  // namespace

Outcome OutcomeOf(int status) {
  if (status >= 200 && status < 300) return Outcome::kStored;
  // A client error that another try cannot mend: wrong login, a field the
  // service will not take, an address that does not add.
  if (status >= 400 && status < 500 && status != 408 && status != 425 && status != 429) return Outcome::kRefused;
  return Outcome::kRetry;
}

std::string ReasonText(std::string_view body) {
  std::string out;
  for (char c : body) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '\n' || c == '\r' || c == '\t') {
      if (!out.empty() && out.back() != ' ') out.push_back(' ');
    } else if (b >= 32 && b != 127) {
      out.push_back(c);
    }
    if (out.size() >= 300) break;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

SendResult SendPost(const PostRequest& request, std::chrono::milliseconds timeout) {
  const Address address = SplitUrl(request.url);
  httplib::Client client(address.schemeHostPort);
  if (!client.is_valid()) return {Outcome::kRefused, 0, "the service address " + address.schemeHostPort +
                                                            " cannot be used"};
  SetTimeouts(client, timeout);
  client.set_basic_auth(request.user, request.password);
  client.set_keep_alive(false);

  // The client's own time-outs bound each step; this bounds the sum, so a
  // service that trickles its reply cannot hold the caller's node.
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  bool cutOff = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> hold(lock);
    if (changed.wait_for(hold, timeout, [&] { return done; })) return;
    cutOff = true;
    client.stop();
    // A name lookup cannot be stopped; the post is safe in the outbox.
    if (!changed.wait_for(hold, std::chrono::seconds(2), [&] { return done; })) std::_Exit(75);
  });

  httplib::Result reply =
      client.Post(address.path, request.body, "application/x-www-form-urlencoded");
  bool wasCutOff;
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
    wasCutOff = cutOff;
  }
  changed.notify_all();
  watchdog.join();

  if (!reply) {
    std::string why = wasCutOff ? "no answer within " + std::to_string(timeout.count() / 1000) + " s"
                                : ErrorText(reply.error());
    return {Outcome::kRetry, 0, why};
  }
  return {OutcomeOf(reply->status), reply->status, ReasonText(reply->body)};
}

}  // namespace delivery
