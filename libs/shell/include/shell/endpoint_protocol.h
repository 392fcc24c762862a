// The requests a running window answers on its automation endpoint. One
// JSON object per line in, one per line out:
//
//   {"request":"resources"}
//       {"ok":true,"resources":<the tree as --list-resources prints it>}
//   {"request":"invoke","id":ID,"action":NAME[,"text":TEXT]}
//       {"ok":true,"state":"completed"}, or for an operation that goes on in
//       the background {"ok":true,"state":"running","invocation":HEX,"message":M}
//   {"request":"poll","invocation":HEX}
//       {"ok":true,"state":"running","message":M} | {"ok":true,"state":"completed"}
//       | {"ok":false,"state":"failed","code":C,"error":M}
//   {"request":"controls"}
//       {"ok":true,"window":{...},"controls":[{"id","role","name","selected",
//        "bounds":{"x","y","width","height"}[,"value"][,"children":[...]]}]}
//   {"request":"activate","id":CONTROL}   {"ok":true}
//   {"request":"set_value","id":CONTROL,"value":TEXT}   {"ok":true}
//   {"request":"screenshot","path":ABSOLUTE_PNG_PATH}   {"ok":true,"path":P}
//
// Every failure is {"ok":false,"error":TEXT} (with "code" when the action
// framework gave one). Requests run on the window's thread exactly like the
// window's own actions; the window draws a fresh frame after each request
// that may have changed something.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "shell/action_registry.h"
#include "shell/app.h"
#include "shell/document.h"
#include "shell/endpoint_server.h"
#include "shell/expected.h"

namespace shell {

// What the window lends its endpoint.
class EndpointTarget {
 public:
  virtual ~EndpointTarget() = default;
  virtual App& app() = 0;
  virtual const ActionRegistry& registry() = 0;
  virtual Document& document() = 0;
  // A semantic action on a control, carried out as the accessibility bridge
  // does it. Returns whether the application used it.
  virtual bool perform(std::string_view control_id, const ActionRequest& request) = 0;
  // Something may have changed: record pending user actions, save the
  // document, and bring the frame (and so the controls) up to date.
  virtual void changed() = 0;
  // Writes the current frame as a PNG file at `path` (absolute).
  virtual Expected<void> write_screenshot(const std::string& path) = 0;
};

class EndpointService final : public LineHandler {
 public:
  // Finished operations are remembered for polling, the newest this many.
  static constexpr std::size_t kRememberedInvocations = 64;

  explicit EndpointService(EndpointTarget& target);

  std::string answer(std::string_view line) override;
  std::string oversized(std::size_t limit) override;

  // Collects progress and outcomes of the operations started through the
  // endpoint, so that a finished one is taken off the application at once
  // even when nobody polls. Call it after every frame and on a timer while
  // `following()` holds.
  void follow_invocations();
  // True while an operation started through the endpoint still runs.
  bool following() const;

 private:
  struct Tracked {
    enum class State : uint8_t { Running = 0, Completed = 1, Failed = 2 };
    InvocationId id{};
    State state = State::Running;
    std::string message;  // progress message, or the failure's
    std::string code;     // failure code
  };

  std::string resources();
  std::string invoke(const nlohmann::ordered_json& request);
  std::string poll(const nlohmann::ordered_json& request);
  std::string controls();
  std::string control_action(const nlohmann::ordered_json& request, SemanticAction action);
  std::string screenshot(const nlohmann::ordered_json& request);
  // Applies one lifecycle answer to a tracked operation; true when it ended.
  static bool apply(Tracked& tracked, const LifecycleEvent& event);
  void remember(Tracked tracked);

  EndpointTarget& target_;
  std::map<std::string, Tracked> invocations_;  // by hexadecimal id
  std::deque<std::string> finished_order_;      // oldest first
};

}  // namespace shell
