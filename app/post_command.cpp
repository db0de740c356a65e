#include "post_command.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "form_encoding.h"
#include "service_address.h"
#include "sibling_temp.h"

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
  auto problem = [](const std::string& what) { return what + ": " + std::strerror(errno); };
  if (path.empty()) return "cannot create the command file: configuration line 6 is empty";
  std::string tempPath = TempPatternBeside(path);
  int fd = ::mkostemp(tempPath.data(), O_CLOEXEC);
  if (fd < 0) return problem("cannot create " + path);
  auto fail = [&](const std::string& why) {
    ::close(fd);
    ::unlink(tempPath.c_str());
    return std::optional<std::string>(why);
  };
  if (::fchmod(fd, S_IRWXU) < 0) return fail(problem("cannot create " + path));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(problem("cannot write " + path));
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) < 0) return fail(problem("cannot write " + path));
  if (::close(fd) < 0) {
    ::unlink(tempPath.c_str());
    return problem("cannot write " + path);
  }
  if (::rename(tempPath.c_str(), path.c_str()) < 0) {
    std::string why = problem("cannot replace " + path);
    ::unlink(tempPath.c_str());
    return why;
  }
  return std::nullopt;
}
