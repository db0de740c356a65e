// chalkwalld: the wall service a network of BBSes shares. It answers the
// list and add requests the door and the web page send through curl, the
// JSON list, the Atom feed and the live event stream, the moderators'
// requests and the operator's commands, and keeps the one-liners in an
// SQLite file or a PostgreSQL database.
#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "auth/add_user.h"
#include "change_counting_store.h"
#include "event_hub.h"
#include "moderation/operator_command.h"
#include "moderation/routes.h"
#include "moderation/wall_guard.h"
#include "platform/files.h"
#include "platform/open_files.h"
#include "platform/password_input.h"
#include "platform/signal_queue.h"
#include "server.h"
#include "wall_api.h"
#include "wall_routes.h"

namespace {

// The defaults named here are typed a second time in Options, and the 4000 connections in main, so
// a changed default needs both places. Print Usage() rather than this text, which still holds the
// %GUARD% marker.
constexpr const char* kUsage =
    "usage: chalkwalld [options]\n"
    "       chalkwalld --hash-password   (reads a password on standard input, prints its hash)\n"
    "       chalkwalld --help\n"
    "       chalkwalld --users FILE adduser NAME [--role bbs|moderator] [--bbs NAME]\n"
    "                                    (reads the password from the terminal or standard input)\n"
    "       chalkwalld --db FILE|URI hide ID | restore ID [--reason R]\n"
    "       chalkwalld --db FILE|URI ban [--alias A] [--bbs B] --reason R | unban ID | bans | log [--limit N]\n"
    "\n"
    "  --listen ADDRESS       address to listen on (default 127.0.0.1)\n"
    "  --port N               port (default 8917; 0 picks a free one, shown at start)\n"
    "  --db FILE|URI          the wall: an SQLite file (default chalkwall.db) or a\n"
    "                         postgresql://user@host:port/dbname URI (password from\n"
    "                         PGPASSWORD or PGPASSFILE)\n"
    "%GUARD%"
    "\n"
    "Limits (each refusal or disconnect is logged with the limit's name):\n"
    "  --max-connections N    connections held at once (default 4000, or what the\n"
    "                         open-file limit allows); idle keep-alive ones are\n"
    "                         closed first when they run short\n"
    "  --max-per-address N    connections from one client address (default 64)\n"
    "  --header-timeout S     seconds from a request's first byte to the end of its\n"
    "                         headers (default 10)\n"
    "  --body-timeout S       seconds to receive a request body (default 10)\n"
    "  --idle-timeout S       seconds a keep-alive connection may wait idle (default 30)\n"
    "  --grace S              seconds requests in flight may take after SIGTERM (default 10)\n"
    "  --threads N            event-loop threads (default 2)\n"
    "  --workers N            threads running requests against the database (default 8)\n"
    "  --cache-ms N           how long a copy of a list is served without asking the\n"
    "                         database (default 250; 0: ask every time). Changes\n"
    "                         made through this process show at once, those of other\n"
    "                         instances sharing the database within this time\n"
    "\n"
    "Requests: GET /api/onelinerz?limit=N (the XML list), POST /api/onelinerz.xml (add),\n"
    "GET /api/v1/oneliners?limit=N&since=ID (JSON), GET /feed.atom, GET /api/v1/events\n"
    "(Server-Sent Events), GET /healthz; for moderators DELETE /api/v1/oneliners/ID,\n"
    "POST /api/v1/oneliners/ID/restore, POST /api/v1/bans, DELETE /api/v1/bans/ID,\n"
    "GET /api/v1/bans, GET /api/v1/moderation.\n"
    "\n"
    "SIGTERM or SIGINT: stop accepting, finish the requests in flight, exit.\n"
    "SIGHUP: read the users file and the blocked words again.\n"
    "Exit status: 0 stopped by a signal or --help; 1 could not start (users file,\n"
    "database, address or port in use); 2 bad options. The commands: 0 done, 1\n"
    "refused (an unknown id, the database or file not usable), 2 a wrong command line.\n";

// The usage with the guard's options in their place.
std::string Usage() {
  std::string usage = kUsage;
  // The 7 is the length of "%GUARD%". Without the marker in kUsage, find returns npos and replace
  // throws std::out_of_range.
  usage.replace(usage.find("%GUARD%"), 7, service::moderation::kGuardUsage);
  return usage;
}

// Holds the defaults until ParseOptions overwrites them; a repeated --port or --db overwrites the
// earlier value, so the last one counts. With hashPassword, command and help all unset, main
// starts the service.
struct Options {
  std::string listen = "127.0.0.1";
  int port = 8917;
  std::string db = "chalkwall.db";
  service::moderation::GuardOptions guard;
  bool hashPassword = false;
  std::vector<std::string> command;  // an operator command and its arguments
  bool help = false;
  long maxConnections = 0;  // 0: from the open-file limit
  long maxPerAddress = 64;
  long headerTimeout = 10;
  long bodyTimeout = 10;
  long idleTimeout = 30;
  long grace = 10;
  long threads = 2;
  long workers = 8;
  long cacheMs = 250;
};

// Accepts text only when the whole string is a decimal number from low to high, both included. For
// 0 to 65535, "8917" passes, while "", "80x", "+80", "-1" and a number too big for a long fail.
// out is written only on success.
bool Whole(const std::string& text, long low, long high, long& out) {
  long v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
  out = v;
  return true;
}

// Reads the arguments from left to right and ends at the first command word. error must come in
// empty, because a text in it after TakeGuardOption counts as a failure. When this returns false,
// o may already be partly filled.
bool ParseOptions(int argc, char** argv, Options& o, std::string* error) {
  struct Number {
    const char* name;
    long* into;
    long low, high;
  };
  // The table writes through long pointers and Options::port is an int, so the port takes this
  // detour. The limit of 65535 makes the cast after the loop lossless.
  long port = o.port;
  // --max-connections starts at 1, so a 0 in maxConnections can only mean that the option was not
  // given, which main relies on.
  const Number numbers[] = {
      {"--port", &port, 0, 65535},
      {"--max-connections", &o.maxConnections, 1, 1'000'000},
      {"--max-per-address", &o.maxPerAddress, 1, 1'000'000},
      {"--header-timeout", &o.headerTimeout, 1, 3600},
      {"--body-timeout", &o.bodyTimeout, 1, 3600},
      {"--idle-timeout", &o.idleTimeout, 1, 3600},
      {"--grace", &o.grace, 0, 3600},
      {"--threads", &o.threads, 1, 64},
      {"--workers", &o.workers, 1, 256},
      {"--cache-ms", &o.cacheMs, 0, 60'000},
  };
  std::vector<std::string> args(argv + 1, argv + argc);
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves i onto the value, so that the loop goes on behind it, while arg still refers to the
    // option that the error messages name. The value is taken as it stands: after "--db", the word
    // "bans" is a file name and not a command.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    // Everything from the command word on belongs to the command, so the program's own options
    // must stand before it: "--db wall.db hide 42" gives the database wall.db and the command
    // {"hide", "42"}.
    if (arg == "adduser" || service::moderation::IsOperatorCommand({arg})) {
      o.command.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    // There are three outcomes: true when the option was taken, false with a text in *error for a
    // bad value, and false with *error still empty when the option is not the guard's and the
    // table below is tried.
    if (service::moderation::TakeGuardOption(args, i, o.guard, error)) continue;
    if (!error->empty()) return false;
    const Number* number = nullptr;
    for (const Number& n : numbers)
      if (arg == n.name) number = &n;
    if (number) {
      std::string text;
      if (!value(text) || !Whole(text, number->low, number->high, *number->into))
        return *error = arg + " needs a number from " + std::to_string(number->low) + " to " +
                        std::to_string(number->high),
               false;
    } else if (arg == "--hash-password") {
      o.hashPassword = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--listen") {
      if (!value(o.listen)) return *error = "--listen needs an address", false;
    } else if (arg == "--db") {
      if (!value(o.db)) return *error = "--db needs a file", false;
    } else {
      return *error = "unknown option " + arg, false;
    }
  }
  o.port = static_cast<int>(port);
  return true;
}

int HashPasswordCommand() {
  std::string password;
  std::getline(std::cin, password);
  // getline leaves the '\r' of a CRLF line in place, and hashing it would give the hash of a
  // different password.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  std::string hashed = service::auth::HashPassword(password);
  if (hashed.empty()) {
    std::cerr << "chalkwalld: could not hash the password\n";
    return 1;
  }
  std::cout << hashed << "\n";
  return 0;
}

// args[0] is the command word and args[1] the name; the rest is read in pairs of flag and value.
// The result is the exit status: 2 for a wrong command line or no password, 1 when AddUser fails.
// The returns use the comma operator, which writes the message first and then yields the number.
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

// Changes the database from a process of its own, so the change count inside a running service
// does not move. That service may go on showing its copy of a list until --cache-ms has passed.
int OperatorCommand(const std::vector<std::string>& args, const std::string& db) {
  // A mistyped path would otherwise become a new, empty wall.
  if (!service::IsPostgresUri(db) && !FileExists(db)) {
    std::cerr << "chalkwalld: there is no wall in " << db << " (give its file with --db)\n";
    return 1;
  }
  std::unique_ptr<service::WallStore> store = service::OpenStore(db);
  if (service::StoreStatus st = store->Init(); !st.ok()) {
    std::cerr << "chalkwalld: " << store->Describe() << ": " << st.reason
              << (st.detail.empty() ? "" : " (" + st.detail + ")") << "\n";
    return 1;
  }
  // The log names the operator by the login the shell runs under.
  const char* who = std::getenv("LOGNAME");
  // An empty variable counts as unset, and the fixed word comes last, so who is neither null nor
  // empty when the command runs.
  if (!who || !*who) who = std::getenv("USER");
  if (!who || !*who) who = "operator";
  return service::moderation::RunOperatorCommand(args, *store, who, std::cout, std::cerr);
}

std::mutex logMutex;

// Both the guard and the server get this as their log function. One line takes three separate
// writes, and the lock keeps lines from different threads from mixing.
void Log(const std::string& line) {
  std::lock_guard lock(logMutex);
  std::cerr << "chalkwalld: " << line << "\n";
}

}  // namespace

// One-shot runs are settled first, in the order --help, --hash-password, command, before the guard
// or the server exists. The service then passes three steps that can end it with status 1: guard,
// database, listening address. The stopper thread starts only after them, since returning past a
// joinable std::thread would end the process through std::terminate.
int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, options, &error)) {
    std::cerr << "chalkwalld: " << error << "\n" << Usage();
    return 2;
  }
  if (options.help) {
    std::cout << Usage();
    return 0;
  }
  if (options.hashPassword) return HashPasswordCommand();
  if (!options.command.empty() && options.command[0] == "adduser")
    return AddUserCommand(options.command, options.guard.usersPath);
  if (!options.command.empty()) return OperatorCommand(options.command, options.db);

  service::moderation::WallGuard guard(options.guard, Log);
  if (!guard.Start(&error)) {
    std::cerr << "chalkwalld: " << error << "\n";
    return 1;
  }
  // storePtr owns the store, and the counting wrapper below only refers to it, so it has to live
  // longer. Later code must go through the wrapper: a change made directly on storePtr would not
  // be counted.
  std::unique_ptr<service::WallStore> storePtr = service::OpenStore(options.db);
  if (service::StoreStatus st = storePtr->Init(); !st.ok()) {
    std::cerr << "chalkwalld: " << storePtr->Describe() << ": " << st.reason
              << (st.detail.empty() ? "" : " (" + st.detail + ")") << "\n";
    return 1;
  }
  // Changes made here are counted, so that copies of the lists know at once
  // when they are out of date.
  service::api::ChangeCountingStore store(*storePtr);

  // SIGTERM and SIGINT are taken by one thread that stops the server, so
  // that it ends with every request answered and the database closed;
  // SIGHUP reads the users file and the blocked words again.
  SignalQueue stopSignals({SIGTERM, SIGINT, SIGHUP});
  IgnoreBrokenPipe();

  // Each connection holds a descriptor; leave room for the database's.
  long openFiles = RaiseOpenFileLimit();
  // With a limit of 1024 open files this gives 960, so the default of 4000 shrinks to 960 while
  // --max-connections 500 stays 500. A limit of 70 would leave 6, which is raised to 16.
  long fitting = std::max(16L, openFiles - 64);
  service::http::ServerSettings settings;
  settings.maxConnections = static_cast<std::size_t>(
      options.maxConnections ? std::min(options.maxConnections, fitting) : std::min(4000L, fitting));
  settings.maxPerAddress = static_cast<std::size_t>(options.maxPerAddress);
  settings.headerTimeout = std::chrono::seconds(options.headerTimeout);
  settings.bodyTimeout = std::chrono::seconds(options.bodyTimeout);
  settings.idleTimeout = std::chrono::seconds(options.idleTimeout);
  settings.grace = std::chrono::seconds(options.grace);
  settings.ioThreads = static_cast<int>(options.threads);
  settings.workerThreads = static_cast<int>(options.workers);

  service::api::EventHub events(store);
  service::api::ListCache cache([&store] { return store.Changes(); }, std::chrono::milliseconds(options.cacheMs));
  service::http::Router router;
  service::api::AddWallRoutes(router, {store, guard, events, &cache});
  service::moderation::AddModerationRoutes(router, store, guard);
  service::http::Server server(router, settings, Log);
  // Has to come before the listening message: with --port 0 the number is known only now, which is
  // why server.Port() is printed and not options.port.
  if (!server.Listen(options.listen, options.port, &error)) {
    std::cerr << "chalkwalld: " << error << "\n";
    return 1;
  }
  std::cout << "chalkwalld: listening on http://" << options.listen << ":" << server.Port() << " with "
            << guard.Logins().Users()->size() << " user(s)" << std::endl;
  // On a line of its own: a URI's port must not read as the service's.
  std::cout << "chalkwalld: wall in " << store.Describe() << std::endl;
  events.Start();

  // SIGHUP reloads the guard and waits for the next signal. SIGTERM or SIGINT stops the server,
  // and a different value ends the thread without a Stop.
  std::thread stopper([&] {
    int sig = 0;
    while ((sig = stopSignals.Take()) == SIGHUP) guard.Reload();
    if (sig == SIGTERM || sig == SIGINT) server.Stop();
  });
  server.Run();
  // Closes the remaining event streams while the server object still exists. Left to the
  // destructor of events, this would happen after the server's, because events is declared
  // earlier.
  events.Stop();
  // When the server ended on its own, the stopper still waits: wake it.
  stopSignals.Interrupt();
  stopper.join();
  return 0;
}
