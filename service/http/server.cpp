/*
 * Serves HTTP on a set of event loops and runs handlers on a separate worker pool. Admit counts a
 * connection in or refuses it, then its loop runs the Session coroutine, which reads requests,
 * finds routes and writes replies until it ends in Release. Each state change restarts a clock,
 * and a janitor timer per loop closes connections past their state's limit; the closed socket
 * fails the pending read or write, which wakes the session. Connections belong to one loop's
 * thread, while the counts are shared. Listen must succeed before Run, and Stop makes Run return.
 */
#include "server.h"

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace service::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using boost::system::error_code;

namespace {

constexpr auto kJanitorPeriod = std::chrono::milliseconds(200);
// After an early refusal (401, 413) the unread body is drained for a moment,
// so that closing does not reset the connection before the client has read
// the answer.
constexpr auto kLingerTime = std::chrono::milliseconds(2000);
constexpr std::size_t kLingerBytes = 1 << 16;

// A request the client sent wrong, as opposed to one it broke off.
bool IsMalformed(const error_code& ec) {
  // bad_target only serves to get at the category of HTTP parse errors. Socket errors such as a
  // reset belong to another category and so get no answer.
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category() &&
         ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message && ec != bhttp::error::need_more;
}

// The connection's state names the limit that applies to it.
enum class State { kIdle, kHeader, kBody, kHandling, kWriting, kStreaming, kLingering };

const char* LimitName(State s) {
  switch (s) {
    case State::kIdle: return "idle_timeout";
    case State::kHeader: return "header_timeout";
    case State::kBody: return "body_timeout";
    case State::kWriting: return "write_timeout";
    case State::kLingering: return "linger_timeout";
    default: return "";
  }
}

// Builds the response as one string for a single write. A 304 or 204 carries no body and neither
// of the two content headers; a HEAD reply keeps the Content-Length of the body it leaves out.
std::string Serialize(const Reply& reply, bool head, bool keepAlive, bool http10) {
  std::string out;
  out.reserve(160 + reply.body.size());
  out += "HTTP/1.1 ";
  out += std::to_string(reply.status);
  out += ' ';
  out += StatusPhrase(reply.status);
  out += "\r\n";
  bool noBody = reply.status == 304 || reply.status == 204;
  if (!noBody) {
    out += "Content-Type: " + reply.contentType + "\r\n";
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  }
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  // HTTP/1.1 connections persist by default, so only a close is announced; an HTTP/1.0 client
  // expects a close and has to be told that the connection stays.
  if (!keepAlive)
    out += "Connection: close\r\n";
  else if (http10)
    out += "Connection: keep-alive\r\n";
  out += "\r\n";
  if (!head && !noBody) out += reply.body;
  return out;
}

}  // namespace

struct Connection {
  explicit Connection(tcp::socket s) : socket(std::move(s)) {}
  tcp::socket socket;
  std::string address;
  // A client that connects and sends nothing is held to the header limit, as its clock starts at
  // construction.
  State state = State::kHeader;
  Clock::time_point since = Clock::now();
  bool closed = false;
  // Set when connections ran short while the reply was still going out:
  // the connection closes once it has gone rather than wait idle.
  bool closeWhenIdle = false;
  std::list<std::shared_ptr<Connection>>::iterator self;

  void Enter(State s) {
    state = s;
    since = Clock::now();
  }
  // May be called repeatedly. The list entry and the counts stay until the session wakes and calls
  // Release, so code walking the list can call this.
  void Close() {
    if (closed) return;
    closed = true;
    error_code ec;
    socket.shutdown(tcp::socket::shutdown_both, ec);
    socket.close(ec);
  }
};

// One event loop: its own connections, touched only from its thread.
struct Loop {
  asio::io_context context{1};
  std::list<std::shared_ptr<Connection>> connections;
  asio::steady_timer janitor{context};
};

// The far end of an event stream, on the connection's loop.
class SocketSink : public StreamSink, public std::enable_shared_from_this<SocketSink> {
 public:
  SocketSink(std::shared_ptr<Connection> conn, asio::io_context& context, std::size_t backlogMax)
      : conn_(std::move(conn)), context_(context), backlogMax_(backlogMax) {}

