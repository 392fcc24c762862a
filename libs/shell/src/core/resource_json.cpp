#include "shell/resource_json.h"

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

Json resource_json(const Resource& resource) {
  Json out = Json::object();
  out["kind"] = resource.kind;
  out["id"] = resource.id;
  out["label"] = resource.label;
  Json actions = Json::array();
  for (const auto& a : resource.actions) {
    if (auto aj = action_json(a)) actions.push_back(std::move(*aj));
  }
  out["actions"] = std::move(actions);
  Json children = Json::array();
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
