// The branches screen: a header band with the current branch and the remote
// buttons, and four cards (branches, tags, stashes, remotes). Drawn
// immediately into the rectangle it is given; returns its clickable regions.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "draw/scroll_bar.h"
#include "draw/ui_texts.h"
#include "engine/snapshot.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

// The header's remote buttons.
enum class RemoteButtonKind : uint8_t { Fetch = 0, Pull = 1, Push = 2 };

// The kind stored as a byte (0 Fetch, 1 Pull, 2 Push); any other value is
// no button.
inline std::optional<RemoteButtonKind> remote_button_kind(uint8_t value) {
  if (value > static_cast<uint8_t>(RemoteButtonKind::Push)) return std::nullopt;
  return static_cast<RemoteButtonKind>(value);
}

// One clickable region of the screen and what a click on it means.
struct BranchesHit {
  // A header button.
  struct RemoteButton {
    RemoteButtonKind kind = RemoteButtonKind::Fetch;
    bool operator==(const RemoteButton&) const = default;
  };
  // A branch row other than the current branch: check it out.
  struct CheckoutRow {
    std::string name;
    bool elided = false;  // the name was shortened to fit (its tooltip shows it whole)
    bool operator==(const CheckoutRow&) const = default;
  };
  // The "✕" of a local branch that is not current: delete it.
  struct DeleteGlyph {
    std::string name;
    bool operator==(const DeleteGlyph&) const = default;
  };
  // The "Apply" link of a stash row: apply the stash with this index.
  struct ApplyLink {
    std::size_t index = 0;
    bool operator==(const ApplyLink&) const = default;
  };
  // The "Pop" and "Drop" links of a stash row.
  struct PopLink {
    std::size_t index = 0;
    bool operator==(const PopLink&) const = default;
  };
  struct DropLink {
    std::size_t index = 0;
    bool operator==(const DropLink&) const = default;
  };
  // The stashes card's controls: where the window places the message
  // input, the "Include untracked" check box and the "Save stash" button.
  struct StashMessageField {
    bool operator==(const StashMessageField&) const = default;
  };
  struct UntrackedToggle {
    bool operator==(const UntrackedToggle&) const = default;
  };
  struct SaveStashButton {
    bool operator==(const SaveStashButton&) const = default;
  };
  // The tags card's controls: where the window places the name and message
  // inputs, the target switch (HEAD or the commit selected in the history)
  // and the "Create tag" button.
  struct TagNameField {
    bool operator==(const TagNameField&) const = default;
  };
  struct TagMessageField {
    bool operator==(const TagMessageField&) const = default;
  };
  struct TagTargetToggle {
    bool operator==(const TagTargetToggle&) const = default;
  };
  struct CreateTagButton {
    bool operator==(const CreateTagButton&) const = default;
  };
  // The "✕" of a tag row: delete the tag (armed by a first click).
  struct DeleteTagGlyph {
    std::string name;
    bool operator==(const DeleteTagGlyph&) const = default;
  };
  // A stash row's reference and message: show its changes.
  struct ViewStashLink {
    std::size_t index = 0;
    bool operator==(const ViewStashLink&) const = default;
  };
  // The stash changes view: a file of the list, and its "Close" button.
  struct StashFileRow {
    std::size_t index = 0;
    bool operator==(const StashFileRow&) const = default;
  };
  struct CloseStashView {
    bool operator==(const CloseStashView&) const = default;
  };
  // The "Merge" link of a branch row other than the current branch: merge
  // that branch into the current one.
  struct MergeLink {
    std::string name;
    bool operator==(const MergeLink&) const = default;
  };
  // Rebasing: the "Rebase onto" link of a branch row other than the current
  // branch (shown while HEAD is on a branch).
  struct RebaseOntoLink {
    std::string name;
    bool operator==(const RebaseOntoLink&) const = default;
  };
  // Remote management: the remotes card's name and URL inputs and its
  // "Add remote" button; a remote row's links.
  struct RemoteNameField {
    bool operator==(const RemoteNameField&) const = default;
  };
  struct RemoteUrlField {
    bool operator==(const RemoteUrlField&) const = default;
  };
  struct AddRemoteButton {
    bool operator==(const AddRemoteButton&) const = default;
  };
  enum class RemoteLinkKind : uint8_t {
    Rename = 0,
    SetUrl = 1,
    Remove = 2,  // armed by a first click
    Fetch = 3,
    FetchPrune = 4,
    PushSetUpstream = 5,
    PushTags = 6,
    ForcePush = 7,    // only while offered; armed by a first click
    FetchAll = 8,     // every remote (the link's remote is empty)
    PruneToggle = 9,  // the fetches prune (the link's remote is empty)
  };
  struct RemoteLink {
    RemoteLinkKind kind = RemoteLinkKind::Rename;
    std::string remote;
    bool operator==(const RemoteLink&) const = default;
  };
  using Target =
      std::variant<RemoteButton, CheckoutRow, DeleteGlyph, ApplyLink, PopLink, DropLink,
                   StashMessageField, UntrackedToggle, SaveStashButton, TagNameField,
                   TagMessageField, TagTargetToggle, CreateTagButton, DeleteTagGlyph, ViewStashLink,
                   StashFileRow, CloseStashView, MergeLink, RebaseOntoLink, RemoteNameField,
                   RemoteUrlField, AddRemoteButton, RemoteLink>;

