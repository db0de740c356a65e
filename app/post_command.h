// The command file a confirmed post leaves behind for the BBS to run with the
// shell: the curl command that sends the one-liner, then "exit".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "program_config.h"

// The value in single quotes, each quote inside written as '\'' so that no
// character of it can end the word or be expanded by the shell.
std::string ShellQuote(std::string_view value);

// curl -u '<user>:<password>' -X POST -d "<form body>" '<service add address>'
// The form body is form-encoded, so it holds only letters, digits and + % & =.
std::string PostCommandLine(const ProgramConfig& config, std::string_view text, std::string_view alias);

// The whole file: the command line and "exit", each ended by LF.
std::string PostCommandText(std::string_view commandLine);

// Replaces the file at path with text: written to a temporary name in the
// same directory, owner-only with the execute bit (it holds the service
// password), then renamed over the path, so it is never seen half-written.
// Gives an error text when that failed.
std::optional<std::string> WritePostCommandFile(const std::string& path, std::string_view text);
