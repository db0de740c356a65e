/*
 * Checks how a request is taken in: the argument from the command line or the query string, the
 * byte count from its text form, and the form body from a descriptor. The first two are plain
 * calls compared with expected values. The body cases run over a real pipe that is filled before
 * the call, with its writing end closed or left open, so that end of input and a passed deadline
 * are both exercised.
 */
#include "cgi_request.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>

namespace {

using cgi::BodyStatus;
using cgi::ContentLength;

// An argument on the command line wins over the query string. Without one, a query string holding
// '=' gives nothing, and "%41DD+more" gives "ADD": the '+' ends the first word, and %41 decodes to
// 'A'.
TEST(RequestArgument, FallsBackOnAnIndexedQueryString) {
  char prog[] = "cgichalk";
  char add[] = "add";
  char* withArg[] = {prog, add, nullptr};
  char* noArg[] = {prog, nullptr};
  EXPECT_EQ(cgi::RequestArgument(2, withArg, "ADD"), "add");
  EXPECT_EQ(cgi::RequestArgument(1, noArg, "ADD"), "ADD");
  EXPECT_EQ(cgi::RequestArgument(1, noArg, "%41DD+more"), "ADD");
  EXPECT_EQ(cgi::RequestArgument(1, noArg, "add"), "add");
  EXPECT_EQ(cgi::RequestArgument(1, noArg, "x=ADD"), "");
  EXPECT_EQ(cgi::RequestArgument(1, noArg, nullptr), "");
}

// 18446744073709551615 is the largest 64-bit count, so one more must be refused, not wrap round to
// 0. A refused value reports 0 bytes, and signs, blanks and a hex prefix are refused even where a
// number could be read.
TEST(ParseContentLength, TakesOnlyAPlainByteCount) {
  struct Case {
    const char* value;
    ContentLength::Kind kind;
    std::size_t bytes;
  } cases[] = {
      {nullptr, ContentLength::kUnset, 0},
      {"", ContentLength::kLength, 0},
      {"12", ContentLength::kLength, 12},
      {"18446744073709551615", ContentLength::kLength, SIZE_MAX},
      {"18446744073709551616", ContentLength::kInvalid, 0},
      {"99999999999999999999", ContentLength::kInvalid, 0},
      {"12x", ContentLength::kInvalid, 0},
      {"12 ", ContentLength::kInvalid, 0},
      {" 12", ContentLength::kInvalid, 0},
      {"+12", ContentLength::kInvalid, 0},
      {"-1", ContentLength::kInvalid, 0},
      {"0x10", ContentLength::kInvalid, 0},
  };
  for (const auto& c : cases) {
    ContentLength got = cgi::ParseContentLength(c.value);
    EXPECT_EQ(got.kind, c.kind) << (c.value ? c.value : "unset");
    EXPECT_EQ(got.bytes, c.bytes) << (c.value ? c.value : "unset");
  }
}

// The length counts bytes of the body, not of the line: in the first case 13 is 7 for the fields,
// 2 for CR LF and 4 for "more". All 13 are consumed, though the returned line stops at the line
// end.
TEST(ReadFormBody, ReadsTheWholeBodyAndNoMore) {
  struct Case {
    std::string input;
    ContentLength length;
    bool closeInput;  // else the writing end stays open, as a server may leave it
    BodyStatus status;
    std::string line;
  } cases[] = {
      {"a=1&b=2\r\nmore", {ContentLength::kLength, 13}, false, BodyStatus::kOk, "a=1&b=2"},
      {"a=1&b=2never read", {ContentLength::kLength, 7}, false, BodyStatus::kOk, "a=1&b=2"},
      {"a=1&b=2", {ContentLength::kLength, 0}, false, BodyStatus::kOk, ""},
      {std::string(300, 'x'), {ContentLength::kLength, 300}, false, BodyStatus::kOk, std::string(300, 'x')},
      // Without a length: to the first line end, or the end of input.
      {"a=1&b=2\nmore", {}, false, BodyStatus::kOk, "a=1&b=2"},
      {"a=1&b=2", {}, true, BodyStatus::kOk, "a=1&b=2"},
      // A body that does not come whole: the end comes first, or the deadline.
      {"a=1", {ContentLength::kLength, 50}, true, BodyStatus::kIncomplete, ""},
      {"a=1", {ContentLength::kLength, 50}, false, BodyStatus::kIncomplete, ""},
      {"a=1", {}, false, BodyStatus::kIncomplete, ""},
      // Too long, with or without a length; the long one is still read.
      {std::string(9000, 'x'), {ContentLength::kLength, 9000}, false, BodyStatus::kTooLong, ""},
      {std::string(9000, 'x'), {}, false, BodyStatus::kTooLong, ""},
      {"a=1", {ContentLength::kInvalid, 0}, false, BodyStatus::kBadLength, ""},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Nothing reads yet, so the input must fit in the pipe's buffer or this write would block; the
    // longest case is 9000 bytes.
    ASSERT_EQ(write(fds[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
    if (c.closeInput) close(fds[1]);
    // Cases that leave the writing end open and lack data wait out these 200 milliseconds.
    auto body = cgi::ReadFormBody(fds[0], c.length, std::chrono::milliseconds(200));
    EXPECT_EQ(body.status, c.status) << c.input.substr(0, 20);
    EXPECT_EQ(body.line, c.line) << c.input.substr(0, 20);
    // Incomplete cases are left out because the subtraction below would wrap: 3 bytes of input
    // less a length of 50.
    if (c.length.kind == ContentLength::kLength && c.status != BodyStatus::kIncomplete) {
      // Exactly the body was taken: what follows it is still there.
      std::size_t left = c.input.size() - c.length.bytes;
      // One byte more than should remain, so that a reader which took too little shows up as a
      // larger count.
      std::string rest(left + 1, '\0');
      // With the writing end still open, a read from an emptied pipe would block instead of
      // returning 0.
      if (!c.closeInput) close(fds[1]);
      EXPECT_EQ(read(fds[0], rest.data(), rest.size()), static_cast<ssize_t>(left)) << c.input.substr(0, 20);
    } else if (!c.closeInput) {
      close(fds[1]);
    }
    close(fds[0]);
  }
}

}  // namespace
