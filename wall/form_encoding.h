// How a one-liner travels to the service: form data with the fields
// oneliner, alias and bbsname, in that order, joined by '&'.
#pragma once

#include <string>
#include <string_view>

namespace wall {

// Letters and digits stay, a blank becomes '+', every other byte becomes '%'
// and two upper-case hexadecimal digits. The result can neither end a quoted
// argument nor add a form field.
std::string FormEncode(std::string_view value);

// "oneliner=<text>&alias=<alias>&bbsname=<bbs>", each value form-encoded.
std::string FormBody(std::string_view text, std::string_view alias, std::string_view bbsName);

}  // namespace wall