  shell::Rect rect;
  Target target;

  bool operator==(const BranchesHit&) const = default;
};

// The four cards, in drawing order; the value indexes BranchCards' arrays.
enum class BranchCard : uint8_t { Branches = 0, Tags = 1, Stashes = 2, Remotes = 3 };
inline constexpr std::size_t BRANCH_CARD_COUNT = 4;

// The cards' scrolling. Every card holds all its rows; those that do not
// fit are reached by scrolling, and a thin bar shows where the rows are.
struct BranchCards {
  // In: how far each card's rows are scrolled (clamped when drawn: the
  // offset used is written back). A card shows its scroll bar while the
  // pointer is over its rows or while it is `scrolling`.
  std::array<double, BRANCH_CARD_COUNT> scroll{};
  shell::Point pointer{-1, -1};
  std::optional<std::size_t> scrolling;
  // Out: where each card's rows were drawn and how high all of them are.
  std::array<shell::Rect, BRANCH_CARD_COUNT> viewport{};
  std::array<double, BRANCH_CARD_COUNT> content_height{};
  // The largest scroll offset of `card`.
  double max_scroll(std::size_t card) const {
    return std::max(0.0, content_height[card] - viewport[card].height());
  }
};

// Height of the header band.
inline constexpr double BRANCHES_HEADER_HEIGHT = 56;

// The band's branch-name input and "Branch" button, placed by the window
// layout when a real repository is open: the button 70 wide with its left at
// the screen's right − 370, the input ending 8 left of it and starting at the
// larger of (its right − 180) and the screen's left + 180, both 28 high and
// centred in the band. Nothing when the input would be narrower than 60.
struct BranchInputPlacement {
  shell::Rect input;
  shell::Rect button;
};
std::optional<BranchInputPlacement> branch_input_placement(const shell::Rect& screen);

// The label of an unmerged branch's delete control once a first click armed it.
inline constexpr std::string_view DELETE_UNMERGED_ARMED_LABEL = "Delete unmerged branch?";

