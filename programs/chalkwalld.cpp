// chalkwalld: a wall service of the project's own, so that a group of BBSes
// can run a wall of their own and the whole system can be tried on one
// machine. It answers the list and add requests the door and the web page
// send through curl, the moderators' requests, and the operator's commands,
// and keeps the one-liners in an SQLite file or a PostgreSQL database.
#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth/add_user.h"
#include "http/router.h"
#include "moderation/operator_command.h"
#include "moderation/routes.h"
#include "moderation/wall_guard.h"
#include "platform/password_input.h"
#include "wall_api.h"

namespace {

constexpr const char* kUsage =
    "usage: chalkwalld [--listen ADDRESS] [--port N] [--db FILE|URI] [--users FILE] [options]\n"
    "       chalkwalld --hash-password   (reads a password on standard input, prints its hash)\n"
    "       chalkwalld --users FILE adduser NAME [--role bbs|moderator] [--bbs NAME]\n"
    "                                    (reads the password from the terminal or standard input)\n"
    "       chalkwalld --db FILE|URI hide ID | restore ID [--reason R]\n"
    "       chalkwalld --db FILE|URI ban [--alias A] [--bbs B] --reason R | unban ID | bans | log [--limit N]\n"
    "\n"
    "  --listen ADDRESS  address to listen on (default 127.0.0.1)\n"
    "  --port N          port (default 8917; 0 picks a free one, shown at start)\n"
    "  --db FILE|URI     the wall: an SQLite file (default chalkwall.db) or a\n"
    "                    postgresql://user@host:port/dbname URI (password from\n"
    "                    PGPASSWORD or PGPASSFILE)\n";

struct Options {
  std::string listen = "127.0.0.1";
  int port = 8917;
  std::string db = "chalkwall.db";
  service::moderation::GuardOptions guard;
  bool hashPassword = false;
  std::vector<std::string> command;  // an operator command and its arguments
};

bool ParseOptions(int argc, char** argv, Options& o, std::string* error) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    std::string port;
    if (arg == "adduser" || service::moderation::IsOperatorCommand({arg})) {
      o.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      return true;
    } else if (service::moderation::TakeGuardOption(args, i, o.guard, error)) {
      continue;
    } else if (!error->empty()) {
      return false;
    } else if (arg == "--hash-password") {
      o.hashPassword = true;
    } else if (arg == "--listen") {
      if (!value(o.listen)) return *error = "--listen needs an address", false;
    } else if (arg == "--db") {
      if (!value(o.db)) return *error = "--db needs a file", false;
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

void Send(httplib::Response& res, int status, const std::string& contentType, const std::string& body,
          const std::vector<std::pair<std::string, std::string>>& headers) {
  res.status = status;
  for (const auto& [name, value] : headers) res.set_header(name, value);
  res.set_content(body, contentType.c_str());
}

std::optional<std::string> Header(const httplib::Request& req, const char* name) {
  if (!req.has_header(name)) return std::nullopt;
  return req.get_header_value(name);
}

// Until the server is our own, requests for the routes of the table come to
// it through cpp-httplib.
void Dispatch(const service::http::Router& router, const httplib::Request& req, httplib::Response& res) {
  service::http::Router::Match match = router.Find(req.method, req.path);
  if (!match.route) {
    service::http::Reply reply = service::http::Reply::Text(match.status, match.status == 405 ? "" : router.NotFoundText());
    if (match.status == 405) reply.With("Allow", match.allow);
    Send(res, reply.status, reply.contentType, reply.body, reply.headers);
    return;
  }
  service::http::Request request;
  request.method = req.method;
  request.path = req.path;
  for (const auto& [name, value] : req.params) request.query.emplace_back(name, value);
  for (const auto& [name, value] : req.headers) request.headers.emplace_back(name, value);
  request.pathParams = match.pathParams;
  request.peer = req.remote_addr;
  if (match.route->gate) {
    if (auto refusal = match.route->gate(request)) {
      Send(res, refusal->status, refusal->contentType, refusal->body, refusal->headers);
      return;
    }
  }
  request.body = req.body;
  service::http::Reply reply = match.route->handler(request);
  Send(res, reply.status, reply.contentType, reply.body, reply.headers);
}

int HashPasswordCommand() {
  std::string password;
  std::getline(std::cin, password);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::string hashed = service::auth::HashPassword(password);
  if (hashed.empty()) {
    std::cerr << "chalkwalld: could not hash the password\n";
    return 1;
  }
  std::cout << hashed << "\n";
  return 0;
}

int AddUserCommand(const std::vector<std::string>& args, const std::string& usersPath) {
  service::auth::Login login;
  if (args.size() < 2) return std::cerr << "chalkwalld adduser: needs the user name\n", 2;
  login.name = args[1];
  for (std::size_t i = 2; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) return std::cerr << "chalkwalld adduser: " << args[i] << " needs a value\n", 2;
    if (args[i] == "--role") {
      if (!service::auth::ParseRole(args[i + 1], login.role))
        return std::cerr << "chalkwalld adduser: the role must be bbs or moderator\n", 2;
    } else if (args[i] == "--bbs") {
      login.bbsName = args[i + 1];
    } else {
      return std::cerr << "chalkwalld adduser: unknown argument " << args[i] << "\n", 2;
    }
  }
  std::string error;
  if (!service::auth::CheckNewLogin(login, &error)) return std::cerr << "chalkwalld adduser: " << error << "\n", 2;
  std::optional<std::string> password = ReadPassword("Password for " + login.name + ": ");
  if (!password) return std::cerr << "chalkwalld adduser: no password given\n", 2;
  if (!service::auth::AddUser(usersPath, login, *password, &error))
    return std::cerr << "chalkwalld adduser: " << error << "\n", 1;
  std::cout << "chalkwalld: " << login.name << " (" << service::auth::RoleName(login.role)
            << (login.bbsName.empty() ? "" : ", posting as " + login.bbsName) << ") written to " << usersPath
            << "\n";
  return 0;
}

int OperatorCommand(const std::vector<std::string>& args, const std::string& db) {
  std::unique_ptr<service::WallStore> store = service::OpenStore(db);
  if (service::StoreStatus st = store->Init(); !st.ok()) {
    std::cerr << "chalkwalld: " << store->Describe() << ": " << st.reason
              << (st.detail.empty() ? "" : " (" + st.detail + ")") << "\n";
    return 1;
  }
  // The log names the operator by the login the shell runs under.
  const char* who = std::getenv("LOGNAME");
  if (!who || !*who) who = std::getenv("USER");
  if (!who || !*who) who = "operator";
  return service::moderation::RunOperatorCommand(args, *store, who, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, &error)) {
    std::cerr << "chalkwalld: " << error << "\n" << kUsage << service::moderation::kGuardUsage;
    return 2;
  }
  if (options.hashPassword) return HashPasswordCommand();
  if (!options.command.empty() && options.command[0] == "adduser")
    return AddUserCommand(options.command, options.guard.usersPath);
  if (!options.command.empty()) return OperatorCommand(options.command, options.db);

