/*
 * Pins down which command files ParsePostFile accepts and which reason it gives for refusing
 * others. One test builds its files with PostCommandLine and PostCommandText and expects the same
 * values back, so a change of quoting on the writing or the reading side alone shows up. The other
 * tests feed it text written out by hand. They share no state and can run in any order.
 */
#include "post_file.h"

#include <gtest/gtest.h>

#include "form_encoding.h"
#include "service_address.h"
#include "post_command.h"

namespace delivery {
namespace {

// Takes the raw values; encoding and quoting are left to PostCommandLine and PostCommandText, so
// the test holds no second copy of those rules.
std::string DoorFile(const std::string& user, const std::string& password, const std::string& text,
                     const std::string& alias, const std::string& bbs, const std::string& address) {
  ProgramConfig config;
  config.ServiceUser = user;
  config.ServicePassword = password;
  config.ServiceBbsName = bbs;
  config.ServiceAddress = address;
  return PostCommandText(PostCommandLine(config, text, alias));
}

TEST(PostFileTest, ReadsBackWhatTheDoorWrites) {
  struct Case {
    std::string user, password, text, alias, bbs, address;
  } cases[] = {
      {"demo", "demo password", "hello all", "Bob", "The Pit", "http://127.0.0.1:8917"},
      // Quotes, colons and shell characters in the password stay its own.
      {"bbs1", "it's:a \"$(rm -rf ~)\" `x` \\ ;|&", "|04red & \"quoted\" 100%", "O'Neil", "Pit & Co",
       "https://wall.example/"},
      {"", "", "", "", "", "http://[::1]:8917"},
  };
  // The last case has an empty login and empty form values, which must come back as empty and not
  // be refused as missing.
  for (const Case& c : cases) {
    std::string error;
    const auto request = ParsePostFile(DoorFile(c.user, c.password, c.text, c.alias, c.bbs, c.address), &error);
    // An ASSERT, since the lines below dereference the request; a failure leaves the test with the
    // later cases not run.
    ASSERT_TRUE(request) << c.password << ": " << error;
    EXPECT_EQ(request->user, c.user);
    EXPECT_EQ(request->password, c.password);
    // Compared still encoded: the parser checks the encoding but does not undo it.
    EXPECT_EQ(request->body, wall::FormBody(c.text, c.alias, c.bbs));
    EXPECT_EQ(request->url, wall::AddUrl(c.address));
  }
}

TEST(PostFileTest, TakesCrLfLineEnds) {
  // The first CR is cut from the end of the curl line; the second belongs to an accepted form of
  // the exit line.
  const std::string text = "curl -u 'a:b' -X POST -d \"oneliner=x&alias=y&bbsname=z\" 'http://h/api/onelinerz.xml'"
                           "\r\nexit\r\n";
  EXPECT_TRUE(ParsePostFile(text, nullptr));
}

TEST(PostFileTest, RefusesWhatNoDoorWrote) {
  // Cases below cut this string by position: 40 characters end inside the form body, 70 inside the
  // quoted address, and substr(5) drops "curl " from the front. Changing its length moves those
  // cuts.
  const std::string good = "curl -u 'a:b' -X POST -d \"oneliner=x&alias=y&bbsname=z\" 'http://h/api/onelinerz.xml'";
  struct Case {
    const char* what;
    std::string text;
    const char* why;
  } cases[] = {
      {"cut off before the exit line", good + "\n", "second line"},
      {"cut off inside the first line", good.substr(0, 40), "no second line"},
      {"cut off inside a quote", good.substr(0, 70) + "\nexit\n", "not closed"},
      {"a second command", good + "\nrm -rf /\n", "second line"},
      {"another program", "wget 'http://h/'\nexit\n", "not a curl command"},
      {"an option a door never writes", "curl -o /etc/passwd " + good.substr(5) + "\nexit\n", "-o"},
      {"a command after a semicolon", good + "; rm x\nexit\n", "';'"},
      {"an expansion outside quotes", "curl -u $HOME -X POST\nexit\n", "'$'"},
      {"an expansion in double quotes",
       "curl -u 'a:b' -X POST -d \"oneliner=$(id)\" 'http://h/'\nexit\n", "expands"},
      {"a method other than POST", "curl -u 'a:b' -X DELETE -d \"oneliner=x&alias=y&bbsname=z\" 'http://h/'\nexit\n",
       "POST"},
      {"no password", "curl -u 'a' -X POST -d \"oneliner=x&alias=y&bbsname=z\" 'http://h/'\nexit\n", "password"},
      {"a file address", "curl -u 'a:b' -X POST -d \"oneliner=x&alias=y&bbsname=z\" 'file:///etc/passwd'\nexit\n",
       "http"},
      {"two addresses", good + " 'http://other/'\nexit\n", "more than one"},
      {"a fourth form field", "curl -u 'a:b' -X POST -d \"oneliner=x&alias=y&bbsname=z&id=1\" 'http://h/'\nexit\n",
       "exactly the fields"},
      {"fields out of order", "curl -u 'a:b' -X POST -d \"alias=y&oneliner=x&bbsname=z\" 'http://h/'\nexit\n",
       "exactly the fields"},
      {"a body that is not encoded", "curl -u 'a:b' -X POST -d \"oneliner=a b&alias=y&bbsname=z\" 'http://h/'\nexit\n",
       "not form-encoded"},
      {"a broken escape", "curl -u 'a:b' -X POST -d \"oneliner=%4&alias=y&bbsname=z\" 'http://h/'\nexit\n",
       "percent"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParsePostFile(c.text, &error)) << c.what;
    // The fragment shows that the intended check refused the file, not an earlier one.
    EXPECT_NE(error.find(c.why), std::string::npos) << c.what << ": " << error;
  }
}

}  // namespace
}  // namespace delivery
