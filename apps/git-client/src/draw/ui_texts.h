// The texts the views draw and name their controls with, in the user's
// language. The application fills them from the message catalogue (see
// app/ui_texts.cpp); the defaults are the English ones, so that a view drawn
// without the application reads as the English window does. A text with
// "{name}" placeholders is filled by the view (shell::fill_placeholders); a
// text that depends on a count is a CountText.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace gitclient {

// A text for a count ("1 file", "2 files"): the language's plural form
// with the count in it.
using CountText = std::function<std::string(uint64_t count)>;

// The English count text of `one` and `other` (each with "{count}").
CountText english_count_text(std::string one, std::string other);

struct UiTexts {
  // The top bar: the screens' tabs and the group naming them, the pending
  // changes, the diff tools, the branch button and the navigation.
  std::string screen_changes = "Changes";
  std::string screen_history = "History";
  std::string screen_branches = "Branches & Remotes";
  std::string tab_group = "Repository view";
  CountText pending_changes =
      english_count_text("{count} pending change", "{count} pending changes");
  std::string unified = "Unified";
  std::string split = "Split";
  std::string syntax = "Syntax";
  std::string refresh = "Refresh";
  std::string branch_button = "Branch";
  std::string diff_layout_name = "Diff layout";
  std::string syntax_name = "Syntax highlighting";
  std::string refresh_name = "Refresh (F5)";
  std::string switch_repository_name = "Switch repository: {name}";
  std::string show_navigation_name = "Show repository navigation";
  std::string hide_navigation_name = "Hide repository navigation";
  // The window without a repository.
  std::string empty_title = "No repository open";
  std::string empty_hint = "Open a git repository to view its changes, history and branches.";
  std::string open_button = "Open";
  std::string open_repository_name = "Open repository";

  // The changes panel: its sections, their links, the commit area.
  std::string staged_section = "Staged Changes";
  std::string unstaged_section = "Unstaged Changes";
  std::string untracked_section = "Untracked Files";
  std::string stage_all = "Stage all";
  std::string unstage_all = "Unstage all";
  std::string empty_section = "\u2014 nothing here \u2014";
  std::string set_identity = "Set git identity";
  std::string commit = "Commit";
  CountText commit_files = english_count_text("Commit {count} file", "Commit {count} files");
  std::string amend_toggle = "Amend last commit";
  std::string amend_short = "Amend";
  std::string skip_hooks = "Skip hooks";
  std::string sign_toggle = "Sign commit";
  std::string sign_short = "Sign";
  std::string undo_commit = "Undo last commit";
  std::string amend_button = "Amend commit";
  std::string amend_armed = "Amend anyway";
  std::string save_identity = "Save identity";
  std::string on_branch = "on {branch}";
  // The changes panel's accessible names ({path}, {status}, {submodule}).
  std::string open_change_name = "Open {path} diff, {status}";
  std::string open_submodule_change_name = "Open {path} diff, {status}, submodule: {submodule}";
  std::string stage_path_name = "Stage {path}";
  std::string unstage_path_name = "Unstage {path}";
  std::string stage_all_name = "Stage all changes";
  std::string stage_all_untracked_name = "Stage all untracked files";
  std::string unstage_all_name = "Unstage all changes";
  std::string commit_name = "Commit staged changes";
  std::string amend_name = "Amend last commit with staged changes";
  std::string save_identity_name = "Save identity to the repository's configuration";
  std::string identity_name_label = "Your name (user.name)";
  std::string identity_email_label = "Your email (user.email)";
  std::string commit_message_label = "Commit message";

  // The diff: what it says without a diff, a file's tags, the hunk and
  // file buttons.
  std::string diff_no_selection = "Select a file to view its diff";
  std::string diff_binary = "Binary file \u2014 no textual diff";
  std::string diff_empty = "No changes to display";
  std::string diff_new_file = "new file";
  std::string diff_deleted = "deleted";
  std::string diff_binary_tag = "binary";
  std::string discard_file = "Discard file";
  std::string discard_file_armed = "Discard file?";
  std::string discard_file_name = "Discard file changes";
  std::string stage_hunk = "Stage hunk";
  std::string unstage_hunk = "Unstage hunk";
  std::string discard_hunk = "Discard";
  std::string discard_hunk_armed = "Discard?";
  std::string discard_hunk_name = "Discard hunk";

