// The window's controls for accessibility and automation: one node per
// clickable part the last frame drew, each with a stable id, a role, a name
// and its rectangle. Built from the frame's stored rectangles after drawing.
#pragma once

#include <string_view>
#include <vector>

#include "draw/app_state.h"
#include "shell/a11y.h"

namespace gitclient {

struct WindowFrame;

// Ids of the controls that are not derived from the repository's contents.
inline constexpr std::string_view ID_NAVIGATION_TOGGLE = "git.navigation-toggle";
inline constexpr std::string_view ID_STATUS = "git.status";
inline constexpr std::string_view ID_DIFF_LAYOUT = "git.diff-layout";
inline constexpr std::string_view ID_SYNTAX = "git.syntax-highlight";
inline constexpr std::string_view ID_REFRESH = "git.refresh";
inline constexpr std::string_view ID_COMMIT = "git.changes.commit";
inline constexpr std::string_view ID_COMMIT_MESSAGE = "git.commit-message";
inline constexpr std::string_view ID_AMEND = "git.changes.amend";
inline constexpr std::string_view ID_SKIP_HOOKS = "git.changes.skip-hooks";
inline constexpr std::string_view ID_SIGN = "git.changes.sign";
inline constexpr std::string_view ID_UNDO_COMMIT = "git.changes.undo-commit";
// Shown while a commit from the window runs: stops its hooks (also Escape).
inline constexpr std::string_view ID_CANCEL_COMMIT = "git.changes.cancel-commit";
inline constexpr std::string_view ID_IDENTITY_NAME = "git.identity-name";
inline constexpr std::string_view ID_IDENTITY_EMAIL = "git.identity-email";
inline constexpr std::string_view ID_SAVE_IDENTITY = "git.identity-save";
inline constexpr std::string_view ID_DISCARD_FILE = "git.discard-file";
inline constexpr std::string_view ID_NEW_BRANCH_NAME = "git.new-branch-name";
inline constexpr std::string_view ID_CREATE_BRANCH = "git.create-branch";
inline constexpr std::string_view ID_STASH_MESSAGE = "git.stash-message";
inline constexpr std::string_view ID_STASH_UNTRACKED = "git.stash.include-untracked";
inline constexpr std::string_view ID_SAVE_STASH = "git.stash.save";
inline constexpr std::string_view ID_TAG_NAME = "git.tag-name";
inline constexpr std::string_view ID_TAG_MESSAGE = "git.tag-message";
inline constexpr std::string_view ID_TAG_TARGET = "git.tag.target";
// The remotes card.
inline constexpr std::string_view ID_REMOTE_NAME = "git.remote-name";
inline constexpr std::string_view ID_REMOTE_URL = "git.remote-url";
inline constexpr std::string_view ID_ADD_REMOTE = "git.remote.add";
inline constexpr std::string_view ID_CREATE_TAG = "git.tag.create";
inline constexpr std::string_view ID_OPEN_PATH = "git.open-path";
inline constexpr std::string_view ID_OPEN_REPOSITORY = "git.open-repository";
inline constexpr std::string_view COMMIT_ID_PREFIX = "git.commit:";
// The whole history: a commit's file rows in its detail ("git.commit-file:"
// + commit id + ":" + the path's hex) and a merge's "against parent 2".
inline constexpr std::string_view COMMIT_FILE_ID_PREFIX = "git.commit-file:";
inline constexpr std::string_view ID_HISTORY_PARENT2 = "git.history.parent2";
inline constexpr std::string_view ID_OPERATION = "git.operation";
inline constexpr std::string_view ID_ABORT_MERGE = "git.abort-merge";
// Bringing work together: the band after a pull refused over diverged
// branches. The commit detail's actions have ids of commit_action_id, the
// branch rows' merge links "git.branch.merge:" and the branch.
inline constexpr std::string_view ID_PULL_CHOICE = "git.pull-choice";
inline constexpr std::string_view ID_PULL_MERGE = "git.pull-choice.merge";
inline constexpr std::string_view ID_PULL_REBASE = "git.pull-choice.rebase";
// Window prompts: the unknown SSH host key band.
inline constexpr std::string_view ID_HOST_KEY = "git.host-key";
inline constexpr std::string_view ID_HOST_KEY_TRUST = "git.host-key.trust";
inline constexpr std::string_view ID_HOST_KEY_CANCEL = "git.host-key.cancel";
// Window prompts: the sign-in band and the SSH key passphrase band.
inline constexpr std::string_view ID_SIGN_IN = "git.credentials";
inline constexpr std::string_view ID_SIGN_IN_USER = "git.credentials.user";
inline constexpr std::string_view ID_SIGN_IN_PASSWORD = "git.credentials.password";
inline constexpr std::string_view ID_SIGN_IN_REMEMBER = "git.credentials.remember";
inline constexpr std::string_view ID_SIGN_IN_SUBMIT = "git.credentials.submit";
inline constexpr std::string_view ID_SIGN_IN_CANCEL = "git.credentials.cancel";
inline constexpr std::string_view ID_PASSPHRASE = "git.passphrase";
inline constexpr std::string_view ID_PASSPHRASE_INPUT = "git.passphrase.input";
inline constexpr std::string_view ID_PASSPHRASE_SUBMIT = "git.passphrase.submit";
inline constexpr std::string_view ID_PASSPHRASE_CANCEL = "git.passphrase.cancel";
// The repository switcher and its dialogs.
inline constexpr std::string_view ID_REPOSITORY_SWITCHER = "git.repository-switcher";
inline constexpr std::string_view RECENT_PREFIX = "git.recent:";  // then the path
inline constexpr std::string_view RECENT_REMOVE_PREFIX = "git.recent.remove:";
inline constexpr std::string_view ID_SWITCHER_OPEN = "git.switcher.open";
inline constexpr std::string_view ID_SWITCHER_CLONE = "git.switcher.clone";
inline constexpr std::string_view ID_SWITCHER_NEW = "git.switcher.new-repository";
inline constexpr std::string_view ID_SWITCHER_REFRESH = "git.switcher.refresh";
// What the diff area says of a selected submodule ("Submodule: new commits").
inline constexpr std::string_view ID_DIFF_SUBMODULE = "git.diff.submodule";
// Blame, in place of the diff: the view (its title, or the loading text),
// its Close button, and one button per group of lines ("git.blame.group:3")
// that opens the group's commit.
inline constexpr std::string_view ID_BLAME = "git.blame";
inline constexpr std::string_view ID_BLAME_CLOSE = "git.blame.close";
inline constexpr std::string_view BLAME_GROUP_PREFIX = "git.blame.group:";
inline constexpr std::string_view ID_CLONE_URL = "git.clone-url";
inline constexpr std::string_view ID_CLONE_DESTINATION = "git.clone-destination";
inline constexpr std::string_view ID_CLONE_START = "git.clone.start";
inline constexpr std::string_view ID_CLONE_PROGRESS = "git.clone.progress";
inline constexpr std::string_view ID_NEW_REPOSITORY_FOLDER = "git.new-repository-folder";
inline constexpr std::string_view ID_NEW_REPOSITORY_BRANCH = "git.new-repository-branch";
inline constexpr std::string_view ID_NEW_REPOSITORY_CREATE = "git.new-repository.create";
inline constexpr std::string_view ID_DIALOG_CANCEL = "git.dialog.cancel";
// Followed by the conflicted path.
inline constexpr std::string_view CONFLICT_OPEN_PREFIX = "git.conflict.open:";
inline constexpr std::string_view CONFLICT_TAKE_OURS_PREFIX = "git.conflict.take-ours:";
inline constexpr std::string_view CONFLICT_TAKE_THEIRS_PREFIX = "git.conflict.take-theirs:";
inline constexpr std::string_view CONFLICT_MARK_RESOLVED_PREFIX = "git.conflict.mark-resolved:";

// The area as it is written inside ids: "Staged", "Unstaged", "Untracked".
std::string_view area_word(ChangeArea area);

// The control list of the frame just drawn, in the automation tree's order.
// The screen tabs are the children of one group node named "Repository view".
std::vector<shell::AccessNode> build_window_controls(const AppState& state,
                                                     const WindowFrame& frame);

// The control with `id` in `controls` or among their children; null when absent.
const shell::AccessNode* find_control(const std::vector<shell::AccessNode>& controls,
                                      std::string_view id);

}  // namespace gitclient
