/*
 * Turns each request line of JSON into a one-line JSON answer for an EndpointTarget. answer parses
 * the line, reads its "request" string and routes it to one handler. Every answer carries "ok",
 * and failures carry "error" and sometimes "code". An invoke routed to the application may keep
 * running: it is stored in invocations_ under its hex invocation id, and poll and
 * follow_invocations advance it from the application's lifecycle events. Finished entries are
 * queued in finished_order_ so that only kRememberedInvocations of them are kept; running entries
 * never enter that queue and so are never evicted by it.
 */
#include "shell/endpoint_protocol.h"

#include <nlohmann/json.hpp>

#include "shell/dispatch.h"
#include "shell/resource_json.h"
#include "shell/resource_tree.h"

namespace shell {
namespace {

using Json = nlohmann::ordered_json;

// Only shown in the error for an unknown request; it lists the same names that answer routes on.
constexpr const char* kKnownRequests =
    "resources, invoke, poll, controls, activate, set_value, screenshot";

// One line of JSON; texts that are not UTF-8 (paths, labels) get replacement
// characters instead of failing the answer.
std::string line_of(const Json& j) {
  // An indent of -1 puts the whole answer on one line, which the newline-framed transport needs,
  // and ensure_ascii false keeps valid UTF-8 unescaped.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The "code" member is added only when a non-empty code is passed, so parse and validation errors
// carry just "error".
std::string error_answer(std::string_view message, std::string_view code = {}) {
  Json out = Json::object();
  out["ok"] = false;
  out["error"] = message;
  if (!code.empty()) out["code"] = code;
  return line_of(out);
}

// "ok" is inserted first so it leads the ordered object; the members follow in their own order,
// and a member named "ok" would overwrite it.
std::string ok_answer(Json members = Json::object()) {
  Json out = Json::object();
  out["ok"] = true;
  for (auto& [key, value] : members.items()) out[key] = std::move(value);
  return line_of(out);
}

// A member that must be a string (or, when optional, may be absent or null).
struct Field {
  std::optional<std::string> value;
  std::optional<std::string> error;
};
// For example, {"text": 5} yields the error "\"text\" must be a string", and {"text": null} with
// required false yields neither a value nor an error.
Field string_field(const Json& request, const char* name, bool required) {
  const auto it = request.find(name);
  if (it == request.end() || it->is_null()) {
    if (required) return {std::nullopt, "the request needs a \"" + std::string(name) + "\" member"};
    return {};
  }
  if (!it->is_string()) return {std::nullopt, "\"" + std::string(name) + "\" must be a string"};
  return {it->get<std::string>(), std::nullopt};
}

// Enumerators not listed here, or out-of-range values, fall through to "unknown".
const char* role_name(Role role) {
  switch (role) {
    case Role::Window:
      return "window";
    case Role::Button:
      return "button";
    case Role::ListItem:
      return "list_item";
    case Role::TextInput:
      return "text_input";
    case Role::StatusText:
      return "status_text";
    case Role::Group:
      return "group";
    case Role::List:
      return "list";
    case Role::Tab:
      return "tab";
    case Role::Menu:
      return "menu";
    case Role::MenuItem:
      return "menu_item";
  }
  return "unknown";
}

// The rectangle is published as its left/top corner plus the width and height that Rect computes.
Json bounds_json(const Rect& r) {
  Json b = Json::object();
  b["x"] = r.left;
  b["y"] = r.top;
  b["width"] = r.width();
  b["height"] = r.height();
  return b;
}

// Recursive: children are emitted only when present. The focused, disabled and multiline flags
// appear only when true, and "value" or "masked" only for text inputs.
Json node_json(const AccessNode& node) {
  Json out = Json::object();
  out["id"] = node.id;
  out["role"] = role_name(node.role);
  out["name"] = node.name;
  out["selected"] = node.selected;
  out["bounds"] = bounds_json(node.bounds);
  // A password field's text is never published: it is marked instead.
  if (node.role == Role::TextInput && node.masked) {
    out["masked"] = true;
  } else if (node.role == Role::TextInput) {
    out["value"] = node.value;
  }
  if (node.focused) out["focused"] = true;
  if (node.disabled) out["disabled"] = true;
  if (node.multiline) out["multiline"] = true;
  if (!node.children.empty()) {
    Json children = Json::array();
    for (const auto& child : node.children) children.push_back(node_json(child));
    out["children"] = std::move(children);
  }
  return out;
}

// Depth-first over descendants only; the node passed in is never compared, so the window's own id
// never counts as a control.
bool has_control(const AccessNode& node, std::string_view id) {
  for (const auto& child : node.children) {
    if (child.id == id || has_control(child, id)) return true;
  }
  return false;
}

// The parser's message without its "[json.exception...] " prefix.
std::string parse_message(const char* what) {
  std::string_view text(what);
  if (text.starts_with("[json.exception.")) {
    const auto end = text.find("] ");
    if (end != std::string_view::npos) text.remove_prefix(end + 2);
  }
  return std::string(text);
}

}  // namespace

EndpointService::EndpointService(EndpointTarget& target) : target_(target) {}

// The server sends this instead of calling answer when a line exceeds its limit.
std::string EndpointService::oversized(std::size_t limit) {
  return error_answer("the request is longer than " + std::to_string(limit) + " bytes");
}

// A non-object such as [] or "x" is refused before any member is read, and a missing or non-string
// "request" is refused before routing.
std::string EndpointService::answer(std::string_view line) {
  Json request;
  try {
    request = Json::parse(line.begin(), line.end());
  } catch (const Json::exception& e) {
    return error_answer("the request is not valid JSON: " + parse_message(e.what()));
  }
  if (!request.is_object()) {
    return error_answer("a request is a JSON object with a \"request\" member");
  }
  const Field kind = string_field(request, "request", /*required=*/true);
  if (kind.error) return error_answer(*kind.error);

  const std::string& name = *kind.value;
  if (name == "resources") return resources();
  if (name == "invoke") return invoke(request);
  if (name == "poll") return poll(request);
  if (name == "controls") return controls();
  if (name == "activate") return control_action(request, SemanticAction::Activate);
  if (name == "set_value") return control_action(request, SemanticAction::SetValue);
  if (name == "screenshot") return screenshot(request);
  return error_answer("unknown request \"" + name + "\"; known requests: " + kKnownRequests);
}

// The JSON text is spliced in as a string so the tree appears byte for byte as resource_tree_json
// renders it.
std::string EndpointService::resources() {
  // The tree exactly as --list-resources prints it.
  return "{\"ok\":true,\"resources\":" + resource_tree_json(target_.app().resources()) + "}";
}

// Members are checked in the order id, action, text, so the first bad one is the one reported.
// Text is accepted only by actions with a parameter.
std::string EndpointService::invoke(const Json& request) {
  const Field id = string_field(request, "id", true);
  if (id.error) return error_answer(*id.error);
  const Field action_name = string_field(request, "action", true);
  if (action_name.error) return error_answer(*action_name.error);
  const Field text = string_field(request, "text", false);
  if (text.error) return error_answer(*text.error);

  App& app = target_.app();
  const std::optional<Resource> root = app.resources();
  const Resource* resource = root ? find_resource(*root, *id.value) : nullptr;
  if (resource == nullptr) return error_answer("no resource with id \"" + *id.value + "\"");
  const ActionSpec* action = find_action(*resource, *action_name.value);
  if (action == nullptr) {
    return error_answer("resource \"" + *id.value + "\" has no action \"" + *action_name.value +
                        "\"");
  }
  if (text.value && !action->parameter) {
    return error_answer("action \"" + *action_name.value + "\" takes no text");
  }

  ActionArgs args;
  args.text_value = text.value;
  // Only a successful dispatch routed to the application is asked for its first lifecycle event at
  // once; other routes finish within the dispatch.
  const InvocationId invocation = new_invocation_id();
  const DispatchReport report = dispatch_by_with_context(
      app, target_.registry(), target_.document(), *action, args, invocation);
  std::optional<LifecycleEvent> first;
  if (report.ok() && report.route == DispatchReport::Route::App) {
    first = app.poll_lifecycle(invocation);
  }
  // The target is told of a change whether or not the dispatch succeeded.
  target_.changed();

  if (!report.ok()) return error_answer(report.error->message, report.error->code);
  // With no lifecycle event yet, the invocation is answered as completed.
  if (!first) return ok_answer({{"state", "completed"}});

  Tracked tracked;
  tracked.id = invocation;
  // If the first event already ends the invocation, nothing is stored. Otherwise it is remembered
  // as running, and its hex id is returned for later polls.
  const bool ended = apply(tracked, *first);
  if (ended && tracked.state == Tracked::State::Failed) {
    return error_answer(tracked.message, tracked.code);
  }
  if (ended) return ok_answer({{"state", "completed"}});
  const std::string hex = invocation_id_hex(invocation);
  Json members = {{"state", "running"}, {"invocation", hex}, {"message", tracked.message}};
  remember(std::move(tracked));
  return ok_answer(std::move(members));
}

// Pending lifecycle events are pulled first so the answer reflects the latest state. An id is
// unknown if it was never stored or has been evicted as an old finished entry.
std::string EndpointService::poll(const Json& request) {
  const Field invocation = string_field(request, "invocation", true);
  if (invocation.error) return error_answer(*invocation.error);
  follow_invocations();
  const auto it = invocations_.find(*invocation.value);
  if (it == invocations_.end()) {
    return error_answer("unknown invocation \"" + *invocation.value + "\"");
  }
  const Tracked& t = it->second;
  switch (t.state) {
    case Tracked::State::Running:
      return ok_answer({{"state", "running"}, {"message", t.message}});
    case Tracked::State::Completed:
      return ok_answer({{"state", "completed"}});
    case Tracked::State::Failed: {
      Json out = Json::object();
      out["ok"] = false;
      out["state"] = "failed";
      out["code"] = t.code;
      out["error"] = t.message;
      return line_of(out);
    }
  }
  // Reached only for a state value outside the three handled cases.
  return error_answer("unknown invocation state");
}

// The root node is described as the window, with its description. Only its direct children are
// listed under "controls", each with its own subtree nested inside.
std::string EndpointService::controls() {
  const AccessNode root = target_.app().accessibility();
  Json window = Json::object();
  window["id"] = root.id;
  window["role"] = role_name(root.role);
  window["name"] = root.name;
  window["description"] = root.description;
  window["bounds"] = bounds_json(root.bounds);
  Json list = Json::array();
  for (const auto& child : root.children) list.push_back(node_json(child));
  Json members = Json::object();
  members["window"] = std::move(window);
  members["controls"] = std::move(list);
  return ok_answer(std::move(members));
}

// set_value additionally needs a string "value". The id must exist somewhere in the current
// accessibility tree before perform is tried, and a change is signalled even when the control does
// not respond.
std::string EndpointService::control_action(const Json& request, SemanticAction action) {
  const Field id = string_field(request, "id", true);
  if (id.error) return error_answer(*id.error);
  ActionRequest semantic;
  semantic.action = action;
  if (action == SemanticAction::SetValue) {
    const Field value = string_field(request, "value", true);
    if (value.error) return error_answer(*value.error);
    semantic.value = *value.value;
  }
  if (!has_control(target_.app().accessibility(), *id.value)) {
    return error_answer("no control with id \"" + *id.value + "\"");
  }
  const bool used = target_.perform(*id.value, semantic);
  target_.changed();
  if (!used) return error_answer("the control \"" + *id.value + "\" did not respond");
  return ok_answer();
}

// For example, "shot.png" and "" are refused, while "/tmp/shot.png" passes on to write_screenshot.
std::string EndpointService::screenshot(const Json& request) {
  const Field path = string_field(request, "path", true);
  if (path.error) return error_answer(*path.error);
  const std::string& p = *path.value;
  if (p.empty() || p.front() != '/' || p.find('\0') != std::string::npos) {
    return error_answer("the screenshot path must be an absolute path");
  }
  if (Expected<void> written = target_.write_screenshot(p); !written) {
    return error_answer(written.error().text());
  }
  return ok_answer({{"path", p}});
}

// Returns true only when the event ends the invocation. A completion clears the progress message,
// and a failure keeps the event's message and code.
bool EndpointService::apply(Tracked& tracked, const LifecycleEvent& event) {
  switch (event.kind) {
    case LifecycleEvent::Kind::Progress:
      tracked.state = Tracked::State::Running;
      tracked.message = event.message;
      return false;
    case LifecycleEvent::Kind::Completed:
      tracked.state = Tracked::State::Completed;
      tracked.message.clear();
      return true;
    case LifecycleEvent::Kind::Failed:
      tracked.state = Tracked::State::Failed;
      tracked.message = event.message;
      tracked.code = event.code;
      return true;
  }
  return false;
}

// Finished entries join the eviction queue. For example, with a limit of 2 and a third finished
// entry, the oldest finished key is erased; running entries stay.
void EndpointService::remember(Tracked tracked) {
  const std::string key = invocation_id_hex(tracked.id);
  const bool finished = tracked.state != Tracked::State::Running;
  invocations_[key] = std::move(tracked);
  if (finished) finished_order_.push_back(key);
  while (finished_order_.size() > kRememberedInvocations) {
    invocations_.erase(finished_order_.front());
    finished_order_.pop_front();
  }
}

// True while at least one remembered invocation is still running.
bool EndpointService::following() const {
  for (const auto& [key, t] : invocations_) {
    if (t.state == Tracked::State::Running) return true;
  }
  return false;
}

// Each running invocation is polled once. An empty result means no new event, and the entry stays
// as it was.
void EndpointService::follow_invocations() {
  bool ended_any = false;
  for (auto& [key, t] : invocations_) {
    if (t.state != Tracked::State::Running) continue;
    const std::optional<LifecycleEvent> event = target_.app().poll_lifecycle(t.id);
    if (!event) continue;  // reported already and still running
    if (apply(t, *event)) {
      finished_order_.push_back(key);
      ended_any = true;
    }
  }
  // The same trimming as in remember, applied after newly finished entries were queued.
  while (finished_order_.size() > kRememberedInvocations) {
    invocations_.erase(finished_order_.front());
    finished_order_.pop_front();
  }
  // The target hears of a change at most once per call, and only if some invocation ended.
  if (ended_any) target_.changed();
}

}  // namespace shell
