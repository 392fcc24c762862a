/*
 * Serves newline-separated requests on accepted socket connections, driven by an FdWatch,
 * answering each line through handler_ and queueing the answers for non-blocking send. ready
 * handles one descriptor in a fixed order: flush, read, answer, flush, rewatch, reap. resume
 * repeats the answering step for every connection. Per-turn caps on bytes read and requests
 * answered, a cap on unsent output and a maximum line length bound what one client can take. A
 * connection's deadline is pushed forward by progressed on each answered line and each sent byte.
 * answering_ marks a call into handler_, during which re-entrant calls only ask the watcher to
 * wake again.
 */
#include "shell/endpoint_server.h"

#include <sys/socket.h>

#include <cerrno>

namespace shell {

// Per-socket buffers and flags. `in` holds unanswered bytes, and `out` from `sent` onward holds
// unsent answers.
struct EndpointServer::Connection {
  UniqueFd fd;
  std::string in;           // received, not yet answered
  std::size_t scanned = 0;  // leading bytes of `in` known to hold no line break
  bool discarding = false;  // skipping the rest of an oversized line
  bool eof = false;         // the peer sent everything it will send
  bool failed = false;      // the connection broke
  std::string out;          // answers not yet sent
  std::size_t sent = 0;     // bytes of `out` already sent
  // These mirror the flags last passed to watch_, and watched says whether any were passed, so
  // rewatch can skip calls that would change nothing.
  bool watching_read = false;
  bool watching_write = false;
  bool watched = false;
  // A peer whose pid cannot be read is recorded as 0, so all such peers count as one client for
  // max_per_client.
  pid_t client = 0;                                // the peer process
  std::chrono::steady_clock::time_point deadline;  // closed when reached without progress

  std::size_t pending_output() const { return out.size() - sent; }
  // True for a complete line, or at end of input for any leftover bytes, which make the final
  // request. It records how far it has scanned so the next search skips bytes already checked.
  bool has_line() {
    if (in.find('\n', scanned) != std::string::npos) return true;
    scanned = in.size();
    return eof && !in.empty();
  }
};

namespace {

constexpr std::size_t kReadChunk = 64 * 1024;

// Lines of only spaces, tabs and carriage returns, and empty lines, get no answer at all.
bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

}  // namespace

// Without a clock, the steady clock is used; the listener is watched for readability only.
EndpointServer::EndpointServer(EndpointListener listener, LineHandler& handler, FdWatch& watch,
                               EndpointLimits limits, EndpointClock clock)
    : listener_(std::move(listener)),
      handler_(handler),
      watch_(watch),
      limits_(limits),
      clock_(clock ? std::move(clock) : EndpointClock(&std::chrono::steady_clock::now)) {
  watch_.watch(listener_.fd(), true, false);
}

// Every descriptor is unregistered from the watcher before the connections holding them are
// destroyed.
EndpointServer::~EndpointServer() {
  for (auto& [fd, c] : connections_) watch_.forget(fd);
  connections_.clear();
  watch_.forget(listener_.fd());
}

// Flushing first makes room under the output cap before reading. The second flush sends the
// answers just produced, and rewatch then reflects the new buffer state.
void EndpointServer::ready(int fd, bool readable, bool writable) {
  if (answering_) {
    // Called from inside an answer (an event loop run by the application):
    // leave it for the next turn.
    watch_.wake_soon();
    return;
  }
  if (fd == listener_.fd()) {
    if (readable) accept_all();
    return;
  }
  auto it = connections_.find(fd);
  if (it == connections_.end()) return;
  Connection& c = *it->second;
  if (writable) flush(c);
  if (readable) read_from(c);
  answer_lines(c);
  flush(c);
  rewatch(c);
  reap();
}

// more is set when a connection still holds a complete line with room for its answer, so the
// watcher is asked for another turn.
void EndpointServer::resume() {
  if (answering_) {
    watch_.wake_soon();
    return;
  }
  bool more = false;
  for (auto& [fd, c] : connections_) {
    answer_lines(*c);
    flush(*c);
    rewatch(*c);
    if (!c->failed && c->pending_output() < limits_.max_pending_output && c->has_line()) {
      more = true;
    }
  }
  reap();
  if (more) watch_.wake_soon();
}

// Accepts until the backlog is empty, retrying on EINTR and ECONNABORTED.
void EndpointServer::accept_all() {
  for (;;) {
    UniqueFd fd(::accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!fd) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        // Out of descriptors or memory: the rest waits in the backlog until
        // a connection closes, instead of waking this loop again and again.
        listener_paused_ = true;
        watch_.watch(listener_.fd(), false, false);
      }
      return;
    }
    // Another user's process never gets an answer, nor does one beyond the limits.
    if (!peer_is_same_user(fd.get())) continue;
    // For example, with max_per_client 2 and two connections open from the same pid, a third is
    // refused.
    const pid_t client = peer_pid(fd.get()).value_or(0);
    std::size_t same_client = 0;
    for (const auto& [other_fd, other] : connections_) same_client += other->client == client;
    if (same_client >= limits_.max_per_client) continue;
    if (connections_.size() >= limits_.max_connections) {
      expire();  // room held by connections that ran out of time
      if (connections_.size() >= limits_.max_connections) continue;
    }
    auto c = std::make_unique<Connection>();
    c->fd = std::move(fd);
    c->client = client;
    progressed(*c);
    Connection& ref = *c;
    connections_.emplace(ref.fd.get(), std::move(c));
    rewatch(ref);
  }
}

