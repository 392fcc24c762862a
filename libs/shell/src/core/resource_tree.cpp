#include "shell/resource_tree.h"

#include <vector>

namespace shell {

const Resource* find_resource(const Resource& root, std::string_view instance_id) {
  // Depth first, iteratively: resource trees can be deep (commit files under commits).
  std::vector<const Resource*> stack{&root};
  while (!stack.empty()) {
    const Resource* r = stack.back();
    stack.pop_back();
    if (r->id == instance_id) return r;
    for (auto it = r->children.rbegin(); it != r->children.rend(); ++it) stack.push_back(&*it);
  }
  return nullptr;
}

const ActionSpec* find_action(const Resource& resource, std::string_view name) {
  for (const auto& action : resource.actions) {
    if (action.name == name) return &action;
  }
  return nullptr;
}

}  // namespace shell
