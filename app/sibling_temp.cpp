/*
 * Splits the path at its last slash: "/bbs/post.sh" gives "/bbs/.post.sh.XXXXXX", a bare "post.sh"
 * gives "./.post.sh.XXXXXX".
 */
#include "sibling_temp.h"

std::string TempPatternBeside(const std::string& path) {
  auto slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  return dir + "/." + name + ".XXXXXX";
}