  // The history: a row's accessible name ({summary}, {author}, {date}), the
  // commit detail's fields and files, the commit actions.
  std::string commit_row_name = "{summary} by {author}, {date}";
  std::string field_commit = "commit";
  std::string field_date = "date";
  std::string field_parents = "parents";
  std::string field_refs = "refs";
  std::string changed_files = "Changed files";
  std::string merge_files_note = "Merge commit: changes against parent {parent}";
  std::string against_parent_1 = "against parent 1";
  std::string against_parent_2 = "against parent 2";
  std::string loading_files = "Loading changed files\u2026";
  std::string no_changed_files = "No changed files";
  std::string interactive_rebase = "Interactive rebase";
  std::string interactive_rebase_onto = "Interactive rebase onto {commit}";
  std::string cherry_pick = "Cherry-pick";
  std::string cherry_pick_note = "Cherry-pick -x";
  std::string revert = "Revert";
  std::string reset_soft = "Reset soft";
  std::string reset_mixed = "Reset mixed";
  std::string reset_hard = "Reset hard";
  std::string reset_hard_armed = "Reset hard? Click again";
  std::string cherry_pick_name = "Cherry-pick commit {commit} onto the current branch";
  std::string cherry_pick_note_name = "Cherry-pick commit {commit} with a note naming it";
  std::string revert_name = "Revert commit {commit}";
  std::string reset_soft_name = "Reset the current branch to {commit}, keeping the index and files";
  std::string reset_mixed_name =
      "Reset the current branch and the index to {commit}, keeping the files";
  std::string reset_hard_name = "Reset the current branch, index and files to {commit}";
  std::string reset_hard_armed_name =
      "Reset the branch, index and files to {commit}? Click again to discard local changes";

  // The branches screen: its cards, the header's line and buttons.
  std::string card_branches = "Branches";
  std::string card_tags = "Tags";
  std::string card_stashes = "Stashes";
  std::string card_remotes = "Remotes";
  std::string detached = "detached";
  std::string no_upstream = "no upstream";
  std::string push = "Push";
  std::string pull = "Pull";
  std::string fetch = "Fetch";
  std::string push_name = "Push to remote";
  std::string pull_name = "Pull from remote";
  std::string fetch_name = "Fetch from remote";
  std::string new_branch_label = "New branch name";
  std::string create_branch_name = "Create branch";
  // Branch rows ({branch}).
  std::string merge_link = "Merge";
  std::string rebase_onto = "Rebase onto";
  std::string delete_unmerged_armed = "Delete unmerged branch?";
  std::string checkout_name = "Check out {branch}";
  std::string delete_branch_name = "Delete {branch}";
  std::string delete_unmerged_name = "Delete unmerged branch? {branch}";
  std::string merge_name = "Merge {branch} into the current branch";
  std::string rebase_onto_name = "Rebase onto {branch}";
  // Tags ({tag}, {commit}).
  std::string create_tag = "Create tag";
  std::string tag_on_head = "on HEAD";
  std::string tag_on_commit = "on {commit}";
  std::string delete_tag_armed = "Delete?";
  std::string tag_name_label = "Tag name";
  std::string tag_message_label = "Tag message";
  std::string tag_head_name = "Tag HEAD";
  std::string tag_selected_name = "Tag the commit selected in the history, {commit}";
  std::string delete_tag_name = "Delete tag {tag}";
  std::string delete_tag_armed_name = "Delete tag {tag}? Click again to delete";
  // Stashes ({index}).
  std::string no_stashes = "No stashed changes";
  std::string apply = "Apply";
  std::string pop = "Pop";
  std::string drop = "Drop";
  std::string drop_armed = "Drop?";
  std::string save_stash = "Save stash";
  std::string include_untracked = "Include untracked";
  std::string stash_message_label = "Stash message";
  std::string apply_stash_name = "Apply stash {index}";
  std::string pop_stash_name = "Pop stash {index}";
  std::string drop_stash_name = "Drop stash {index}";
  std::string drop_stash_armed_name = "Drop stash {index}? Click again to drop";
  std::string show_stash_name = "Show changes of stash {index}";
  std::string close_stash_name = "Close stash changes";
  std::string close = "Close";
  // Remotes ({remote}).
  std::string add_remote = "Add remote";
  std::string rename_remote = "Rename";
  std::string set_url = "Set URL";
  std::string remove_remote = "Remove";
  std::string remove_remote_armed = "Remove?";
  std::string fetch_all = "Fetch all";
  std::string fetch_prune = "Fetch --prune";
  std::string prune_toggle = "--prune";
  std::string push_set_upstream = "Push -u";
  std::string push_tags = "Push tags";
  std::string force_push = "Force push";
  std::string force_push_armed = "Force push with lease?";
  std::string remote_name_label = "Remote name";
  std::string remote_url_label = "Remote URL";
  std::string rename_remote_name = "Rename remote {remote} to the name typed in Remote name";
  std::string set_url_name = "Set the URL of remote {remote} to the URL typed in Remote URL";
  std::string remove_remote_name = "Remove remote {remote}";
  std::string remove_remote_armed_name = "Remove remote {remote}? Click again to remove";
  std::string fetch_remote_name = "Fetch {remote}";
  std::string fetch_prune_name = "Fetch {remote} and prune deleted branches";
  std::string push_set_upstream_name = "Push the current branch to {remote} and set its upstream";
  std::string push_tags_name = "Push tags to {remote}";
  std::string fetch_all_name = "Fetch all remotes";
  std::string prune_toggle_name =
      "Prune remote-tracking branches deleted on the remote when fetching";
  std::string force_push_name = "Force push the current branch to {remote} with lease";
  std::string force_push_armed_name =
      "Force push the current branch to {remote} with lease? Click again to push";
  // A pull refused over diverged branches ({branch}).
  std::string pull_diverged = "{branch} has diverged from its upstream: merge or rebase?";
  std::string pull_merge = "Merge";
  std::string pull_rebase = "Rebase";
  std::string pull_merge_name = "Merge the upstream into the branch";
  std::string pull_rebase_name = "Rebase the branch onto its upstream";

