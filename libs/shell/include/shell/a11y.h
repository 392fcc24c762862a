// Semantic nodes the application publishes for assistive technology and automation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/geometry.h"

namespace shell {

enum class Role : uint8_t {
  Window = 0,
  Button = 1,
  ListItem = 2,
  TextInput = 3,
  StatusText = 4,
  Group = 5,
  List = 6,
  Tab = 7,
  // A popup menu and its entries.
  Menu = 8,
  MenuItem = 9,
};

struct AccessNode {
  std::string id;  // stable automation id
  Role role = Role::Group;
  std::string name;
  std::string description;
  std::string value;  // text inputs: current text
  bool selected = false;
  bool focused = false;
  bool disabled = false;
  Rect bounds;  // logical pixels, window coordinates
  std::vector<AccessNode> children;
  bool multiline = false;  // text inputs: a multi-line editor
  // Text inputs: a password field. Its text is never published (the value
  // stays empty) and assistive technology sees a password text.
  bool masked = false;

  AccessNode with_children(std::vector<AccessNode> c) && {
    children = std::move(c);
    return std::move(*this);
  }
};

// What an assistive technology or automation client asks a control to do.
enum class SemanticAction : uint8_t {
  Activate = 0,  // press a button, select a list item
  Focus = 1,
  SetValue = 2,  // text inputs: replace the text with the action's value
};

struct ActionRequest {
  SemanticAction action = SemanticAction::Activate;
  std::string value;  // for SetValue
};

}  // namespace shell
