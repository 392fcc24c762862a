/*
 * Sends one request to a running window of the application and prints the window's one-line
 * answer. request_line turns the text into a single JSON line. run_remote_control then connects to
 * the window's endpoint, writes that line plus a newline, shuts its write side and reads up to the
 * first newline or end of stream. One deadline covers both sending and receiving, and the exit
 * status follows the answer's "ok" member.
 */
#include "shell/remote_control.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ostream>

#include <nlohmann/json.hpp>

#include "shell/endpoint_socket.h"

namespace shell {
namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// 256 << 20 bytes, that is 256 MiB.
constexpr std::size_t kMaxAnswer = std::size_t{256} << 20;

// A plain request name: 1 to 64 characters, each 'a'-'z' or '_'.
bool bare_name(const std::string& text) {
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || c == '_';
  });
}

// Waits until `fd` is ready for `events` or the deadline passes.
bool wait_for(int fd, short events, Clock::time_point deadline) {
  // Remaining time is recomputed on each pass, so signal interruptions never stretch the wait past
  // the deadline; each poll waits at most one second.
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (rc > 0) return true;
    if (rc < 0 && errno != EINTR) return false;
  }
}

}  // namespace

// A bare name such as "status" becomes {"request":"status"}; other text must be a JSON object.
// dump() without indentation escapes newlines inside strings, so the line never holds '\n' and the
// newline added later can frame it.
std::variant<RequestLine, RequestError> request_line(const std::string& text) {
  if (bare_name(text)) {
    Json j = Json::object();
    j["request"] = text;
    return RequestLine{j.dump()};
  }
  Json j = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    return RequestError{"the request is neither a JSON object nor a request name: " + text};
  }
  if (!j.is_object()) return RequestError{"the request must be a JSON object"};
  return RequestLine{j.dump()};
}

// Exit status 2 for a malformed request, 1 for any failure or an answer without "ok": true,
// otherwise 0.
int run_remote_control(const std::string& app_id, const std::string& program,
                       const RemoteControlRequest& request, std::ostream& out, std::ostream& err,
                       const EnvLookup& env, RemoteControlOptions options) {
  auto fail = [&](const std::string& message) {
    err << program << ": " << message << '\n';
    err.flush();
    return 1;
  };

  const auto line = request_line(request.request);
  if (const auto* bad = std::get_if<RequestError>(&line)) {
    err << program << ": " << bad->message << '\n';
    err.flush();
    return 2;
  }
  const std::string payload = std::get<RequestLine>(line).line + "\n";

  const Expected<std::filesystem::path> dir = endpoint_directory(app_id, /*create=*/false, env);
  if (!dir) return fail("cannot look for a running window: " + dir.error().text());
  Expected<UniqueFd> connected = connect_endpoint(dir.value(), request.window);
  if (!connected) return fail(connected.error().text());
  const int fd = connected.value().get();
  const auto deadline = Clock::now() + options.timeout;

  std::size_t sent = 0;
  while (sent < payload.size()) {
    // MSG_NOSIGNAL keeps a peer that closed early from raising SIGPIPE; MSG_DONTWAIT leaves all
    // waiting to wait_for and its deadline.
    const ssize_t n =
        ::send(fd, payload.data() + sent, payload.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && wait_for(fd, POLLOUT, deadline)) {
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      return fail("the window did not take the request in time");
    }
    return fail(std::string("the window closed the connection: ") + std::strerror(errno));
  }
  ::shutdown(fd, SHUT_WR);

  std::string answer;
  char buffer[64 * 1024];
  for (;;) {
    // Only the first line is kept: "{\"ok\":true}\nxyz" becomes {"ok":true} and the rest is
    // dropped.
    const auto nl = answer.find('\n');
    if (nl != std::string::npos) {
      answer.resize(nl);
      break;
    }
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n > 0) {
      answer.append(buffer, static_cast<std::size_t>(n));
      if (answer.size() > kMaxAnswer) return fail("the window's answer is too long");
      continue;
    }
    // End of stream: whatever arrived, with or without a newline, is the answer.
    if (n == 0) break;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (wait_for(fd, POLLIN, deadline)) continue;
      return fail("no answer from the window within " +
                  std::to_string(options.timeout.count() / 1000) + " s");
    }
    return fail(std::string("the connection to the window broke: ") + std::strerror(errno));
  }
  if (answer.empty()) return fail("the window closed the connection without answering");

  out << answer << '\n';
  out.flush();
  const Json parsed = Json::parse(answer, nullptr, /*allow_exceptions=*/false);
  // contains() guards the lookup; an answer that is not an object, or that lacks "ok", gives exit
  // status 1.
  const bool ok = parsed.is_object() && parsed.contains("ok") && parsed["ok"] == true;
  return ok ? 0 : 1;
}

}  // namespace shell
