// The context menu of a change, commit, branch, tag, stash or remote: the
// item's actions as the resource tree lists them, drawn as the shell's
// popup menu where the pointer was (or beside the selected row when the
// keyboard opened it). The application fills the entries from the tree and
// the catalogue; this draws them and publishes them as a menu.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/a11y.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

inline constexpr std::string_view ID_CONTEXT_MENU = "git.context-menu";
// An entry's id: the prefix, then the action's name ("git.context-menu.stage").
inline constexpr std::string_view CONTEXT_MENU_ENTRY_PREFIX = "git.context-menu.";

// One entry: a resource action of the item.
struct ContextMenuEntry {
  std::string action;       // the action's name in the resource tree
  std::string label;        // its catalogue label
  std::string armed_label;  // what the entry reads once armed (destructive ones)
  std::string shortcut;     // the key that does the same, if any
  std::string argument;     // the text of an action that takes one (a hunk's lines)
  bool destructive = false;
};

// The open menu as the state holds it.
struct ContextMenuState {
  std::string resource_id;  // the item whose actions these are
  std::string name;         // the menu's accessible name
  std::vector<ContextMenuEntry> entries;
  shell::Point at;  // the panel's top-left corner as asked
  std::size_t row = 0;
  // A destructive entry activated once: the next activation runs it.
  std::optional<std::size_t> armed;
};

// What a frame drew of the menu.
struct ContextMenuFrame {
  shell::Rect panel;  // empty while closed
  std::vector<shell::Rect> items;
};

// Draws the open menu inside `window` and fills `frame` (cleared when closed).
void draw_context_menu(shell::Canvas& canvas, const shell::TextRenderer& text,
                       const shell::Theme& theme, const shell::Rect& window,
                       const std::optional<ContextMenuState>& menu, ContextMenuFrame& frame);

// The menu's automation node (a menu holding its entries as menu items; the
// keyboard's entry focused) while it is open.
void add_context_menu_controls(std::vector<shell::AccessNode>& out,
                               const std::optional<ContextMenuState>& menu,
                               const ContextMenuFrame& frame);

}  // namespace gitclient
