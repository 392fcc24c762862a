// The changes panel: the working changes in three sections (staged,
// unstaged, untracked) with a stage/unstage button per row, and below them
// the commit area (identity, message input, commit button, branch).
// Immediate mode: every frame draws from the inputs and returns its hit list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "draw/ui_texts.h"
#include "engine/snapshot.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

// Texts of the changes panel.
inline constexpr std::string_view STAGED_SECTION_TITLE = "Staged Changes";
inline constexpr std::string_view UNSTAGED_SECTION_TITLE = "Unstaged Changes";
inline constexpr std::string_view UNTRACKED_SECTION_TITLE = "Untracked Files";
inline constexpr std::string_view STAGE_ALL_LABEL = "Stage all";
inline constexpr std::string_view UNSTAGE_ALL_LABEL = "Unstage all";
inline constexpr std::string_view EMPTY_SECTION_TEXT = "\u2014 nothing here \u2014";
inline constexpr std::string_view SET_IDENTITY_TEXT = "Set git identity";
inline constexpr std::string_view COMMIT_LABEL = "Commit";
// The commit area's switches and the undo link.
inline constexpr std::string_view AMEND_TOGGLE_LABEL = "Amend last commit";
inline constexpr std::string_view SKIP_HOOKS_LABEL = "Skip hooks";
inline constexpr std::string_view SIGN_TOGGLE_LABEL = "Sign commit";
inline constexpr std::string_view UNDO_COMMIT_LABEL = "Undo last commit";
inline constexpr std::string_view AMEND_BUTTON_LABEL = "Amend commit";
inline constexpr std::string_view AMEND_ARMED_LABEL = "Amend anyway";
inline constexpr std::string_view SAVE_IDENTITY_LABEL = "Save identity";
// The commit message's summary line is marked past SUMMARY_SOFT_LIMIT
// characters; a guide shows BODY_LINE_GUIDE characters in the body.
inline constexpr std::size_t SUMMARY_SOFT_LIMIT = 50;
inline constexpr std::size_t BODY_LINE_GUIDE = 72;

// Sizes of the panel's parts, measured from the text renderer.
struct ChangesMetrics {
  double entry_height = 30;
  double entry_gap = 4;
  double section_header_height = 30;
  double empty_height = 22;
  double identity_height = 22;
  double message_height = 54;
  double button_height = 30;
  double toggle_height = 24;  // the row of switches above the commit button
  double commit_area_height = 150;
};

ChangesMetrics changes_metrics(const shell::TextRenderer& text, const shell::Theme& theme);

enum class ChangesHitKind : uint8_t {
  SelectRow = 0,        // a change row except its button: selects the change
  RowButton = 1,        // a row's button: stages (unstaged, untracked) or unstages (staged)
  StageAllLink = 2,     // "Stage all" of the unstaged or untracked section
  UnstageAllLink = 3,   // "Unstage all" of the staged section
  CommitButton = 4,     // the commit button, only while something is staged
  MessageInput = 5,     // the commit message input
  ConflictRow = 6,      // a row of the "Conflicts" section: selects the conflict (`index`)
  AmendToggle = 7,      // "Amend last commit"
  SkipHooksToggle = 8,  // "Skip hooks" (git commit --no-verify)
  SignToggle = 9,       // "Sign commit" (git commit -S)
  UndoCommitLink = 10,
  SaveIdentity = 11,  // "Save identity", while user.name or user.email is missing  // "Undo last
                      // commit", while HEAD has a commit
  CancelCommit = 12,  // "Cancel", in place of the commit button while a commit runs
};

// One clickable region. `index` is the row's position in its section's list
// (meaningless for the links, the commit button and the message input).
struct ChangesHit {
  ChangesHitKind kind = ChangesHitKind::SelectRow;
  ChangeArea area = ChangeArea::Staged;
  std::size_t index = 0;
  shell::Rect rect;
  // A row whose path was shortened to fit (its tooltip shows it whole).
  bool elided = false;

  friend bool operator==(const ChangesHit&, const ChangesHit&) = default;
};

// A selected change: its area and position in that area's list.
struct SelectedChange {
  ChangeArea area = ChangeArea::Staged;
  std::size_t index = 0;

  friend bool operator==(const SelectedChange&, const SelectedChange&) = default;
};

