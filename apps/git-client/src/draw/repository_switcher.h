// The repository switcher (recent repositories, the Open…, Clone… and
// New repository… commands, and Refresh while a repository is open) and the clone and
// new-repository dialogs, drawn over the window. Every rectangle a click or the automation tree
// needs is left in the OverlayFrame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "draw/app_state.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

inline constexpr std::string_view OPEN_DIALOG_LABEL = "Open…";
inline constexpr std::string_view CLONE_LABEL = "Clone…";
inline constexpr std::string_view NEW_REPOSITORY_LABEL = "New repository…";
inline constexpr std::string_view REMOVE_LABEL = "Remove";
inline constexpr std::string_view CLONE_TITLE = "Clone a repository";
inline constexpr std::string_view NEW_REPOSITORY_TITLE = "New repository";
inline constexpr std::string_view CLONE_BUTTON_LABEL = "Clone";
inline constexpr std::string_view CREATE_BUTTON_LABEL = "Create";
inline constexpr std::string_view CANCEL_LABEL = "Cancel";
inline constexpr std::string_view NO_RECENT_TEXT = "No recent repositories";
// The switcher's last command reloads the repository from disk; its key
// stands beside it.
inline constexpr std::string_view REFRESH_COMMAND_LABEL = "Refresh";
inline constexpr std::string_view REFRESH_SHORTCUT_TEXT = "F5";

// One clickable row part of the switcher.
struct SwitcherHit {
  enum class Kind : uint8_t {
    Entry = 0,
    Remove = 1,
    Open = 2,
    Clone = 3,
    NewRepository = 4,
    Refresh = 5
  };
  Kind kind = Kind::Entry;
  std::size_t index = 0;  // the recent entry (Entry, Remove)
  std::size_t row = 0;    // the keyboard row (entries, then the commands)
  shell::Rect rect;
};

struct OverlayFrame {
  shell::Rect panel;  // the switcher's card or the dialog
  std::vector<SwitcherHit> hits;
  // Dialogs.
  shell::Rect first_input;
  shell::Rect second_input;
  shell::Rect primary_button;
  shell::Rect cancel_button;
  shell::Rect progress_bar;
  std::string progress_text;
};

// The switcher's commands: Open…, Clone…, New repository…, and Refresh
// unless it is the empty state's list.
inline std::size_t switcher_commands(const AppState& state) {
  return state.no_repository ? 3 : 4;
}

// The number of keyboard rows of the switcher.
inline std::size_t switcher_rows(const AppState& state) {
  return state.recent.size() + switcher_commands(state);
}

// "1.5 MiB", "812 KiB", "96 B", in the texts' language.
std::string byte_count_text(std::uint64_t bytes, const UiTexts& texts = default_ui_texts());
// "Receiving objects: 12/40 (30%), 96 KiB"; "Connecting…" before the first
// count; in the texts' language.
std::string clone_progress_text(const CloneDisplay& clone,
                                const UiTexts& texts = default_ui_texts());
// The bar of a transfer's progress (clone, fetch, pull, push) in `bar`:
// the part done over the track.
void draw_progress_bar(shell::Canvas& canvas, const shell::Theme& theme, const shell::Rect& bar,
                       const CloneDisplay& progress);

// The switcher's rows drawn in `area` (at most as many entries as fit; the
// commands always). Returns the height used.
double draw_switcher_rows(shell::Canvas& canvas, const shell::TextRenderer& text,
                          const shell::Theme& theme, const shell::Rect& area, const AppState& state,
                          std::vector<SwitcherHit>& hits);
// The height the rows need for `width`.
double switcher_rows_height(const AppState& state);

// The switcher as a popup hanging from `anchor` (below the repository's name).
void draw_switcher_popup(shell::Canvas& canvas, const shell::TextRenderer& text,
                         const shell::Theme& theme, const shell::Rect& window, shell::Point anchor,
                         const AppState& state, OverlayFrame& frame);

// The clone or new-repository dialog over a dimmed window; places the
// dialog's two text inputs.
void draw_repository_dialog(shell::Canvas& canvas, const shell::TextRenderer& text,
                            const shell::Theme& theme, const shell::Rect& window, AppState& state,
                            OverlayFrame& frame, shell::Clock::time_point now);

}  // namespace gitclient
