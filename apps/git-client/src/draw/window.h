// The frame drawing of the whole window: the empty state, or the top bar
// (navigation toggle, identity block, screen tabs, view tools) above the
// current screen, with the navigation flap, its scrim and the text inputs.
// Every rectangle a later click, hover, scroll or accessibility query needs
// is left in the WindowFrame.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "draw/app_state.h"
#include "draw/branches_view.h"
#include "draw/changes_panel.h"
#include "draw/diff_panel.h"
#include "draw/history_view.h"
#include "draw/rebase_view.h"
#include "draw/reconcile_view.h"
#include "draw/repository_switcher.h"
#include "draw/scroll_bar.h"
#include "draw/transfer_view.h"
#include "shell/a11y.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

// Layout constants (the breakpoint NARROW_BELOW lives in app_state.h).
inline constexpr double FLAP_WIDTH = 320;
inline constexpr double FLAP_EASE = 14;
inline constexpr double FLAP_DT_CAP = 0.1;
inline constexpr double FLAP_SNAP = 0.001;
inline constexpr double SCRIM_ALPHA = 0.86;
inline constexpr double COMPACT_TABS_BELOW = 420;

// Texts of the window frame.
inline constexpr std::string_view TAB_GROUP_NAME = "Repository view";
inline constexpr std::string_view EMPTY_GLYPH = "\u2442";  // ⑂
inline constexpr std::string_view EMPTY_TITLE = "No repository open";
inline constexpr std::string_view EMPTY_TEXT =
    "Open a git repository to view its changes, history and branches.";
inline constexpr std::string_view OPEN_LABEL = "Open";
inline constexpr std::string_view BRANCH_BUTTON_LABEL = "Branch";
inline constexpr std::string_view UNIFIED_LABEL = "Unified";
inline constexpr std::string_view SPLIT_LABEL = "Split";
inline constexpr std::string_view SYNTAX_LABEL = "Syntax";
inline constexpr std::string_view REFRESH_LABEL = "Refresh";

// The label and automation id of a screen's tab.
std::string_view screen_label(Screen screen, const UiTexts& texts = default_ui_texts());
std::string_view screen_id(Screen screen);

// "{n} pending change{s}".
std::string pending_changes_text(std::size_t count, const UiTexts& texts = default_ui_texts());
// The number of changed files: a file with staged and unstaged changes
// counts once.
std::size_t pending_change_count(const RepoSnapshot& snapshot);

// A screen tab as drawn.
struct ScreenTab {
  Screen screen = Screen::Changes;
  shell::Rect rect;
};

// The sizes of the top bar, measured from the text renderer.
struct TopBarMetrics {
  double name_height = 0;    // n: "Ag" at 15 in the heaviest weight
  double status_height = 0;  // s: "Ag" at 11.5
  double control = 32;       // K: height of every control
  double first_row = 56;     // G
  double further_row = 44;   // B
};
TopBarMetrics top_bar_metrics(const shell::TextRenderer& text);

// Everything the last frame drew that a later click, hover, scroll or
// accessibility query needs. Rewritten by every frame; rectangles of parts
// not drawn are empty.
struct WindowFrame {
  bool empty_state = false;
  bool narrow = false;
  // The side panel (changes list or history list) is shown over the main
  // panel: narrow layout with the flap open.
  bool overlaid = false;

  // Top bar.
  double bar_height = 0;
  int bar_rows = 0;
  shell::Rect navigation_toggle;
  std::vector<ScreenTab> tabs;
  shell::Rect tab_group;
  shell::Rect diff_layout_switch;
  shell::Rect syntax_toggle;
  shell::Rect refresh_button;
  shell::Rect repository_block;
  // The repository's name as the switcher's button.
  shell::Rect switcher_button;
  std::string status_text;
  shell::Rect status_rect;
  // Below the bar.
  shell::Rect screen_area;

  // Empty state.
  shell::Rect path_input;
  shell::Rect open_button;

