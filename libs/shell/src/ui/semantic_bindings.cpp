/*
 * Maps each role to the semantic actions it accepts, in a fixed order. Windows, status text,
 * groups, lists and menus get an empty list.
 */
#include "shell/semantic_bindings.h"

namespace shell {

std::vector<SemanticAction> semantic_action_bindings(Role role) {
  switch (role) {
    case Role::Button:
    case Role::ListItem:
    case Role::Tab:
    case Role::MenuItem:
      return {SemanticAction::Activate, SemanticAction::Focus};
    case Role::TextInput:
      return {SemanticAction::Focus, SemanticAction::SetValue, SemanticAction::Activate};
    case Role::Window:
    case Role::StatusText:
    case Role::Group:
    case Role::List:
    case Role::Menu:
      break;
  }
  return {};
}

}  // namespace shell