// Everything the panel reads from the application state. The spans and views
// must outlive the drawing call.
struct ChangesPanelInput {
  std::span<const ChangeEntry> staged;
  std::span<const ChangeEntry> unstaged;
  std::span<const ChangeEntry> untracked;
  std::string_view head_label;
  std::string_view user_name;
  std::string_view user_email;
  std::optional<SelectedChange> selected;
  // The conflicted paths, drawn first in a section of their own while there
  // are any, and the selected one.
  std::span<const ConflictEntry> conflicts;
  std::optional<std::size_t> selected_conflict;
  // A merge waits for its commit with every conflict resolved: the commit
  // button works with nothing staged.
  bool concluding_merge = false;
  // The commit button looks disabled when the message is blank or a remote
  // operation runs (a click on it still says why it cannot commit).
  bool commit_message_blank = false;
  bool remote_running = false;
  // The commit area's switches, whether there is a commit to amend or undo,
  // and an amend of published history waiting for its second click.
  bool amend = false;
  bool skip_hooks = false;
  bool sign = false;
  bool has_head_commit = false;
  bool amend_armed = false;
  // user.name or user.email is missing: a row with the two identity inputs
  // and their save button appears under the identity line.
  bool identity_missing = false;
  // The length of the message's first line, in characters.
  std::size_t summary_length = 0;
  // A commit runs on its worker: its text ("Running hooks…") takes the
  // branch line's place and a cancel button labelled `cancel_commit_label`
  // the commit button's.
  bool commit_running = false;
  std::string_view commit_running_text = {};
  std::string_view cancel_commit_label = {};
  // The panel's texts in the user's language.
  const UiTexts* texts = &default_ui_texts();

  // The lists and identity of `snapshot` with the given selection.
  static ChangesPanelInput of(const RepoSnapshot& snapshot,
                              std::optional<SelectedChange> selected) {
    return ChangesPanelInput{
        snapshot.staged,
        snapshot.unstaged,
        snapshot.untracked,
        snapshot.head_label,
        snapshot.user_name,
        snapshot.user_email,
        selected,
        snapshot.conflicts,
        std::nullopt,
        snapshot.in_progress.kind == OperationKind::Merge && snapshot.conflicts.empty(),
        false,
        false};
  }
};

// What a drawing of the panel leaves behind.
struct ChangesPanelResult {
  std::vector<ChangesHit> hits;  // in drawing order
  shell::Rect message_input;     // where the window draws the commit message input
  // Where the window draws the identity inputs (empty unless identity_missing).
  shell::Rect identity_name_input;
  shell::Rect identity_email_input;
  // The list part (above the commit area) and the height of its content
  // when not scrolled; the scroll range that shows every row is 0 to
  // max(0, list_content_height - list.height()).
  shell::Rect list;
  double list_content_height = 0;
  // The selected change's or conflict's row where it was drawn, whether in
  // sight or scrolled out of it, with its section's header when it is the
  // section's first row; empty when nothing is selected.
  shell::Rect selected_row;
};

// The commit area's height for `input`: taller by a row while the identity
// inputs are shown.
double commit_area_height(const ChangesPanelInput& input, const ChangesMetrics& m);

// Draws the panel into `rect` with the list scrolled by `scroll`.
ChangesPanelResult draw_changes_panel(shell::Canvas& canvas, const shell::TextRenderer& text,
                                      const shell::Theme& theme, const shell::Rect& rect,
                                      double scroll, const ChangesPanelInput& input);

// The horizontal extent of the panel and the visible list part a section
// draws into.
struct ChangeSectionFrame {
  shell::Rect panel;  // left and right edges of the panel
  shell::Rect list;   // the visible list part; drawing and hits are cut to it
  bool busy = false;  // a remote operation runs: the links and row buttons look disabled
  const UiTexts* texts = &default_ui_texts();
};

// Draws one section (header, then its rows or "— nothing here —") starting
// at `top`, appending its hits; returns the y where the next section starts.
double draw_change_section(shell::Canvas& canvas, const shell::TextRenderer& text,
                           const shell::Theme& theme, const ChangeSectionFrame& frame,
                           std::string_view title, std::span<const ChangeEntry> entries,
                           ChangeArea area, bool is_staged_section,
                           std::optional<SelectedChange> selected, double top,
                           const ChangesMetrics& metrics, std::vector<ChangesHit>& hits);

// The status letter of a change kind: "A", "M", "D", "R", "?" or "!".
// A row's file name (semibold) at `name_x`, then its folder (muted) when
// there is room before `text_limit`; `slash` splits `path` (npos: all name).
// Returns whether any of it was shortened or left out.
bool draw_path_label(shell::Canvas& canvas, const shell::TextRenderer& text,
                     const shell::Theme& theme, std::string_view path, std::size_t slash,
                     double name_x, double text_limit, double top, double height);

std::string_view status_letter(ChangeKind kind);
// The theme colour of a change kind's letter.
shell::Color status_color(const shell::Theme& theme, ChangeKind kind);

// The characters (code points) of the message's first line.
std::size_t summary_length(std::string_view message);

// What the commit area shows of the summary's length: "{n}", and "{n}/50"
// past the soft limit.
std::string summary_length_text(std::size_t length);

// The commit button's label: "Commit" with nothing staged, otherwise
// "Commit {n} file" plus "s" unless n is 1.
std::string commit_button_label(std::size_t staged_count,
                                const UiTexts& texts = default_ui_texts());

// A row's counts: "+{added} -{removed}".
std::string change_counts_text(uint32_t added, uint32_t removed);

// The identity line: "{name} <{email}>", or "Set git identity" without a name.
std::string identity_text(std::string_view user_name, std::string_view user_email,
                          const UiTexts& texts = default_ui_texts());

}  // namespace gitclient