// Texts of the stash and tag controls.
inline constexpr std::string_view SAVE_STASH_LABEL = "Save stash";
inline constexpr std::string_view INCLUDE_UNTRACKED_LABEL = "Include untracked";
inline constexpr std::string_view CREATE_TAG_LABEL = "Create tag";
inline constexpr std::string_view POP_LABEL = "Pop";
inline constexpr std::string_view DROP_LABEL = "Drop";
inline constexpr std::string_view DROP_ARMED_LABEL = "Drop?";
inline constexpr std::string_view DELETE_TAG_ARMED_LABEL = "Delete?";
// The branch rows' merge link.
inline constexpr std::string_view MERGE_LINK_LABEL = "Merge";
// Texts of the remotes card's controls.
inline constexpr std::string_view ADD_REMOTE_LABEL = "Add remote";
inline constexpr std::string_view RENAME_REMOTE_LABEL = "Rename";
inline constexpr std::string_view SET_URL_LABEL = "Set URL";
inline constexpr std::string_view REMOVE_REMOTE_LABEL = "Remove";
inline constexpr std::string_view REMOVE_REMOTE_ARMED_LABEL = "Remove?";
inline constexpr std::string_view FETCH_REMOTE_LABEL = "Fetch";
inline constexpr std::string_view FETCH_ALL_LABEL = "Fetch all";
inline constexpr std::string_view FETCH_PRUNE_LABEL = "Fetch --prune";
inline constexpr std::string_view PRUNE_TOGGLE_LABEL = "--prune";
inline constexpr std::string_view PUSH_SET_UPSTREAM_LABEL = "Push -u";
inline constexpr std::string_view PUSH_TAGS_LABEL = "Push tags";
inline constexpr std::string_view FORCE_PUSH_LABEL = "Force push";
inline constexpr std::string_view FORCE_PUSH_ARMED_LABEL = "Force push with lease?";

// What the stash and tag controls show; `shown` only for a real repository
// (the branch rows' merge links too).
struct StashTagControls {
  bool shown = false;
  bool include_untracked = false;
  // The tag goes on the commit selected in the history (its short id) instead
  // of HEAD.
  bool tag_on_selected = false;
  std::string selected_commit;
  bool tag_name_blank = true;
  std::optional<std::size_t> armed_drop;  // the stash whose drop awaits its second click
  std::string armed_tag_delete;           // the tag whose delete awaits its second click
  // The remotes card: "Add remote" needs both inputs; the remote whose
  // removal awaits its second click; the remote a force push is offered to
  // (after a push an amend or a rebase made fail) and whether it is armed.
  bool remote_inputs_blank = true;
  std::string armed_remote_remove;
  std::string force_push_remote;
  bool force_push_armed = false;
  // The fetches prune deleted branches.
  bool fetch_prune = false;
  // The screen's texts in the user's language.
  const UiTexts* texts = &default_ui_texts();
};

inline constexpr std::string_view CLOSE_LABEL = "Close";

// Draws the changes of a stash over the screen's cards: a title, "Close", the
// list of its files and the selected file's diff without any buttons.
// Returns its hits (the only ones while it is shown).
std::vector<BranchesHit> draw_stash_changes(shell::Canvas& canvas, const shell::TextRenderer& text,
                                            const shell::Theme& theme, const shell::Rect& area,
                                            std::string_view title,
                                            const std::vector<FileDiff>& files,
                                            std::size_t selected, double scroll, bool split,
                                            std::string_view close_label = CLOSE_LABEL);

// The target switch's text: "on HEAD", or "on {short id}".
std::string tag_target_text(const StashTagControls& controls);

// Draws the screen into `screen`. `hovered` is the header button under the
// pointer. With `branch_input_shown` the header's texts stop short of the
// branch-name input that the window layout draws into the band. The delete
// control of the branch `armed_delete` shows DELETE_UNMERGED_ARMED_LABEL;
// with `remote_running` the remote buttons look disabled.
// `cards` (when given) scrolls the cards and receives where their rows went.
// Returns the hits in drawing order; a row scrolled out of sight has none.
std::vector<BranchesHit> draw_branches_screen(
    shell::Canvas& canvas, const shell::TextRenderer& text, const shell::Theme& theme,
    const shell::Rect& screen, const RepoSnapshot& snapshot,
    std::optional<RemoteButtonKind> hovered, bool branch_input_shown = false,
    std::string_view armed_delete = {}, bool remote_running = false,
    const StashTagControls& controls = {}, BranchCards* cards = nullptr);

// The width of the armed delete control.
double armed_delete_width(const shell::TextRenderer& text,
                          std::string_view label = DELETE_UNMERGED_ARMED_LABEL);

// Draws a card titled `title` with a pill showing `count`; returns the
// rectangle left for its rows (clipping is the caller's).
shell::Rect draw_card(shell::Canvas& canvas, const shell::TextRenderer& text,
                      const shell::Theme& theme, const shell::Rect& rect, std::string_view title,
                      std::size_t count);

}  // namespace gitclient
