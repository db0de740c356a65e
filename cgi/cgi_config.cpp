/*
 * Fills the configuration by position: ReadCgiConfig opens the file and ParseCgiConfig assigns its
 * successive lines to the fields.
 */
#include "cgi_config.h"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "list_file.h"

namespace cgi {

bool ParseCgiConfig(std::istream& in, CgiConfig& config) {
  wall::ListReader reader(in);
  // The order here is the file format: a field inserted midway shifts each later one.
  for (std::string* line : {&config.listFileName, &config.siteAddress, &config.bodyHeadLine, &config.serviceUser,
                            &config.servicePassword, &config.serviceBbsName, &config.serviceAddress}) {
    *line = reader.ReadLine();
    if (in.bad()) return false;
  }
  return true;
}

ConfigStatus ReadCgiConfig(const std::string& path, CgiConfig& config, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return ConfigStatus::kMissing;
  // Cleared so that the message cannot quote an errno left by earlier work.
  errno = 0;
  if (!ParseCgiConfig(in, config)) {
    *error = "read error in " + path + (errno ? std::string(": ") + std::strerror(errno) : std::string());
    return ConfigStatus::kReadError;
  }
  return ConfigStatus::kOk;
}

}  // namespace cgi
