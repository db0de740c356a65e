// One attempt to hand a post to the wall service over HTTP, and what its
// answer means for the post: stored, worth another try later, or refused for
// good.
#pragma once

#include <chrono>
#include <string>

#include "post_file.h"

namespace delivery {

enum class Outcome {
  kStored,   // 2xx: the service has it (a resend it already had included)
  kRetry,    // network error, time-out, 5xx, 429, 408, anything unexpected
  kRefused,  // 4xx the service will answer the same way every time
};

struct SendResult {
  Outcome outcome = Outcome::kRetry;
  int status = 0;      // the HTTP status, 0 when there was none
  std::string reason;  // the service's reason, or what went wrong on the way
};

// What a status means for the post.
Outcome OutcomeOf(int status);

// The service's reply body made safe to keep in a file or a log: one line
// of printable characters, at most 300 of them.
std::string ReasonText(std::string_view body);

// Sends the post once. The whole attempt (name lookup, connect, request,
// reply) ends after `timeout` at the latest, as a kRetry.
SendResult SendPost(const PostRequest& request, std::chrono::milliseconds timeout);

}  // namespace delivery
