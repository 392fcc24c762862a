#include "shell/resource_json.h"

#include <nlohmann/json.hpp>

namespace shell {

namespace {

using Json = nlohmann::ordered_json;

// An object with room for `keys` members: an ordered object is a vector of
// (const key, value) pairs, which copies (not moves) every member, arrays
// of actions included, each time it grows.
Json object_with_room(std::size_t keys) {
  Json out = Json::object();
  out.get_ref<Json::object_t&>().reserve(keys);
  return out;
}

std::optional<Json> action_json(const ActionSpec& spec) {
  Json payload = Json::parse(spec.payload_json, nullptr, /*allow_exceptions=*/false);
  if (payload.is_discarded()) return std::nullopt;
  Json out = object_with_room(7);
  out["name"] = spec.name;
  out["label"] = spec.label;
  out["type"] = spec.type_name;
  out["payload"] = std::move(payload);
  out["class"] = spec.action_class == ActionClass::Change ? "change" : "view";
  out["destructive"] = spec.is_destructive;
  if (spec.parameter) {
    Json parameter = object_with_room(3);
    parameter["key"] = spec.parameter->key;
    parameter["label"] = spec.parameter->label;
    parameter["example"] = spec.parameter->example;
    out["parameter"] = std::move(parameter);
  }
  return out;
}

Json resource_json(const Resource& resource) {
  Json out = object_with_room(5);
  out["kind"] = resource.kind;
  out["id"] = resource.id;
  out["label"] = resource.label;
  Json actions = Json::array();
  actions.get_ref<Json::array_t&>().reserve(resource.actions.size());
  for (const auto& a : resource.actions) {
    if (auto aj = action_json(a)) actions.push_back(std::move(*aj));
  }
  out["actions"] = std::move(actions);
  Json children = Json::array();
  children.get_ref<Json::array_t&>().reserve(resource.children.size());
  for (const auto& child : resource.children) children.push_back(resource_json(child));
  out["children"] = std::move(children);
  return out;
}

}  // namespace

std::string resource_tree_json(const std::optional<Resource>& root) {
  if (!root) return "null";
  // Labels made from paths may hold bytes that are not UTF-8: replace them
  // rather than fail the whole listing.
  return resource_json(*root).dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace shell
