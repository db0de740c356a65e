// chalkwalld: a wall service of the project's own, so that a group of BBSes
// can run a wall of their own and the whole system can be tried on one
// machine. It answers the list and add requests the door and the web page
// send through curl, and keeps the one-liners in an SQLite file.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "wall_api.h"

namespace {

constexpr const char* kUsage =
    "usage: chalkwalld [--listen ADDRESS] [--port N] [--db FILE|URI] [--users FILE]\n"
    "       chalkwalld --hash-password   (reads a password on standard input, prints its hash)\n"
    "\n"
    "  --listen ADDRESS  address to listen on (default 127.0.0.1)\n"
    "  --port N          port (default 8917; 0 picks a free one, shown at start)\n"
    "  --db FILE|URI     the wall: an SQLite file (default chalkwall.db) or a\n"
    "                    postgresql://user@host:port/dbname URI (password from\n"
    "                    PGPASSWORD or PGPASSFILE)\n"
    "  --users FILE      user:hash lines of those who may post (default chalkwall.users)\n";

struct Options {
  std::string listen = "127.0.0.1";
  int port = 8917;
  std::string db = "chalkwall.db";
  std::string users = "chalkwall.users";
  bool hashPassword = false;
};

bool ParseOptions(int argc, char** argv, Options& o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    std::string port;
    if (arg == "--hash-password") {
      o.hashPassword = true;
    } else if (arg == "--listen") {
      if (!value(o.listen)) return *error = "--listen needs an address", false;
    } else if (arg == "--db") {
      if (!value(o.db)) return *error = "--db needs a file", false;
    } else if (arg == "--users") {
      if (!value(o.users)) return *error = "--users needs a file", false;
    } else if (arg == "--port") {
      if (!value(port) || port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
          std::stoi(port) > 65535)
        return *error = "--port needs a number from 0 to 65535", false;
      o.port = std::stoi(port);
    } else {
      return *error = "unknown option " + arg, false;
    }
  }
  return true;
}

void Send(httplib::Response& res, const service::ApiReply& reply) {
  res.status = reply.status;
  if (reply.status == 401) res.set_header("WWW-Authenticate", "Basic realm=\"chalk wall\"");
  res.set_content(reply.body, reply.contentType.c_str());
}

std::optional<std::string> Header(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

int HashPasswordCommand() {
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::string hashed = service::HashPassword(password);
  if (hashed.empty()) {
    std::cerr << "chalkwalld: could not hash the password\n";
    return 1;
  }
  std::cout << hashed << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, &error)) {
    std::cerr << "chalkwalld: " << error << "\n" << kUsage;
    return 2;
  }
  if (options.hashPassword) return HashPasswordCommand();

  service::UserList users;
  if (!users.Load(options.users, &error)) {
    std::cerr << "chalkwalld: " << error << "\n";
    return 1;
  }
  std::unique_ptr<service::WallStore> storePtr = service::OpenStore(options.db);
  if (service::StoreStatus st = storePtr->Init(); !st.ok()) {
    std::cerr << "chalkwalld: " << storePtr->Describe() << ": " << st.reason
              << (st.detail.empty() ? "" : " (" + st.detail + ")") << "\n";
    return 1;
  }
  const service::WallStore& store = *storePtr;

  // SIGTERM and SIGINT are taken by one thread that stops the server, so
  // that it ends with every request answered and the database closed.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  httplib::Server server;
  server.set_payload_max_length(service::kBodyMax);
  server.Get("/api/onelinerz", [&](const httplib::Request& req, httplib::Response& res) {
    std::optional<std::string> limit;
    if (req.has_param("limit")) limit = req.get_param_value("limit");
    Send(res, service::ListRequest(store, limit));
  });
  server.Post("/api/onelinerz.xml", [&](const httplib::Request& req, httplib::Response& res) {
    Send(res, service::AddRequest(store, users, Header(req, "Authorization"), service::ParseAddForm(req.body)));
  });
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    std::string text = res.status == 404   ? "404 Not Found: the wall answers GET /api/onelinerz and POST /api/onelinerz.xml"
                       : res.status == 413 ? "413 Payload Too Large: a post is limited to 4096 bytes"
                                           : std::to_string(res.status) + " request failed";
    res.set_content(text + "\n", "text/plain");
  });

  int port = options.port;
  bool bound = port == 0 ? (port = server.bind_to_any_port(options.listen)) > 0
                         : server.bind_to_port(options.listen, port);
  if (!bound) {
    std::cerr << "chalkwalld: cannot listen on " << options.listen << ":" << options.port << ": "
              << std::strerror(errno) << "\n";
    return 1;
  }
  std::cout << "chalkwalld: listening on http://" << options.listen << ":" << port << " with " << users.size()
            << " user(s)" << std::endl;
  std::cout << "chalkwalld: wall in " << store.Describe() << std::endl;

  std::thread stopper([&] {
    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.stop();
  });
  bool ok = server.listen_after_bind();
  // When the server ended on its own, the stopper still waits: wake it.
  pthread_kill(stopper.native_handle(), SIGTERM);
  stopper.join();
  return ok ? 0 : 1;
}
