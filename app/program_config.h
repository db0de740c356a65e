// The application's lines of the door's configuration file. Lines 1-4 belong
// to the kit; position alone gives each line its meaning, and a line is
// taken exactly as read, cut to 255 characters.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>

struct ProgramConfig {
  std::string ListFile;         // line 5
  std::string PostCommandFile;  // line 6, "%N" standing for the node number
  std::string ServiceUser;      // line 7
  std::string ServicePassword;  // line 8
  std::string ServiceBbsName;   // line 9
  std::string ServiceAddress;   // line 11, "http://host[:port]"; the default when empty
};

struct ProgramConfigLines {
  ProgramConfig config;
  bool waitBarEnabled = false;  // line 10 is exactly "YES"
};

// Reads the whole configuration text; missing lines read as empty.
ProgramConfigLines ParseProgramConfig(std::istream& in);

// The command file's path for this node: each "%N" becomes the node number,
// so that nodes posting at the same time do not overwrite each other's file.
std::string PostCommandPath(std::string_view setting, uint8_t node);

// Fills Config and WaitBarEnabled from the file the kit's ConfigFileName
// names; a file that cannot be read stops the program with an I/O error.
void ReadProgramConfig();