  // Conflicts: the section, a conflict's kind, the view's buttons and
  // messages, the accessible names ({path}, {kind}).
  std::string conflicts_section = "Conflicts";
  std::string both_modified = "both modified";
  std::string both_added = "both added";
  std::string deleted_by_us = "deleted by us";
  std::string deleted_by_them = "deleted by them";
  std::string added_by_us = "added by us";
  std::string added_by_them = "added by them";
  std::string both_deleted = "both deleted";
  std::string conflicted = "conflicted";
  std::string take_ours = "Take ours";
  std::string take_theirs = "Take theirs";
  std::string mark_resolved = "Mark resolved";
  std::string conflict_binary =
      "Binary or very large file \u2014 take a side, or edit it and mark it resolved";
  std::string conflict_missing =
      "Not in the working tree \u2014 take a side, or mark it resolved as deleted";
  std::string conflict_empty = "Empty file";
  std::string open_conflict_name = "Open {path} conflict, {kind}";
  std::string take_ours_name = "Take ours for {path}";
  std::string take_theirs_name = "Take theirs for {path}";
  std::string mark_resolved_name = "Mark resolved {path}";
  // The operation in progress ({subject}, {head}, {onto}) and its abort.
  std::string a_commit = "a commit";
  std::string merging = "Merging {subject} into {head}";
  std::string cherry_picking = "Cherry-picking {subject} onto {head}";
  std::string reverting = "Reverting {subject} on {head}";
  std::string rebasing = "Rebasing {subject}";
  std::string rebasing_onto = "Rebasing {subject} onto {onto}";
  std::string abort_merge = "Abort merge";
  std::string abort_cherry_pick = "Abort cherry-pick";
  std::string abort_revert = "Abort revert";
  // Rebasing: the band's buttons, the interactive rebase list ({commit},
  // {action}).
  std::string continue_rebase = "Continue rebase";
  std::string skip_commit = "Skip commit";
  std::string abort_rebase = "Abort rebase";
  std::string run_rebase = "Run rebase";
  std::string cancel_rebase_plan = "Cancel";
  std::string rebase_plan_hint =
      "Oldest first. Alt+Up/Down moves a commit; P, R, E, S, F, D set its action; Enter runs";
  std::string rebase_action_name = "Action for {commit}: {action}";
  std::string rebase_up_name = "Move {commit} up";
  std::string rebase_down_name = "Move {commit} down";
  // Staging lines ({lines}).
  std::string stage_lines = "Stage lines";
  std::string unstage_lines = "Unstage lines";
  std::string discard_lines = "Discard lines";
  std::string discard_lines_armed = "Discard lines?";
  std::string picked_lines_name = "Picked lines {lines}";
  // Opening a repository in the background.
  std::string loading_repository = "Loading the repository\u2026";

