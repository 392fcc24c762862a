#include "shell/resource_json.h"

#include <vector>

#include <nlohmann/json.hpp>

namespace shell {

namespace {

using Json = nlohmann::ordered_json;

std::optional<Json> action_json(const ActionSpec& spec) {
  Json payload = Json::parse(spec.payload_json, nullptr, /*allow_exceptions=*/false);
  if (payload.is_discarded()) return std::nullopt;
  Json out = Json::object();
  out["name"] = spec.name;
  out["label"] = spec.label;
  out["type"] = spec.type_name;
  out["payload"] = std::move(payload);
  out["class"] = spec.action_class == ActionClass::Change ? "change" : "view";
  out["destructive"] = spec.is_destructive;
  if (spec.parameter) {
    Json parameter = Json::object();
    parameter["key"] = spec.parameter->key;
    parameter["label"] = spec.parameter->label;
    parameter["example"] = spec.parameter->example;
    out["parameter"] = std::move(parameter);
  }
  return out;
}

Json resource_json(const Resource& root) {
  // Iterative, so a deep tree cannot exhaust the stack: each frame holds a
  // resource, its JSON and how many children are done.
  struct Frame {
    const Resource* resource;
    Json json;
    std::size_t next_child = 0;
  };
  auto open = [](const Resource& r) {
    Json j = Json::object();
    j["kind"] = r.kind;
    j["id"] = r.id;
    j["label"] = r.label;
    Json actions = Json::array();
    for (const auto& a : r.actions) {
      if (auto aj = action_json(a)) actions.push_back(std::move(*aj));
    }
    j["actions"] = std::move(actions);
    j["children"] = Json::array();
    return Frame{&r, std::move(j)};
  };
  std::vector<Frame> stack;
  stack.push_back(open(root));
  for (;;) {
    Frame& top = stack.back();
    if (top.next_child < top.resource->children.size()) {
      const Resource& child = top.resource->children[top.next_child++];
      stack.push_back(open(child));
      continue;
    }
    Json done = std::move(top.json);
    stack.pop_back();
    if (stack.empty()) return done;
    stack.back().json["children"].push_back(std::move(done));
  }
}

}  // namespace

std::string resource_tree_json(const std::optional<Resource>& root) {
  if (!root) return "null";
  // Labels made from paths may hold bytes that are not UTF-8: replace them
  // rather than fail the whole listing.
  return resource_json(*root).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace shell
