// Finding resources and their actions in an application's resource tree.
#pragma once

#include <string_view>

#include "shell/actions.h"

namespace shell {

// The first resource with `instance_id`, depth first (the root included).
const Resource* find_resource(const Resource& root, std::string_view instance_id);
// The resource's action named `name`.
const ActionSpec* find_action(const Resource& resource, std::string_view name);

}  // namespace shell
