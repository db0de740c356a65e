#include "program_config.h"

#include <cerrno>
#include <fstream>

#include "app_state.h"
#include "doorkit.h"
#include "io_error.h"
#include "list_file.h"
#include "service_address.h"

ProgramConfigLines ParseProgramConfig(std::istream& in) {
  // The list reader reads lines as every text file of the door is read:
  // LF ends a line, a CR before it goes, and only 255 characters are kept.
  wall::ListReader lines(in);
  for (int i = 1; i <= 4; ++i) lines.ReadLine();
  ProgramConfigLines out;
  out.config.ListFile = lines.ReadLine();
  out.config.PostCommandFile = lines.ReadLine();
  out.config.ServiceUser = lines.ReadLine();
  out.config.ServicePassword = lines.ReadLine();
  out.config.ServiceBbsName = lines.ReadLine();
  out.waitBarEnabled = lines.ReadLine() == "YES";
  out.config.ServiceAddress = wall::ServiceAddress(lines.ReadLine());
  return out;
}

std::string PostCommandPath(std::string_view setting, uint8_t node) {
  std::string path;
  for (std::size_t i = 0; i < setting.size(); ++i) {
    if (setting[i] == '%' && i + 1 < setting.size() && setting[i + 1] == 'N') {
      path += std::to_string(node);
      ++i;
    } else {
      path.push_back(setting[i]);
    }
  }
  return path;
}

void ReadProgramConfig() {
  errno = 0;
  std::ifstream in(Session.ConfigFileName, std::ios::binary);
  if (!in) IoErrorHalt(IoProblem("open", Session.ConfigFileName));
  ProgramConfigLines lines = ParseProgramConfig(in);
  if (in.bad()) IoErrorHalt(IoProblem("read", Session.ConfigFileName));
  Config = lines.config;
  WaitBarEnabled = lines.waitBarEnabled;
}
