// Which semantic actions a control of each role answers to.
#pragma once

#include <vector>

#include "shell/a11y.h"

namespace shell {

// Buttons and list items are activated; text inputs take focus and values;
// every focusable control takes focus. The accessibility bridge offers
// exactly these actions to assistive technology.
std::vector<SemanticAction> semantic_action_bindings(Role role);

}  // namespace shell
