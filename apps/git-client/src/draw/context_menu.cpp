/*
 * Draws the open context menu through the shell's popup menu and publishes it as an automation
 * menu node. draw_context_menu turns each entry into a shell menu entry, places the panel at the
 * requested corner inside the window, draws it, and records the panel and item rectangles in the
 * frame. add_context_menu_controls builds its node from that frame, so it must run after drawing
 * in the same frame.
 */
#include "draw/context_menu.h"

#include "shell/popup.h"

namespace gitclient {
namespace {

std::vector<shell::MenuEntry> menu_entries(const ContextMenuState& menu) {
  std::vector<shell::MenuEntry> out;
  for (std::size_t i = 0; i < menu.entries.size(); ++i) {
    const ContextMenuEntry& e = menu.entries[i];
    // An empty `armed` never equals any index, so no entry shows its armed label then.
    const bool armed = menu.armed == i;
    // Destructive entries in the danger colour, as the window's buttons are.
    out.push_back(
        shell::MenuEntry{armed ? e.armed_label : e.label, e.shortcut, false, e.destructive});
  }
  return out;
}

}  // namespace

void draw_context_menu(shell::Canvas& canvas, const shell::TextRenderer& text,
                       const shell::Theme& theme, const shell::Rect& window,
                       const std::optional<ContextMenuState>& menu, ContextMenuFrame& frame) {
  // Reset first: a closed or empty menu leaves an empty panel, and then no automation node is
  // published.
  frame = ContextMenuFrame{};
  if (!menu || menu->entries.empty()) return;
  const std::vector<shell::MenuEntry> entries = menu_entries(*menu);
  const shell::MenuLayout layout =
      shell::place_menu(text, entries, shell::MenuAnchor{menu->at, std::nullopt}, window, false);
  frame.panel = layout.panel;
  frame.items = layout.items;
  shell::draw_menu(canvas, text, theme, layout, entries, menu->row, false);
}

void add_context_menu_controls(std::vector<shell::AccessNode>& out,
                               const std::optional<ContextMenuState>& menu,
                               const ContextMenuFrame& frame) {
  if (!menu || frame.panel.is_empty()) return;
  shell::AccessNode node;
  node.id = std::string(ID_CONTEXT_MENU);
  node.role = shell::Role::Menu;
  node.name = menu->name;
  node.bounds = frame.panel;
  // Bounded by both lists, so an entry without a placed rectangle is left out.
  for (std::size_t i = 0; i < menu->entries.size() && i < frame.items.size(); ++i) {
    const ContextMenuEntry& e = menu->entries[i];
    shell::AccessNode item;
    item.id = std::string(CONTEXT_MENU_ENTRY_PREFIX) + e.action;
    item.role = shell::Role::MenuItem;
    item.name = menu->armed == i ? e.armed_label : e.label;
    item.description = e.shortcut;  // the key that does the same
    // The keyboard's row is reported as both focused and selected.
    item.focused = menu->row == i;
    item.selected = menu->row == i;
    item.bounds = frame.items[i];
    node.children.push_back(std::move(item));
  }
  out.push_back(std::move(node));
}

}  // namespace gitclient
