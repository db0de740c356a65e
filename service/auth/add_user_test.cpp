/*
 * Checks the text WithLogin makes and the names CheckNewLogin takes, on strings alone, with no
 * file or hashing.
 */
#include "auth/add_user.h"

#include <gtest/gtest.h>

namespace service::auth {
namespace {

TEST(AddUser, ReplacesTheLoginsLineOrAddsOneKeepingTheRest) {
  const Login pit{"pit", "$y$new", Role::kBbs, "The Pit"};
  // Covers an empty file, a last line without a newline, a comment that looks like the login, a
  // longer name with the same start, and a line that ends in a carriage return.
  const std::pair<const char*, const char*> cases[] = {
      {"", "pit:$y$new:bbs:The Pit\n"},
      {"# who\nold:$y$a\n", "# who\nold:$y$a\npit:$y$new:bbs:The Pit\n"},
      {"old:$y$a", "old:$y$a\npit:$y$new:bbs:The Pit\n"},
      {"# pit:$y$x\npit:$y$old:moderator\nzed:$y$z\n", "# pit:$y$x\npit:$y$new:bbs:The Pit\nzed:$y$z\n"},
      {"pitfall:$y$p\npit:$y$old\r\n", "pitfall:$y$p\npit:$y$new:bbs:The Pit\r\n"},
  };
  for (auto [before, after] : cases) EXPECT_EQ(WithLogin(before, pit), after) << before;
}

TEST(AddUser, RefusesNamesTheFileCouldNotHold) {
  // The first case shows that a BBS name may hold a colon and a blank, which a user name may not.
  const std::pair<Login, bool> cases[] = {
      {{"ok", "", Role::kBbs, "A: B"}, true},  {{"", "", Role::kBbs, ""}, false},
      {{"a:b", "", Role::kBbs, ""}, false},    {{"a b", "", Role::kBbs, ""}, false},
      {{"#a", "", Role::kBbs, ""}, false},     {{"a\nb", "", Role::kBbs, ""}, false},
      {{"a", "", Role::kBbs, "x\ny"}, false},
  };
  for (const auto& [login, ok] : cases) {
    std::string error;
    EXPECT_EQ(CheckNewLogin(login, &error), ok) << login.name << " / " << login.bbsName;
  }
}

}  // namespace
}  // namespace service::auth
