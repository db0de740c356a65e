/*
 * Drives the whole login check through its public calls, with a clock and a log that belong to the
 * test. The fixture installs two users; each test sends encoded credentials and looks at the
 * outcome, the login handed back or the lines logged. Time stands still until a test moves now_
 * on. Verified logins and failure counts carry over between the calls of one test, so their order
 * matters.
 */
#include "auth/authenticator.h"

#include <gtest/gtest.h>

#include <vector>

namespace service::auth {
namespace {

using namespace std::chrono_literals;
using Outcome = AuthResult::Outcome;

std::string Basic(std::string_view userAndPassword) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  // Eight bits go in for a byte and six come out for a letter. Bits shifted off the top of the
  // unsigned value were written out already.
  for (unsigned char c : userAndPassword) {
    bits = (bits << 8) | c;
    count += 8;
    while (count >= 6) out.push_back(kAlphabet[(bits >> (count -= 6)) & 63]);
  }
  // Leftover bits are filled up with zeros: "a" (01100001) gives 011000, which is Y, then 01
  // padded to 010000, which is Q, and so YQ==.
  if (count > 0) out.push_back(kAlphabet[(bits << (6 - count)) & 63]);
  while (out.size() % 4) out.push_back('=');
  return "Basic " + out;
}

class AuthenticatorTest : public ::testing::Test {
 protected:
  AuthenticatorTest()
      : auth_({.backoff = {.failures = 3, .window = 60s, .hold = 30s}, .cacheLifetime = 60s},
              [this](const std::string& line) { log_.push_back(line); }, [this] { return now_; }) {
    Install("pit:" + HashPassword("right") + ":bbs:The Pit\nmod:" + HashPassword("boss") + ":moderator\n");
  }
  void Install(const std::string& text) {
    auto users = std::make_shared<UsersFile>();
    std::string error;
    ASSERT_TRUE(users->Parse(text, &error)) << error;
    auth_.Install(users);
  }
  Outcome Try(std::string_view userAndPassword, const std::string& address = "10.0.0.1") {
    return auth_.Check(Basic(userAndPassword), address).outcome;
  }