  // Can be called off the loop: the bytes move into a step posted to it, where the queue lives.
  // Only closed_ is read here, which is why it is atomic.
  void Send(std::string bytes) override {
    if (closed_) return;
    asio::post(context_, [self = shared_from_this(), bytes = std::move(bytes)]() mutable {
      if (self->closed_ || self->conn_->closed) return;
      self->queued_ += bytes.size();
      self->queue_.push_back(std::move(bytes));
      // Bytes in flight are not counted: with a limit of 100, 60 in flight and 70 queued, a
      // further 40 makes 110 and closes the stream. A single chunk over the limit does so even on
      // an empty queue, as the test comes before the write.
      if (self->queued_ > self->backlogMax_) {
        self->Shut();
        return;
      }
      if (!self->writing_) self->WriteNext();
    });
  }

  bool Closed() const override { return closed_ || connClosed_; }

  // Lets queued bytes go out first: during a write it only sets the flag, and the write's handler
  // shuts the connection once the queue is empty.
  void Close() override {
    asio::post(context_, [self = shared_from_this()] {
      self->closing_ = true;
      if (!self->writing_) self->Shut();
    });
  }

  // The client went away (called on the loop).
  void Gone() {
    connClosed_ = true;
    closed_ = true;
  }

 private:
  // Needs a non-empty queue and no write in progress, since two writes at once could mix their
  // bytes on the wire. The chunk moves to inFlight_ because async_write refers to it until
  // completion.
  void WriteNext() {
    writing_ = true;
    inFlight_ = std::move(queue_.front());
    queue_.pop_front();
    queued_ -= inFlight_.size();
    asio::async_write(conn_->socket, asio::buffer(inFlight_),
                      [self = shared_from_this()](error_code ec, std::size_t) {
                        self->writing_ = false;
                        if (ec) return self->Shut();
                        if (!self->queue_.empty()) return self->WriteNext();
                        if (self->closing_) self->Shut();
                      });
  }

  // Closing the connection also ends the read Stream waits in, and with it the session.
  void Shut() {
    closed_ = true;
    queue_.clear();
    queued_ = 0;
    conn_->Close();
  }

  std::shared_ptr<Connection> conn_;
  asio::io_context& context_;
  const std::size_t backlogMax_;
  std::deque<std::string> queue_;
  std::string inFlight_;
  std::size_t queued_ = 0;  // bytes in queue_
  bool writing_ = false;
  bool closing_ = false;
  std::atomic<bool> closed_{false};
  std::atomic<bool> connClosed_{false};
};

struct Server::Impl {
  Impl(const Router& r, ServerSettings s, Log l)
      : router(r), settings(s), log(std::move(l)), workers(static_cast<std::size_t>(std::max(1, s.workerThreads))) {
    // Zero or less still gives one loop. Loops sit behind pointers because handlers hold
    // references to them, which must survive the vector growing.
    int n = std::max(1, settings.ioThreads);
    for (int i = 0; i < n; ++i) loops.push_back(std::make_unique<Loop>());
    acceptor.emplace(loops[0]->context);
  }

  // Read from the loops without a lock, and sessions keep pointers to its routes across waits, so
  // it must outlive the server and stay unchanged while Run is active.
  const Router& router;
  const ServerSettings settings;
  const Log log;
  std::vector<std::unique_ptr<Loop>> loops;
  asio::thread_pool workers;
  std::optional<tcp::acceptor> acceptor;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> total{0};
  std::mutex addressMutex;
  std::map<std::string, std::size_t> perAddress;
  std::size_t nextLoop = 0;
  // Written before stopping is set and read only after stopping is seen true, so it needs no lock.
  Clock::time_point stopAt;

