/*
 * Builds the curl command that posts a one-liner and stores it in a command file. PostCommandLine
 * makes the command, PostCommandText adds the closing exit line, and WritePostCommandFile puts the
 * text in place through FileReplacement.
 */
#include "post_command.h"

#include <cerrno>
#include <cstring>

#include "form_encoding.h"
#include "service_address.h"
#include "platform/file_replace.h"

// A single quote cannot stand inside a single-quoted shell word, so each one closes the word, adds
// an escaped quote and reopens it: it's becomes 'it'\''s'. An empty value still gives one
// argument, ''.
std::string ShellQuote(std::string_view value) {
  std::string quoted = "'";
  for (char c : value) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

std::string PostCommandLine(const ProgramConfig& config, std::string_view text, std::string_view alias) {
  std::string credentials = config.ServiceUser + ":" + config.ServicePassword;
  return "curl -u " + ShellQuote(credentials) + " -X POST -d \"" +
         wall::FormBody(text, alias, config.ServiceBbsName) + "\" " +
         ShellQuote(wall::AddUrl(config.ServiceAddress));
}

std::string PostCommandText(std::string_view commandLine) {
  std::string text(commandLine);
  text += "\nexit\n";
  return text;
}

std::optional<std::string> WritePostCommandFile(const std::string& path, std::string_view text) {
  if (path.empty()) return "cannot create the command file: configuration line 6 is empty";
  FileReplacement file(path);
  const auto problem = [&file](const std::string& what) { return what + ": " + std::strerror(file.Error()); };
  // Owner-only with the execute bit before a byte is written: it holds the
  // service password.
  if (!file.Ok() || !file.SetMode(0700)) return problem("cannot create " + path);
  // A failed Write skips Commit, and FailedStep then picks the wording of the error.
  if (file.Write(text) && file.Commit()) return std::nullopt;
  return problem(file.FailedStep() == FileReplacement::Step::kRename ? "cannot replace " + path
                                                                      : "cannot write " + path);
}
