// Where the wall service lives. Each installation sets its base address
// ("http://host[:port]") in its configuration; the paths are fixed.
#pragma once

#include <string>
#include <string_view>

namespace wall {

inline constexpr std::string_view kDefaultServiceAddress = "http://127.0.0.1:8917";

// The configured address without trailing slashes, or the default when the
// setting is empty.
std::string ServiceAddress(std::string_view setting);
// The host name of an address, for the door's banner ("http://wall.example:80/" -> "wall.example").
std::string ServiceHost(std::string_view address);
// GET: the list of at most 15 entries.
std::string ListUrl(std::string_view address);
// POST: add one entry (form fields oneliner, alias, bbsname).
std::string AddUrl(std::string_view address);

}  // namespace wall
