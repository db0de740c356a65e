/*
 * Runs one moderation command from its words to an exit code. The arguments are checked first and
 * a wrong one ends in usage with 2, before the store is called; then the matching function from
 * actions.h runs, and the status of its ActionReply decides between 0 and 1. The listing commands
 * read the reply's JSON back and print it as lines.
 */
#include "operator_command.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "actions.h"

namespace service::moderation {
namespace {

// A word added here also needs a branch in RunOperatorCommand, or it ends there as an unknown
// command.
constexpr const char* kCommands[] = {"hide", "restore", "ban", "unban", "bans", "log"};

// The options after the command word; false for one not in `known` or
// without its value.
bool Options(const std::vector<std::string>& args, std::size_t from, std::initializer_list<const char*> known,
             std::map<std::string, std::string>& values, std::string* error) {
  // Each option takes the argument after it as its value.
  for (std::size_t i = from; i < args.size(); i += 2) {
    bool ok = false;
    for (const char* k : known) ok = ok || args[i] == k;
    if (!ok) return *error = "unknown argument " + args[i], false;
    if (i + 1 >= args.size()) return *error = args[i] + " needs a value", false;
    // The value is taken as it stands, even if it looks like an option: "--reason --alias" gives
    // the reason "--alias". An option given twice keeps its last value.
    values[args[i]] = args[i + 1];
  }
  return true;
}

// Prints done for a 2xx status only. An error body ends in a newline meant for HTTP clients, which
// is stripped so that the message stays on one line.
int Report(const ActionReply& reply, const std::string& done, std::ostream& out, std::ostream& err) {
  if (reply.status / 100 == 2) {
    out << done << "\n";
    return 0;
  }
  std::string text = reply.body;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  err << "chalkwalld: " << text << "\n";
  return 1;
}

}  // namespace

bool IsOperatorCommand(const std::vector<std::string>& args) {
  if (args.empty()) return false;
  for (const char* c : kCommands)
    if (args[0] == c) return true;
  return false;
}

int RunOperatorCommand(const std::vector<std::string>& args, const WallStore& store, const std::string& who,
                       std::ostream& out, std::ostream& err) {
  const std::string& command = args.at(0);
  std::map<std::string, std::string> opt;
  std::string error;
  auto usage = [&](const std::string& why) {
    err << "chalkwalld " << command << ": " << why << "\n";
    return 2;
  };

  if (command == "hide" || command == "restore" || command == "unban") {
    // The id must directly follow the command word, since options are read from index 2 on.
    std::optional<long long> id = args.size() > 1 ? ParseId(args[1]) : std::nullopt;
    if (!id) return usage("needs the id, a whole number from 1 on");
    if (!Options(args, 2, {"--reason"}, opt, &error)) return usage(error);
    // Indexing inserts an empty string when --reason was not given, so these three commands pass
    // an empty reason on, whereas ban insists on one.
    const std::string& reason = opt["--reason"];
    if (command == "hide")
      return Report(HideEntry(store, *id, who, reason), "one-liner " + args[1] + " hidden", out, err);
    if (command == "restore")
      return Report(RestoreEntry(store, *id, who, reason), "one-liner " + args[1] + " restored", out, err);
    return Report(RemoveBan(store, *id, who, reason), "ban " + args[1] + " removed", out, err);
  }

  if (command == "ban") {
    if (!Options(args, 1, {"--alias", "--bbs", "--reason"}, opt, &error)) return usage(error);
    BanRequest request;
    // contains keeps an option that was not given apart from one that was; indexing straight away
    // would insert an empty value and make the ban name an empty alias.
    if (opt.contains("--alias")) request.alias = Utf8ToCp437(opt["--alias"]);
    if (opt.contains("--bbs")) request.bbsName = Utf8ToCp437(opt["--bbs"]);
    request.reason = opt["--reason"];
    if (!request.alias && !request.bbsName) return usage("needs --alias, --bbs or both");
    if (request.reason.empty()) return usage("needs --reason");
    ActionReply reply = CreateBan(store, request, who);
    // Only failures go through Report here, because the new ban's id has to be taken from the JSON
    // body of the 201.
    if (reply.status != 201) return Report(reply, "", out, err);
    out << "ban " << nlohmann::json::parse(reply.body).at("id").get<long long>() << " added\n";
    return 0;
  }

  if (command == "bans" || command == "log") {
    int limit = 100;
    if (command == "log") {
      if (!Options(args, 1, {"--limit"}, opt, &error)) return usage(error);
      if (opt.contains("--limit")) {
        std::optional<long long> n = ParseId(opt["--limit"]);
        // ParseId has already refused 0 and negative numbers, so just the upper end is tested. The
        // cap also keeps the cast to int exact.
        if (!n || *n > 100000) return usage("--limit needs a number from 1 to 100000");
        limit = static_cast<int>(*n);
      }
    } else if (args.size() > 1) {
      return usage("takes no arguments");
    }
    // Both replies are the JSON the HTTP routes send, so a key renamed in ListBans or ReadLog must
    // be renamed in the columns below too.
    ActionReply reply = command == "log" ? ReadLog(store, limit) : ListBans(store);
    if (reply.status != 200) return Report(reply, "", out, err);
    // One tab-separated line each, for people and for cut and awk alike.
    auto body = nlohmann::json::parse(reply.body);
    // Strings lose their JSON quotes, null becomes "-" so that a column is never empty for a
    // missing name, and other values such as numbers are printed as JSON.
    auto text = [](const nlohmann::json& v) { return v.is_null() ? std::string("-") : v.is_string() ? v.get<std::string>() : v.dump(); };
    for (const auto& e : body.at(command == "log" ? "actions" : "bans")) {
      if (command == "log")
        out << e["id"] << '\t' << text(e["at"]) << '\t' << text(e["action"]) << '\t' << e["target"] << '\t'
            << text(e["by"]) << '\t' << text(e["reason"]) << "\n";
      else
        out << e["id"] << '\t' << text(e["at"]) << '\t' << "alias=" << text(e["alias"]) << '\t' << "bbs="
            << text(e["bbsname"]) << '\t' << text(e["by"]) << '\t' << text(e["reason"]) << "\n";
    }
    return 0;
  }
  return usage("unknown command");
}

}  // namespace service::moderation