  // Runs fn on a worker and resumes the caller on ex, its own loop. Not a
  // coroutine itself, and called with named functions only: GCC 12 may
  // destroy a temporary in a co_await expression twice.
  template <class F>
  asio::awaitable<Reply> OnWorkers(asio::any_io_executor ex, F fn) {
    return asio::async_initiate<decltype(asio::use_awaitable), void(Reply)>(
        [this, ex, fn = std::move(fn)](auto handler) mutable {
          asio::post(workers, [ex, fn = std::move(fn), handler = std::move(handler)]() mutable {
            Reply reply;
            try {
              reply = fn();
            } catch (const std::exception& e) {
              reply = Reply::Text(500, "the request failed");
            }
            // The worker must not resume the coroutine itself, since the session's state belongs
            // to the loop; this second post carries the reply back there.
            asio::post(ex, [reply = std::move(reply), handler = std::move(handler)]() mutable {
              handler(std::move(reply));
            });
          });
        },
        asio::use_awaitable);
  }

  // Accepts one connection, then starts itself again. The handler runs on the first loop, which
  // owns the acceptor, while the new socket is bound to a loop picked in turn: with three loops,
  // 0, 1, 2, 0.
  void Accept() {
    Loop& loop = *loops[nextLoop++ % loops.size()];
    acceptor->async_accept(loop.context, [this, &loop](error_code ec, tcp::socket socket) {
      if (ec) {
        if (stopping || ec == asio::error::operation_aborted) return;
        // Out of descriptors, say: try again shortly rather than spin.
        log(std::string("accept failed: ") + ec.message());
        auto timer = std::make_shared<asio::steady_timer>(loops[0]->context, std::chrono::milliseconds(100));
        // The lambda holds the timer, which would otherwise be destroyed on return and its wait
        // cancelled.
        timer->async_wait([this, timer](error_code) { Accept(); });
        return;
      }
      Admit(loop, std::move(socket));
      Accept();
    });
  }

  // Counts the new connection in, or refuses it over a limit.
  void Admit(Loop& loop, tcp::socket socket) {
    error_code ec;
    auto peer = socket.remote_endpoint(ec);
    std::string address = ec ? std::string("?") : peer.address().to_string();
    const char* refused = nullptr;
    // Admit runs on the first loop alone and nothing else raises total, so the count cannot pass
    // the limit between this test and the increment.
    if (total >= settings.maxConnections) {
      refused = "max_connections";
    } else {
      std::lock_guard lock(addressMutex);
      std::size_t& count = perAddress[address];
      if (count >= settings.maxPerAddress)
        refused = "max_per_address";
      else
        ++count;
    }
    if (refused) {
      log("refused " + address + ": " + refused);
      // A refused connection enters neither the counts nor the loop's list, so it closes itself
      // after the write instead of going through Release. Capturing text keeps the bytes alive
      // until then.
      auto conn = std::make_shared<Connection>(std::move(socket));
      asio::post(loop.context, [conn] {
        auto text = std::make_shared<std::string>(
            Serialize(Reply::Text(503, "too many connections, try again later").With("Retry-After", "5"), false,
                      false, false));
        asio::async_write(conn->socket, asio::buffer(*text), [conn, text](error_code, std::size_t) { conn->Close(); });
      });
      return;
    }
    std::size_t now = ++total;
    // Nine tenths in whole numbers: with a limit of 100, shedding starts at the 90th connection.
    if (now * 10 >= settings.maxConnections * 9) ShedIdle();
    auto conn = std::make_shared<Connection>(std::move(socket));
    conn->address = address;
    // The list may be touched only on the loop's thread, hence the post. Insertion precedes
    // co_spawn because the session ends by erasing conn->self.
    asio::post(loop.context, [this, &loop, conn] {
      loop.connections.push_front(conn);
      conn->self = loop.connections.begin();
      asio::co_spawn(loop.context, Session(loop, conn), asio::detached);
    });
  }

  // The last step of a session, undoing what Admit counted. An address whose count falls to zero
  // leaves the map, which would otherwise grow with every address ever seen.
  void Release(Loop& loop, const std::shared_ptr<Connection>& conn) {
    conn->Close();
    loop.connections.erase(conn->self);
    {
      std::lock_guard lock(addressMutex);
      auto it = perAddress.find(conn->address);
      if (it != perAddress.end() && --it->second == 0) perAddress.erase(it);
    }
    --total;
  }