  // The repository switcher and its dialogs ({name}, {path}).
  std::string no_recent = "No recent repositories";
  std::string remove_recent = "Remove";
  std::string open_dialog = "Open\u2026";
  std::string clone_command = "Clone\u2026";
  std::string new_repository_command = "New repository\u2026";
  std::string clone_title = "Clone a repository";
  std::string new_repository_title = "New repository";
  std::string clone_button = "Clone";
  std::string create_button = "Create";
  std::string cancel = "Cancel";
  std::string repository_url_label = "Repository URL";
  std::string destination_label = "Destination folder";
  std::string folder_label = "Folder";
  std::string initial_branch_label = "Initial branch";
  std::string repository_path_label = "Repository path";
  std::string open_recent_name = "Open {name} ({path})";
  std::string open_missing_recent_name = "Open {name} ({path}), folder missing";
  std::string remove_recent_name = "Remove {path} from recent repositories";
  std::string create_repository_name = "Create repository";
  std::string cancel_clone_name = "Cancel clone";

  // The text inputs' placeholders (their labels are above).
  std::string commit_placeholder = "Summary of changes\u2026";
  std::string branch_placeholder = "new branch name\u2026";
  std::string stash_placeholder = "stash message (optional)\u2026";
  std::string tag_name_placeholder = "tag name\u2026";
  std::string tag_message_placeholder = "message (annotated)\u2026";
  std::string remote_name_placeholder = "remote name\u2026";
  std::string remote_url_placeholder = "https://host/group/project.git";
  std::string identity_name_placeholder = "Name";
  std::string identity_email_placeholder = "Email";
  std::string repository_path_placeholder = "/path/to/repository";
  std::string destination_placeholder = "a folder named after the repository";
  std::string folder_placeholder = "/path/to/new/repository";

  // The window prompts: signing in to an HTTP server ({origin}), unlocking
  // an SSH key ({path}), trusting an unknown SSH host key ({host}, {port},
  // {type}, {fingerprint}).
  std::string sign_in_prompt = "Sign in to {origin}";
  std::string sign_in_refused =
      "Sign-in to {origin} was refused: check the user name and password or token";
  std::string sign_in = "Sign in";
  std::string sign_in_cancel = "Cancel";
  std::string sign_in_remember = "Remember";
  std::string sign_in_user_name = "User name";
  std::string sign_in_password_name = "Password or token";
  std::string sign_in_submit_name = "Sign in with this user name and password or token";
  std::string sign_in_cancel_name = "Cancel the sign-in";
  std::string sign_in_remember_name =
      "Remember the password or token with the Git credential helpers";
  std::string sign_in_user_placeholder = "user name";
  std::string sign_in_password_placeholder = "password or token";
  std::string passphrase_prompt = "Passphrase for SSH key {path}";
  std::string passphrase_refused = "Wrong passphrase for SSH key {path}: try again";
  std::string passphrase_submit = "Unlock";
  std::string passphrase_name = "Passphrase of the SSH key";
  std::string passphrase_submit_name = "Unlock the SSH key with this passphrase";
  std::string passphrase_cancel_name = "Cancel: do not unlock the SSH key";
  std::string passphrase_placeholder = "passphrase";
  std::string host_key_prompt = "Unknown host key for {host}: {type} {fingerprint}";
  std::string host_key_host_port = "{host} port {port}";
  std::string host_key_trust = "Trust and connect";
  std::string host_key_cancel = "Cancel";
  std::string host_key_trust_name = "Trust this host key, add it to known_hosts and connect";
  std::string host_key_cancel_name = "Do not trust this host key";

  // A running clone, fetch, pull or push ({phase}, {done}, {total},
  // {percent}, {size}), and its Cancel.
  std::string transfer_cancel = "Cancel";
  std::string transfer_cancel_name = "Cancel the remote operation";
  std::string progress_connecting = "Connecting\u2026";
  std::string progress_receiving = "Receiving objects";
  std::string progress_counts = "{phase}: {done}/{total} ({percent}%)";
  std::string progress_size = "{progress}, {size}";
  std::string progress_rate = "{progress} | {size}/s";
  std::string size_bytes = "{size} B";
  std::string size_kib = "{size} KiB";
  std::string size_mib = "{size} MiB";
  std::string decimal_separator = ".";

  // The diff of a selected submodule ({description}), and the words of
  // what changed in it (the engine's, one by one).
  std::string diff_submodule = "Submodule: {description}";
  std::string submodule_new = "new submodule";
  std::string submodule_removed = "removed submodule";
  std::string submodule_new_commits = "new commits";
  std::string submodule_modified_content = "modified content";
  std::string submodule_untracked_content = "untracked content";
  std::string submodule_plain = "submodule";
};

// What changed in a submodule ("new commits, modified content", as the
// engine words it) in the texts' language; unknown words stay.
std::string submodule_description(const std::string& words, const UiTexts& texts);

// The English texts, for views drawn without the application's.
const UiTexts& default_ui_texts();

}  // namespace gitclient