  std::mutex logMutex;
  service::moderation::WallGuard guard(options.guard, [&logMutex](const std::string& line) {
    std::lock_guard lock(logMutex);
    std::cerr << "chalkwalld: " << line << std::endl;
  });
  if (!guard.Start(&error)) {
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
  // that it ends with every request answered and the database closed;
  // SIGHUP reads the users file and the blocked words again.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  service::http::Router router;
  service::moderation::AddModerationRoutes(router, store, guard);

  httplib::Server server;
  server.set_payload_max_length(service::kBodyMax);
  server.Get("/api/onelinerz", [&](const httplib::Request& req, httplib::Response& res) {
    std::optional<std::string> limit;
    if (req.has_param("limit")) limit = req.get_param_value("limit");
    service::ApiReply reply = service::ListRequest(store, limit);
    Send(res, reply.status, reply.contentType, reply.body, reply.headers);
  });
  server.Post("/api/onelinerz.xml", [&](const httplib::Request& req, httplib::Response& res) {
    service::ApiReply reply = service::AddRequest(store, guard, Header(req, "Authorization"), req.remote_addr,
                                                  service::ParseAddForm(req.body));
    Send(res, reply.status, reply.contentType, reply.body, reply.headers);
  });
  auto dispatch = [&](const httplib::Request& req, httplib::Response& res) { Dispatch(router, req, res); };
  server.Get("/api/v1/.*", dispatch);
  server.Post("/api/v1/.*", dispatch);
  server.Delete("/api/v1/.*", dispatch);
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
  std::cout << "chalkwalld: listening on http://" << options.listen << ":" << port << " with "
            << guard.Logins().Users()->size() << " user(s)" << std::endl;
  std::cout << "chalkwalld: wall in " << store.Describe() << std::endl;

  std::thread signalThread([&] {
    for (;;) {
      int sig = 0;
      sigwait(&signals, &sig);
      if (sig != SIGHUP) break;
      guard.Reload();
    }
    server.stop();
  });
  bool ok = server.listen_after_bind();
  // When the server ended on its own, the signal thread still waits: wake it.
  pthread_kill(signalThread.native_handle(), SIGTERM);
  signalThread.join();
  return ok ? 0 : 1;
}