  // Connections are running short: the longest-idle keep-alive ones go
  // first, so that clients with something to say get in.
  void ShedIdle() {
    for (auto& loop : loops) {
      asio::post(loop->context, [this, l = loop.get()] {
        std::size_t shed = 0;
        for (auto it = l->connections.rbegin(); it != l->connections.rend(); ++it) {
          auto& c = *it;
          if (c->closed) continue;
          if (c->state == State::kIdle) {
            c->Close();
            ++shed;
          } else if (c->state == State::kWriting) {
            // Its client may already hold the reply and count it as idle.
            c->closeWhenIdle = true;
          }
        }
        if (shed) log("closed " + std::to_string(shed) + " idle connection(s): max_connections");
      });
    }
  }

  std::chrono::milliseconds LimitOf(State s) const {
    switch (s) {
      case State::kIdle: return settings.idleTimeout;
      case State::kHeader: return settings.headerTimeout;
      case State::kBody: return settings.bodyTimeout;
      case State::kWriting: return settings.writeTimeout;
      case State::kLingering: return std::chrono::duration_cast<std::chrono::milliseconds>(kLingerTime);
      // Handling and streaming have no limit of their own, so a slow handler or a quiet stream is
      // not cut by the janitor before a stop's grace period ends.
      default: return std::chrono::milliseconds::max();
    }
  }

  // Re-arms itself every 200 ms, so a limit may be enforced about that much late. The pending
  // timer also keeps run() from returning on a loop that has no connections.
  void Janitor(Loop& loop) {
    loop.janitor.expires_after(kJanitorPeriod);
    loop.janitor.async_wait([this, &loop](error_code ec) {
      if (ec) return;
      auto now = Clock::now();
      // While connections stay short, idle ones keep going first, including
      // those that turned idle since the last new connection came.
      bool running_short = total * 10 >= settings.maxConnections * 9;
      for (auto& c : loop.connections) {
        if (c->closed) continue;
        if (running_short && c->state == State::kIdle) {
          c->Close();
          continue;
        }
        if (running_short && c->state == State::kWriting) c->closeWhenIdle = true;
        auto limit = LimitOf(c->state);
        // "No limit" is tested first, since converting milliseconds::max() to the clock's finer
        // ticks for the comparison could overflow.
        if (limit == std::chrono::milliseconds::max() || now - c->since < limit) continue;
        if (c->state != State::kIdle && c->state != State::kLingering)
          log("closed " + c->address + ": " + LimitName(c->state));
        c->Close();
      }
      // total spans the loops, so whichever janitor first sees it at zero stops them all without
      // waiting out the grace period.
      if (stopping && total == 0) {
        StopLoops();
        return;
      }
      if (stopping && now >= stopAt) {
        if (total) log("grace period over: " + std::to_string(total.load()) + " connection(s) cut");
        StopLoops();
        return;
      }
      Janitor(loop);
    });
  }

  void StopLoops() {
    for (auto& loop : loops) loop->context.stop();
  }

  // What a stop does on each loop: idle connections, streams and requests
  // whose headers are still coming end now; requests being read or handled
  // finish and then close.
  void StopOnLoop(Loop& loop) {
    for (auto& c : loop.connections)
      if (c->state == State::kIdle || c->state == State::kHeader || c->state == State::kStreaming) c->Close();
  }

  // bytes is a reference and must outlive the wait, so callers pass a named string. Failure comes
  // back in ec, not as an exception.
  asio::awaitable<void> Write(const std::shared_ptr<Connection>& c, const std::string& bytes, error_code& ec) {
    c->Enter(State::kWriting);
    co_await asio::async_write(c->socket, asio::buffer(bytes), asio::redirect_error(asio::use_awaitable, ec));
  }

