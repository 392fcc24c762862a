// The connections of a window's automation endpoint: JSON lines in, one
// answer line out per request, without ever blocking the caller's thread.
//
// The server owns the listening socket and every accepted connection, all
// non-blocking. Whoever runs the event loop (the window) watches the file
// descriptors the server names through `FdWatch` and calls `ready` when one
// is readable or writable; answers are produced on that same thread, a few
// requests per turn, so frames keep coming between them. A peer of another
// user is disconnected at once. A line longer than the limit gets the
// handler's oversized answer and is skipped up to its newline.
//
// Clients that hold a connection without using it cannot lock others out:
// one client (one peer process) keeps at most `max_per_client` connections,
// and a connection is closed when it makes no progress for `idle_timeout`:
// no complete request arrives (bytes that never end a line do not count) or
// its answers are not read. The event loop calls `expire` at `next_deadline`.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/endpoint_socket.h"

namespace shell {

// How the server asks its event loop to wake it.
class FdWatch {
 public:
  virtual ~FdWatch() = default;
  // Starts or changes watching `fd`.
  virtual void watch(int fd, bool read, bool write) = 0;
  // Stops watching `fd` (it is about to be closed).
  virtual void forget(int fd) = 0;
  // Asks for a call of EndpointServer::resume soon: requests are waiting
  // that arrived earlier and were left for the next turn.
  virtual void wake_soon() = 0;
};

// Answers the lines of the protocol.
class LineHandler {
 public:
  virtual ~LineHandler() = default;
  // One request line (without its line break) to one answer line (without).
  virtual std::string answer(std::string_view line) = 0;
  // The answer to a line longer than `limit` bytes.
  virtual std::string oversized(std::size_t limit) = 0;
};

struct EndpointLimits {
  std::size_t max_line = std::size_t{1} << 20;            // bytes of one request
  std::size_t max_pending_output = std::size_t{8} << 20;  // stop answering until drained
  std::size_t max_connections = 128;
  std::size_t max_per_client = 16;  // connections of one peer process
  std::chrono::steady_clock::duration idle_timeout = std::chrono::seconds(10);
  std::size_t requests_per_turn = 8;       // per connection and call
  std::size_t read_per_turn = 256 * 1024;  // bytes per connection and call
};

// The server's clock (tests move it by hand).
using EndpointClock = std::function<std::chrono::steady_clock::time_point()>;

class EndpointServer {
 public:
  EndpointServer(EndpointListener listener, LineHandler& handler, FdWatch& watch,
                 EndpointLimits limits = {}, EndpointClock clock = {});
  ~EndpointServer();
  EndpointServer(const EndpointServer&) = delete;
  EndpointServer& operator=(const EndpointServer&) = delete;

  // `fd` (the listener or a connection) is readable and/or writable.
  void ready(int fd, bool readable, bool writable);
  // Answers requests left over from earlier turns.
  void resume();
  // Closes the connections whose time without progress ran out.
  void expire();
  // When `expire` has something to do next, if ever.
  std::optional<std::chrono::steady_clock::time_point> next_deadline() const;

  const std::filesystem::path& path() const { return listener_.path(); }
  int listen_fd() const { return listener_.fd(); }
  std::size_t connections() const { return connections_.size(); }

  struct Connection;

 private:
  void accept_all();
  void read_from(Connection& c);
  void answer_lines(Connection& c);
  void flush(Connection& c);
  void rewatch(Connection& c);
  // Closes connections that are finished or failed.
  void reap();
  // Restarts the connection's time without progress.
  void progressed(Connection& c);
  // A connection waiting for this server (requests not yet answered), not for its peer.
  bool waits_for_server(Connection& c) const;

  EndpointListener listener_;
  LineHandler& handler_;
  FdWatch& watch_;
  EndpointLimits limits_;
  EndpointClock clock_;
  std::map<int, std::unique_ptr<Connection>> connections_;
  bool answering_ = false;        // a request is being answered (guards re-entry)
  bool listener_paused_ = false;  // accepting failed for want of resources
};

}  // namespace shell