  // auth_ is declared last because its callbacks use now_ and log_, which must be built before it
  // and destroyed after it.
  std::chrono::steady_clock::time_point now_{};
  std::vector<std::string> log_;
  Authenticator auth_;
};

TEST_F(AuthenticatorTest, AcceptsOnlyTheRightPasswordAndGivesTheLogin) {
  AuthResult r = auth_.Check(Basic("pit:right"), "10.0.0.1");
  ASSERT_EQ(r.outcome, Outcome::kAccepted);
  EXPECT_EQ(r.login.name, "pit");
  EXPECT_EQ(r.login.bbsName, "The Pit");
  EXPECT_TRUE(r.login.hash.empty());
  EXPECT_EQ(auth_.Check(Basic("mod:boss"), "10.0.0.1").login.role, Role::kModerator);
  // The lengths are given because a plain literal would end at its first NUL: 14 is the nine
  // characters of pit:right, the NUL and the four of tail.
  const std::pair<std::optional<std::string>, const char*> refused[] = {
      {std::nullopt, "no credentials"},
      {Basic("pit:wrong"), "wrong password"},
      {Basic("ghost:right"), "unknown user"},
      {Basic(std::string_view("pit:right\0tail", 14)), "password holding a NUL"},
      {Basic(std::string_view("pit\0x:right", 11)), "user name holding a NUL"},
      {Basic("pitright"), "no colon"},
      {"Basic !!!", "not base64"},
      {"Bearer abc", "another scheme"},
  };
  for (const auto& [header, name] : refused) {
    now_ += 61s;  // each case on its own, never held back
    EXPECT_EQ(auth_.Check(header, "10.0.0.1").outcome, Outcome::kRefused) << name;
  }
}

TEST_F(AuthenticatorTest, AcceptedPasswordHoldingANulIsNotCachedEither) {
  // The right password first, so a cache keyed on a cut string would hit.
  ASSERT_EQ(Try("pit:right"), Outcome::kAccepted);
  // crypt reads a C string, so it would stop at the NUL and find the right password; the refusal
  // must come from looking at the NUL itself.
  EXPECT_EQ(Try(std::string_view("pit:right\0", 10)), Outcome::kRefused);
}

TEST_F(AuthenticatorTest, HoldsBackAnAddressAndAUserAlikeForKnownAndUnknownNames) {
  for (const char* user : {"pit", "ghost"}) {
    SCOPED_TRACE(user);
    log_.clear();
    // One guess from each of three addresses takes the name to the limit of 3 and no address near
    // it. The second name brings each address to two, still below.
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(Try(std::string(user) + ":guess" + std::to_string(i), "10.1.0." + std::to_string(i)),
                Outcome::kRefused);
    // Held by name from a new address; and an address that failed three
    // times would be held whatever name it tries.
    AuthResult held = auth_.Check(Basic(std::string(user) + ":right"), "10.2.0.1");
    EXPECT_EQ(held.outcome, Outcome::kHeldBack);
    EXPECT_EQ(held.retryAfterSeconds, 30);
    ASSERT_EQ(log_.size(), 1u);
    EXPECT_EQ(log_[0], "too many wrong logins for user \"" + std::string(user) + "\": held back for 30 s");
    now_ += 31s;
  }
  EXPECT_EQ(Try("pit:right", "10.2.0.1"), Outcome::kAccepted) << "the hold ends";
  // The other way round: three names fail once each from one address, which is then refused even
  // with a right password.
  for (int i = 0; i < 3; ++i) Try("user" + std::to_string(i) + ":x", "10.9.9.9");
  EXPECT_EQ(Try("mod:boss", "10.9.9.9"), Outcome::kHeldBack);
  EXPECT_EQ(log_.back(), "too many wrong logins from 10.9.9.9: held back for 30 s");
}

TEST_F(AuthenticatorTest, AVerifiedLoginIsNotHeldBackBySomeoneElsesGuesses) {
  ASSERT_EQ(Try("pit:right"), Outcome::kAccepted);
  for (int i = 0; i < 3; ++i) Try("pit:guess", "10.6.6.6");
  EXPECT_EQ(Try("pit:right"), Outcome::kAccepted) << "known to be right a moment ago";
  // 61 s outlasts the cached login (60 s) as well as the hold (30 s), so this answer cannot come
  // from the cache.
  now_ += 61s;
  EXPECT_EQ(Try("pit:right", "10.7.0.1"), Outcome::kAccepted) << "hold over and the password checked again";
}

TEST_F(AuthenticatorTest, ANewUsersFileCountsAtOnceEvenForCachedLogins) {
  ASSERT_EQ(Try("pit:right"), Outcome::kAccepted);
  ASSERT_EQ(Try("mod:boss"), Outcome::kAccepted);
  Install("mod:" + HashPassword("boss") + ":bbs:Hub\n");
  EXPECT_EQ(Try("pit:right"), Outcome::kRefused) << "removed";
  AuthResult demoted = auth_.Check(Basic("mod:boss"), "10.0.0.1");
  EXPECT_EQ(demoted.outcome, Outcome::kAccepted);
  EXPECT_EQ(demoted.login.role, Role::kBbs);
  EXPECT_EQ(demoted.login.bbsName, "Hub");
}

TEST_F(AuthenticatorTest, AReloadThatFailsKeepsTheFileInUse) {
  EXPECT_FALSE(auth_.Reload("/nonexistent/users"));
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].rfind("users file not reloaded, the one in use is kept: cannot open users file /nonexistent/users", 0),
            0u)
      << log_[0];
  EXPECT_EQ(Try("pit:right"), Outcome::kAccepted);
}

}  // namespace
}  // namespace service::auth