  // Shuts our side and reads what the client still sends, briefly, before
  // closing.
  asio::awaitable<void> Linger(const std::shared_ptr<Connection>& c) {
    if (c->closed) co_return;
    error_code ec;
    // Ends our side of the connection while still reading. If the client neither closes nor sends,
    // the janitor's limit ends the loop.
    c->socket.shutdown(tcp::socket::shutdown_send, ec);
    c->Enter(State::kLingering);
    std::vector<char> sink(4096);
    std::size_t drained = 0;
    while (!c->closed && drained < kLingerBytes) {
      std::size_t n = co_await c->socket.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
      drained += n;
    }
  }

  asio::awaitable<void> Stream(Loop& loop, const std::shared_ptr<Connection>& c, Reply reply) {
    // No Content-Length is given: the close of the connection marks the end of the stream, so no
    // further request can follow it.
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + reply.contentType + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    error_code ec;
    co_await Write(c, head, ec);
    if (ec || c->closed) co_return;
    c->Enter(State::kStreaming);
    // Tested after entering kStreaming. A stop that walked the list while the head was being
    // written passed over this connection, and without this test the stream would stay open until
    // the grace period ran out.
    if (stopping) co_return;
    auto sink = std::make_shared<SocketSink>(c, loop.context, settings.streamBacklogMax);
    // The stream's opening may look things up (what the client missed).
    auto open = [stream = std::move(reply.stream), sink] {
      stream(sink);
      return Reply{};
    };
    co_await OnWorkers(loop.context.get_executor(), std::move(open));
    // Nothing is expected from the client; a read ends when it goes away.
    std::vector<char> ignored(512);
    while (!c->closed) {
      co_await c->socket.async_read_some(asio::buffer(ignored), asio::redirect_error(asio::use_awaitable, ec));
      if (ec) break;
    }
    // From here Closed is true and Send drops its bytes for whoever still holds the sink.
    sink->Gone();
  }