// Stops at end of input, at a failure, after read_per_turn bytes, or as soon as a line is buffered
// or output is full.
void EndpointServer::read_from(Connection& c) {
  std::size_t total = 0;
  char buffer[kReadChunk];
  while (!c.eof && !c.failed && total < limits_.read_per_turn) {
    // Back-pressure: nothing more is read while earlier requests wait.
    if (c.pending_output() >= limits_.max_pending_output || c.has_line()) return;
    const ssize_t n = ::recv(c.fd.get(), buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) c.failed = true;
      return;
    }
    if (n == 0) {
      c.eof = true;
      return;
    }
    total += static_cast<std::size_t>(n);
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    // While discarding, bytes up to and including the next newline are dropped, and whatever
    // follows it starts a new request.
    if (c.discarding) {
      const auto nl = chunk.find('\n');
      if (nl == std::string_view::npos) continue;
      chunk.remove_prefix(nl + 1);
      c.discarding = false;
    }
    c.in.append(chunk);
    // Once the buffer exceeds max_line with no line break, reading stops so answer_lines can
    // answer it as oversized.
    if (c.in.size() > limits_.max_line && c.in.find('\n', c.scanned) == std::string::npos) return;
  }
}

// Answers up to requests_per_turn lines while unsent output stays under its cap.
void EndpointServer::answer_lines(Connection& c) {
  std::size_t answered = 0;
  while (!c.failed && answered < limits_.requests_per_turn &&
         c.pending_output() < limits_.max_pending_output) {
    std::string line;
    const auto nl = c.in.find('\n', c.scanned);
    if (nl == std::string::npos) {
      c.scanned = c.in.size();
      if (c.in.size() > limits_.max_line) {
        // Too long already: answer now and skip the rest of the line.
        c.discarding = !c.eof;
        c.in.clear();
        c.scanned = 0;
        c.out += handler_.oversized(limits_.max_line);
        c.out += '\n';
        ++answered;
        progressed(c);
        continue;
      }
      // A partial line waits for more input unless the peer has finished sending.
      if (!c.eof || c.in.empty()) break;
      line = std::move(c.in);  // the last request may lack its line break
      c.in.clear();
    } else {
      line = c.in.substr(0, nl);
      c.in.erase(0, nl + 1);
    }
    c.scanned = 0;
    // A trailing carriage return is dropped so CRLF-terminated requests parse the same as LF ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (blank(line)) continue;
    ++answered;
    progressed(c);
    // A complete line can still exceed max_line when it arrived in a single read, so it is checked
    // again here.
    if (line.size() > limits_.max_line) {
      c.out += handler_.oversized(limits_.max_line);
    } else {
      // answering_ is set during the handler call so that ready, resume and expire do not reenter
      // this connection's state.
      answering_ = true;
      c.out += handler_.answer(line);
      answering_ = false;
    }
    c.out += '\n';
  }
  // Hitting the cap with a line still buffered asks for another turn, since no readiness event
  // would otherwise arrive for data already read.
  if (answered == limits_.requests_per_turn && c.has_line()) watch_.wake_soon();
}

// MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE.
void EndpointServer::flush(Connection& c) {
  while (!c.failed && c.sent < c.out.size()) {
    const ssize_t n = ::send(c.fd.get(), c.out.data() + c.sent, c.out.size() - c.sent,
                             MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) c.failed = true;
      break;
    }
    c.sent += static_cast<std::size_t>(n);
    if (n > 0) progressed(c);
  }
  // For example, with 100 bytes queued and 60 sent, the 60 are erased and sent resets to 0;
  // compacting only past half keeps copying rare.
  if (c.sent == c.out.size()) {
    c.out.clear();
    c.sent = 0;
  } else if (c.sent > c.out.size() / 2) {
    c.out.erase(0, c.sent);
    c.sent = 0;
  }
}

// Read interest is dropped while a line is buffered or output is full, which is the back-pressure;
// write interest is kept only while output is pending.
void EndpointServer::rewatch(Connection& c) {
  if (c.failed) return;
  const bool read = !c.eof && c.pending_output() < limits_.max_pending_output && !c.has_line();
  const bool write = c.pending_output() > 0;
  if (c.watched && read == c.watching_read && write == c.watching_write) return;
  c.watched = true;
  c.watching_read = read;
  c.watching_write = write;
  watch_.watch(c.fd.get(), read, write);
}

void EndpointServer::progressed(Connection& c) {
  c.deadline = clock_() + limits_.idle_timeout;
}

// A connection with a buffered line and room for its answer is waiting on this side, not idling,
// so expire spares it.
bool EndpointServer::waits_for_server(Connection& c) const {
  return !c.failed && c.pending_output() < limits_.max_pending_output && c.has_line();
}

// Timed-out connections are only marked failed here; they are removed at once unless a handler
// call is in progress.
void EndpointServer::expire() {
  const auto now = clock_();
  bool closed = false;
  for (auto& [fd, c] : connections_) {
    if (c->failed || now < c->deadline || waits_for_server(*c)) continue;
    c->failed = true;
    closed = true;
  }
  if (closed && !answering_) reap();
}

// The earliest deadline of any connection, failed ones included; empty when there are none.
std::optional<std::chrono::steady_clock::time_point> EndpointServer::next_deadline() const {
  std::optional<std::chrono::steady_clock::time_point> next;
  for (const auto& [fd, c] : connections_) {
    if (!next || c->deadline < *next) next = c->deadline;
  }
  return next;
}

// A connection is done when it failed, or when the peer finished and every request was answered
// and sent. Any removal frees room, so a paused listener is watched again.
void EndpointServer::reap() {
  for (auto it = connections_.begin(); it != connections_.end();) {
    Connection& c = *it->second;
    const bool done = c.failed || (c.eof && c.in.empty() && c.pending_output() == 0);
    if (!done) {
      ++it;
      continue;
    }
    watch_.forget(it->first);
    it = connections_.erase(it);
    if (listener_paused_) {
      listener_paused_ = false;
      watch_.watch(listener_.fd(), true, false);
    }
  }
}

}  // namespace shell