  // Changes screen.
  bool changes_panel_drawn = false;
  shell::Rect changes_panel;
  std::vector<ChangesHit> changes_hits;
  shell::Rect message_input;
  shell::Rect changes_list;
  double changes_list_content_height = 0;
  shell::Rect diff_panel;
  double diff_header_height = 0;
  shell::Rect discard_file_button;
  std::vector<HunkButton> hunk_buttons;
  shell::Rect diff_body;
  double diff_content_height = 0;
  // Staging lines: the diff's drawn rows and the picked lines' buttons.
  std::vector<DiffRowHit> diff_rows;
  std::vector<LineButton> line_buttons;
  // The selected conflict's buttons (in place of the diff's).
  shell::Rect take_ours_button;
  shell::Rect take_theirs_button;
  shell::Rect mark_resolved_button;
  // The blame shown in place of the diff: its Close button and its groups.
  shell::Rect blame_close_button;
  std::vector<BlameGroupHit> blame_groups;

  // The bar of an operation in progress (part of the top bar's height).
  shell::Rect operation_label;
  std::string operation_text;
  shell::Rect abort_button;
  std::string abort_text;
  // While a rebase is in progress: its continue, skip and abort buttons.
  RebaseButtons rebase_buttons;
  // The history screen's "Interactive rebase" button, and its list.
  shell::Rect interactive_rebase_button;
  std::optional<RebasePlanFrame> rebase_plan;

  // History screen.
  bool history_list_drawn = false;
  shell::Rect history_list;
  std::vector<shell::Rect> history_rows;
  HistoryMetrics history_metrics;
  // The whole history: the row of history_rows.front(), the rows the list
  // shows, the commit's file rows, its "against parent 2" control and the
  // selected file's read-only diff.
  std::size_t history_first_row = 0;
  std::size_t history_visible_end = 0;
  std::vector<shell::Rect> commit_file_rows;
  std::optional<shell::Rect> parent_toggle;
  shell::Rect commit_diff_body;
  double commit_diff_content_height = 0;
  shell::Rect commit_detail;
  double detail_content_height = 0;

  // Branches screen.
  std::vector<BranchesHit> branches_hits;
  BranchCards branch_cards;
  shell::Rect branch_input;
  shell::Rect branch_button;

  // The repository switcher (popup or the empty state's list) and dialogs.
  OverlayFrame overlay;

  // Keeps the diff view's whole-file scans between frames.
  DiffPanelCache diff_cache;
  // Reading the diff: the largest sideways offset, and the view menu.
  double diff_hscroll_limit = 0;
  ViewMenuFrame view_menu;

  // Bringing work together: the commit detail's actions, and the band that
  // offers to merge or rebase after a pull refused over diverged branches
  // (part of the top bar's height).
  std::vector<CommitActionHit> commit_action_hits;
  std::string commit_action_commit;  // the short id of the commit they act on
  PullChoiceBar pull_choice;
  // Window prompts: the unknown host key band (part of the top bar's height).
  HostKeyBar host_key;
  // Window prompts: the sign-in and passphrase bands.
  SignInBand sign_in;
  PassphraseBand passphrase;

  // Progress of transfers: the band of a running fetch, pull or push.
  TransferBand transfer;
  // Finding things: the history's search band and narrowed list, and the
  // diff header's "History of this file" and "Blame".
  HistoryFindFrame history_find;
  FileToolsFrame file_tools;

  // Context menus and tooltips, drawn over everything.
  ContextMenuFrame context_menu;
  TooltipFrame tooltip;

  // The automation tree's controls, built after drawing.
  std::vector<shell::AccessNode> controls;

  // Keyboard focus: the ring drawn around the focused control (empty when none).
  shell::Rect focus_ring;
};

// Draws one frame of the window and fills `frame`. Also places the three
// text inputs of the state (an input not shown gets an empty rectangle).
void draw_window(shell::Canvas& canvas, const shell::TextRenderer& text, const shell::Theme& theme,
                 const shell::Rect& window, AppState& state, WindowFrame& frame,
                 const std::string& running_message, shell::Clock::time_point now);

// Whether the side panel is shown: the explicit flap choice when there is
// one, otherwise exactly when the layout is wide.
bool side_panel_shown(const AppState& state);

// The history list's width for a screen area `area_width` wide, before the
// flap's reveal is applied.
double history_list_width(double area_width);

}  // namespace gitclient
