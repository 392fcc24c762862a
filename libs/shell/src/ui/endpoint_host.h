// A window's automation endpoint on the Qt event loop: socket notifiers wake
// the endpoint's server, which answers on the window's thread between frames.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "shell/endpoint_protocol.h"
#include "shell/endpoint_server.h"

class QSocketNotifier;

namespace shell::ui {

class EndpointHost final : public FdWatch {
 public:
  // Opens the endpoint of `app_id` for `target`. When that is impossible
  // (no safe runtime directory, for example) the window runs without one and
  // `notice` is told why, in one line.
  EndpointHost(const std::string& app_id, EndpointTarget& target,
               const std::function<void(const std::string&)>& notice);
  ~EndpointHost() override;
  EndpointHost(const EndpointHost&) = delete;
  EndpointHost& operator=(const EndpointHost&) = delete;

  bool listening() const { return server_ != nullptr; }
  // The socket's path (empty when not listening).
  std::string path() const;

  // After every frame: collects the progress of operations started through
  // the endpoint (later, on the event loop, not inside the frame).
  void frame_drawn();

  // FdWatch
  void watch(int fd, bool read, bool write) override;
  void forget(int fd) override;
  void wake_soon() override;

 private:
  struct Notifiers {
    std::unique_ptr<QSocketNotifier> read;
    std::unique_ptr<QSocketNotifier> write;
  };
  void follow();
  // Arms the timer for the server's next deadline (idle connections).
  void schedule_expiry();

  EndpointService service_;
  std::unique_ptr<EndpointServer> server_;
  std::map<int, Notifiers> notifiers_;
  QObject context_;  // owns queued calls; they die with the host
  QTimer follow_timer_;
  QTimer expiry_timer_;
  bool wake_pending_ = false;
  bool follow_pending_ = false;
};

}  // namespace shell::ui
