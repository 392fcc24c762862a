// The client side of the automation endpoint: `--remote-control REQUEST`
// sends one request to a running window of the same user and prints its
// answer.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>

#include "shell/environment.h"

namespace shell {

struct RemoteControlRequest {
  std::string request;          // JSON object text, or a bare request name
  std::optional<pid_t> window;  // --window PID; else the newest window
};

// The request as one compact JSON line: a JSON object is re-written without
// line breaks; a bare name such as "controls" stands for {"request":"controls"}.
// Anything else gives an error text.
struct RequestLine {
  std::string line;
};
struct RequestError {
  std::string message;
};
std::variant<RequestLine, RequestError> request_line(const std::string& text);

struct RemoteControlOptions {
  std::chrono::milliseconds timeout{120000};  // for the whole exchange
};

// Connects to the window (see connect_endpoint), sends the request, prints
// the answer line to `out`. Returns 0 when the answer says "ok":true, 1 when
// it does not or when no answer came (the reason on `err`, after
// "<program>: "), 2 when the request text is not a request.
int run_remote_control(const std::string& app_id, const std::string& program,
                       const RemoteControlRequest& request, std::ostream& out, std::ostream& err,
                       const EnvLookup& env = process_env, RemoteControlOptions options = {});

}  // namespace shell
