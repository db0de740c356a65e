// cgichalk.cfg as the page reads it.
#include <sstream>

#include "cgi_config.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in{std::string(FuzzText(data, size))};
  cgi::CgiConfig config;
  cgi::ParseCgiConfig(in, config);
  // The checks run even when the input is empty or nothing parses, so the 255-byte limit has to
  // hold for the values a fresh CgiConfig starts with too.
  for (const std::string* line : {&config.listFileName, &config.siteAddress, &config.bodyHeadLine,
                                  &config.serviceUser, &config.servicePassword, &config.serviceBbsName,
                                  &config.serviceAddress}) {
    FUZZ_CHECK(line->size() <= 255);
  }
  return 0;
}
