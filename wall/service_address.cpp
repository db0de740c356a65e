/*
 * Builds the request URLs and the banner's host name by trimming and cutting strings. Both URL
 * builders trim the setting first, so they take it raw; the host lookup applies no default.
 */
#include "service_address.h"

namespace wall {

std::string ServiceAddress(std::string_view setting) {
  while (!setting.empty() && (setting.back() == '/' || setting.back() == ' ')) setting.remove_suffix(1);
  while (!setting.empty() && setting.front() == ' ') setting.remove_prefix(1);
  // Tested after trimming, so a setting of only blanks or slashes gets the default too.
  if (setting.empty()) return std::string(kDefaultServiceAddress);
  return std::string(setting);
}

std::string ServiceHost(std::string_view address) {
  if (auto scheme = address.find("://"); scheme != std::string_view::npos) address.remove_prefix(scheme + 3);
  if (auto at = address.rfind('@'); at != std::string_view::npos) address.remove_prefix(at + 1);
  auto end = address.find_first_of("/?#");
  if (end != std::string_view::npos) address = address.substr(0, end);
  // An IPv6 host holds colons itself, so it is taken from its brackets before the port cut:
  // "[::1]:80" gives "::1".
  if (!address.empty() && address.front() == '[') {
    auto close = address.find(']');
    return std::string(address.substr(1, close == std::string_view::npos ? address.size() - 1 : close - 1));
  }
  if (auto colon = address.find(':'); colon != std::string_view::npos) address = address.substr(0, colon);
  return std::string(address);
}

std::string ListUrl(std::string_view address) { return ServiceAddress(address) + "/api/onelinerz?limit=15"; }
std::string AddUrl(std::string_view address) { return ServiceAddress(address) + "/api/onelinerz.xml"; }

}  // namespace wall