  // Serves one request after another; each break leads to Linger, if wanted, and then to Release.
  // c->closed is tested again after waits because the janitor or a stop may have closed the
  // connection meanwhile.
  asio::awaitable<void> Session(Loop& loop, std::shared_ptr<Connection> c) {
    error_code ec;
    c->socket.set_option(tcp::no_delay(true), ec);
    // Outlives the parser, which is new for each request: bytes of a following request that
    // arrived with this one wait here for the next round.
    beast::flat_buffer buffer;
    bool first = true;
    bool linger = false;
    while (!c->closed) {
      // Leftover bytes mean the next request has already begun, so the idle state, in which
      // shedding or a stop would close the connection, is skipped.
      if (!first && buffer.size() == 0) {
        if (c->closeWhenIdle) break;
        c->Enter(State::kIdle);
        // stopping is set before StopOnLoop is posted, so either that pass finds kIdle or this
        // test catches the stop.
        if (stopping) break;
        // A read rather than a wait for readability: it takes what is there
        // at once, where a wait would sit until the loop polls again.
        auto space = buffer.prepare(4096);
        std::size_t n = co_await c->socket.async_read_some(space, asio::redirect_error(asio::use_awaitable, ec));
        if (ec || c->closed) break;
        buffer.commit(n);
      }
      first = false;
      c->Enter(State::kHeader);
      bhttp::request_parser<bhttp::string_body> parser;
      parser.header_limit(static_cast<std::uint32_t>(settings.headerMax));
      // The route decides how much body it takes, once the headers are in.
      parser.body_limit(std::numeric_limits<std::uint64_t>::max());
      co_await bhttp::async_read_header(c->socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
      if (c->closed) break;
      // Errors that get no refusal, such as a client closing between requests, end the session
      // without an answer.
      if (ec) {
        std::optional<Reply> refusal;
        if (ec == bhttp::error::header_limit)
          refusal = Reply::Text(431, "the request's headers are too large");
        else if (ec == bhttp::error::bad_content_length)
          refusal = Reply::Text(400, "Content-Length is missing a number, negative, or given twice differently");
        else if (ec == bhttp::error::bad_transfer_encoding)
          refusal = Reply::Text(400, "Transfer-Encoding conflicts with Content-Length or is given twice");
        else if (IsMalformed(ec))
          refusal = Reply::Text(400, "malformed request");
        if (refusal) {
          error_code wec;
          std::string text = Serialize(*refusal, false, false, false);
          co_await Write(c, text, wec);
          linger = true;
        }
        break;
      }
      auto& header = parser.get();
      Request req;
      req.method = std::string(header.method_string());
      std::string_view target(header.target().data(), header.target().size());
      std::size_t q = target.find('?');
      req.path = std::string(target.substr(0, q));
      if (q != std::string_view::npos) req.query = ParseQuery(target.substr(q + 1));
      for (const auto& field : header)
        req.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      req.peer = c->address;
      bool head = req.method == "HEAD";
      // The version is major times ten plus minor, so 11 is HTTP/1.1 and 10 is HTTP/1.0.
      bool http10 = header.version() < 11;
      bool keepAlive = header.keep_alive() && !stopping;
      // A Content-Length of 0 counts as no body, while a chunked request counts as having one even
      // if it turns out empty.
      bool hasBody = parser.chunked() || (parser.content_length() && *parser.content_length() > 0);

      Router::Match match = router.Find(req.method, req.path);
      std::optional<Reply> early;
      if (!match.route) {
        early = match.status == 405 ? Reply::Text(405, "this path does not take " + req.method).With("Allow", match.allow)
                                    : Reply::Text(404, router.NotFoundText());
      }
      if (!early) req.pathParams = match.pathParams;
      std::optional<Reply> quick;
      if (!early && match.route->fast && !hasBody) {
        try {
          quick = match.route->fast(req);
        } catch (const std::exception&) {
          quick.reset();  // the worker will try it properly
        }
      }
      if (quick) {
        bool again = keepAlive && !stopping;
        std::string text = Serialize(*quick, head, again, http10);
        co_await Write(c, text, ec);
        if (ec || !again) break;
        continue;
      }
      // Credentials first: a stranger learns nothing about the limits.
      if (!early && match.route->gate) {
        c->Enter(State::kHandling);
        const Gate& gate = match.route->gate;
        // OnWorkers brings back only a Reply, so status 0 stands for "no refusal". A gate that
        // throws a std::exception arrives as the 500 and refuses as well.
        auto check = [&gate, &req] {
          std::optional<Reply> refusal = gate(req);
          Reply r = refusal ? std::move(*refusal) : Reply{};
          if (!refusal) r.status = 0;  // let in
          return r;
        };
        Reply gated = co_await OnWorkers(loop.context.get_executor(), check);
        if (c->closed) break;
        if (gated.status != 0) early = std::move(gated);
      }
      // Judges the announced length: with bodyMax 4096, 4096 passes and 4097 is refused unread. A
      // chunked body announces none and meets the limit while it is read, unless bodyMax is 0.
      if (!early && hasBody && match.route->bodyMax == 0) {
        early = Reply::Text(413, "this request takes no body");
      } else if (!early && parser.content_length() && *parser.content_length() > match.route->bodyMax) {
        early = Reply::Text(413, "a request body is limited to " + std::to_string(match.route->bodyMax) + " bytes");
      }
      if (early) {
        // The body, if any, is left unread: the connection cannot carry
        // another request after it.
        bool again = keepAlive && !hasBody;
        std::string text = Serialize(*early, head, again, http10);
        co_await Write(c, text, ec);
        if (ec || !again) {
          // Draining is for a body still on its way; after a failed write there is no answer left
          // to protect.
          linger = !ec && hasBody;
          break;
        }
        continue;
      }
      if (hasBody) {
        auto expect = header[bhttp::field::expect];
        if (beast::iequals(expect, "100-continue")) {
          static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
          // Sent once the gate and the announced length have passed, so a client that waits for it
          // does not upload a body they would refuse.
          co_await Write(c, kContinue, ec);
          if (ec) break;
        }
        c->Enter(State::kBody);
        parser.body_limit(match.route->bodyMax);
        co_await bhttp::async_read(c->socket, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
        if (c->closed) break;
        if (ec) {
          if (ec == bhttp::error::body_limit) {
            Reply tooLarge =
                Reply::Text(413, "a request body is limited to " + std::to_string(match.route->bodyMax) + " bytes");
            std::string text = Serialize(tooLarge, head, false, http10);
            co_await Write(c, text, ec);
            linger = !ec;
          } else if (IsMalformed(ec)) {
            std::string text = Serialize(Reply::Text(400, "malformed request body"), head, false, http10);
            co_await Write(c, text, ec);
          }
          break;
        }
        req.body = std::move(parser.get().body());
      }
      c->Enter(State::kHandling);
      const Handler& handler = match.route->handler;
      // References suffice: req lives in this coroutine's frame, which stays suspended until the
      // reply is back.
      auto handle = [&handler, &req] { return handler(req); };
      Reply reply = co_await OnWorkers(loop.context.get_executor(), handle);
      if (c->closed) break;
      if (reply.stream && !head) {
        co_await Stream(loop, c, std::move(reply));
        break;
      }
      if (reply.stream) keepAlive = false;  // HEAD of a stream: its headers only
      // A stop may have come while the handler ran; the reply then announces the close.
      keepAlive = keepAlive && !stopping;
      std::string text = Serialize(reply, head, keepAlive, http10);
      co_await Write(c, text, ec);
      if (ec || !keepAlive) break;
    }
    if (linger) co_await Linger(c);
    Release(loop, c);
  }
};

Server::Server(const Router& router, ServerSettings settings, Log log)
    : impl_(std::make_unique<Impl>(router, settings, std::move(log))) {}

// Waits for handlers still running. They refer to requests in session frames held by the loops and
// post their replies there, so the loops must not be destroyed first.
Server::~Server() {
  impl_->workers.join();
}

// Uses the first address the name resolves to and writes *error on failure only. Each later step
// runs only while ec is clear, so the first failure is the one reported.
bool Server::Listen(const std::string& address, int port, std::string* error) {
  error_code ec;
  tcp::resolver resolver(impl_->loops[0]->context);
  auto results = resolver.resolve(address, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
  if (ec || results.empty()) {
    *error = "cannot listen on " + address + ": not an address this machine has (" + ec.message() + ")";
    return false;
  }
  tcp::endpoint endpoint = results.begin()->endpoint();
  tcp::acceptor& a = *impl_->acceptor;
  a.open(endpoint.protocol(), ec);
  // SO_REUSEADDR only: a restart may bind while old connections linger, but
  // a second process cannot listen on the same port.
  if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) a.bind(endpoint, ec);
  if (ec == asio::error::address_in_use) {
    *error = "cannot listen on " + address + ":" + std::to_string(port) +
             ": the port is in use by another program (another chalkwalld?)";
    return false;
  }
  if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    *error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  return true;
}

// Gives the port actually bound, which matters after Listen with port 0, when the system picks
// one. Without an open socket the endpoint is empty and the result is 0.
int Server::Port() const {
  error_code ec;
  return impl_->acceptor->local_endpoint(ec).port();
}

// Blocks until the loops are stopped. The calling thread runs the first loop, so four loops take
// three extra threads. Accepting and the janitors are set up before any thread starts, because a
// context without work returns from run() at once.
void Server::Run() {
  Impl& s = *impl_;
  s.Accept();
  for (auto& loop : s.loops) s.Janitor(*loop);
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < s.loops.size(); ++i) threads.emplace_back([&s, i] { s.loops[i]->context.run(); });
  s.loops[0]->context.run();
  for (auto& t : threads) t.join();
}

// Returns without waiting; the work is posted to the first loop, where the acceptor is used. A
// second call finds stopping set and does not extend the grace period.
void Server::Stop() {
  Impl& s = *impl_;
  asio::post(s.loops[0]->context, [&s] {
    if (s.stopping) return;
    s.stopAt = Clock::now() + s.settings.grace;
    s.stopping = true;
    error_code ec;
    s.acceptor->close(ec);
    for (auto& loop : s.loops) asio::post(loop->context, [&s, l = loop.get()] { s.StopOnLoop(*l); });
  });
}

}  // namespace service::http
