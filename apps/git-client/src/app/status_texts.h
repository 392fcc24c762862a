// Message keys of the program's own status lines, errors and window names
// (the texts are in messages/<locale>.messages).
#pragma once

#include <string_view>

namespace gitclient {

// Why an action could not run, and fixed status lines.
inline constexpr std::string_view MSG_TEXT_RESOLVING_REQUIRES_A_REAL_REPOSITORY =
    "git-text-resolving-requires-a-real-repository";
// Each value is the key looked up in the catalogue, not the text shown. The constant's name is the
// key with "git-text-" turned into MSG_TEXT_, upper-cased, and its hyphens made underscores.
// Renaming a constant leaves lookups alone, while changing a value changes which catalogue entry
// is found.
inline constexpr std::string_view MSG_TEXT_FILE_IS_NO_LONGER_CONFLICTED =
    "git-text-file-is-no-longer-conflicted";
// Inline constexpr gives one object shared by every file that includes this header. The
// string_view refers to a string literal with static storage, so a key can be held beyond any
// call.
inline constexpr std::string_view MSG_TEXT_UNKNOWN_CHANGE_AREA = "git-text-unknown-change-area";
inline constexpr std::string_view MSG_TEXT_CHANGED_FILE_NO_LONGER_EXISTS =
    "git-text-changed-file-no-longer-exists";
inline constexpr std::string_view MSG_TEXT_COMMIT_IS_OUTSIDE_THE_CURRENT_HISTORY =
    "git-text-commit-is-outside-the-current-history";
inline constexpr std::string_view MSG_TEXT_FILE_IS_NO_LONGER_UNSTAGED =
    "git-text-file-is-no-longer-unstaged";
inline constexpr std::string_view MSG_TEXT_FILE_IS_NO_LONGER_STAGED =
    "git-text-file-is-no-longer-staged";
inline constexpr std::string_view MSG_TEXT_FILE_HAS_NO_WORKTREE_CHANGES =
    "git-text-file-has-no-worktree-changes";
inline constexpr std::string_view MSG_TEXT_DISCARD_IS_UNAVAILABLE_IN_THE_DEMONSTRATION =
    "git-text-discard-is-unavailable-in-the-demonstration";
inline constexpr std::string_view MSG_TEXT_AMENDING_REQUIRES_A_REAL_REPOSITORY =
    "git-text-amending-requires-a-real-repository";
// Several keys stop partway through their sentence; this one ends at "a-real". A key only has to
// be distinct, since the whole text comes from the catalogue.
inline constexpr std::string_view MSG_TEXT_UNDOING_A_COMMIT_REQUIRES_A_REAL =
    "git-text-undoing-a-commit-requires-a-real";
inline constexpr std::string_view MSG_TEXT_BRANCH_CREATION_REQUIRES_A_REAL_REPOSITORY =
    "git-text-branch-creation-requires-a-real-repository";
inline constexpr std::string_view MSG_TEXT_REPOSITORY_FOLDER_CANNOT_BE_EMPTY =
    "git-text-repository-folder-cannot-be-empty";
inline constexpr std::string_view MSG_TEXT_STASHING_REQUIRES_A_REAL_REPOSITORY =
    "git-text-stashing-requires-a-real-repository";
// Looked up as a whole string, like every other key here, however short.
inline constexpr std::string_view MSG_TEXT_NO_SUCH_STASH = "git-text-no-such-stash";
inline constexpr std::string_view MSG_TEXT_SHOWING_A_STASH_REQUIRES_A_REAL =
    "git-text-showing-a-stash-requires-a-real";
inline constexpr std::string_view MSG_TEXT_TAGGING_REQUIRES_A_REAL_REPOSITORY =
    "git-text-tagging-requires-a-real-repository";
inline constexpr std::string_view MSG_TEXT_DELETING_A_TAG_REQUIRES_A_REAL =
    "git-text-deleting-a-tag-requires-a-real";
inline constexpr std::string_view MSG_TEXT_THERE_IS_NO_MERGE_CHERRY_PICK =
    "git-text-there-is-no-merge-cherry-pick";
inline constexpr std::string_view MSG_TEXT_ABORTING_REQUIRES_A_REAL_REPOSITORY =
    "git-text-aborting-requires-a-real-repository";
inline constexpr std::string_view MSG_TEXT_MERGING_REQUIRES_A_REAL_REPOSITORY =
    "git-text-merging-requires-a-real-repository";
inline constexpr std::string_view MSG_TEXT_NO_SUCH_BRANCH = "git-text-no-such-branch";
inline constexpr std::string_view MSG_TEXT_CHERRY_PICKING_REQUIRES_A_REAL_REPOSITORY =
    "git-text-cherry-picking-requires-a-real-repository";
inline constexpr std::string_view MSG_TEXT_COMMIT_ID_CANNOT_BE_EMPTY =
    "git-text-commit-id-cannot-be-empty";
inline constexpr std::string_view MSG_TEXT_REVERTING_REQUIRES_A_REAL_REPOSITORY =
    "git-text-reverting-requires-a-real-repository";
inline constexpr std::string_view MSG_TEXT_RESETTING_REQUIRES_A_REAL_REPOSITORY =
    "git-text-resetting-requires-a-real-repository";
inline constexpr std::string_view MSG_TEXT_RESET_MODE_MUST_BE_SOFT_MIXED =
    "git-text-reset-mode-must-be-soft-mixed";
inline constexpr std::string_view MSG_TEXT_BRANCH_NAME_CANNOT_BE_EMPTY =
    "git-text-branch-name-cannot-be-empty";
inline constexpr std::string_view MSG_TEXT_REBASING_REQUIRES_A_REAL_REPOSITORY =
    "git-text-rebasing-requires-a-real-repository";
inline constexpr std::string_view MSG_TEXT_THERE_IS_NO_REBASE_IN_PROGRESS =
    "git-text-there-is-no-rebase-in-progress";
inline constexpr std::string_view MSG_TEXT_BASE_COMMIT_CANNOT_BE_EMPTY =
    "git-text-base-commit-cannot-be-empty";
inline constexpr std::string_view MSG_TEXT_ADDING_A_REMOTE_REQUIRES_A_REAL =
    "git-text-adding-a-remote-requires-a-real";
inline constexpr std::string_view MSG_TEXT_REMOVING_A_REMOTE_REQUIRES_A_REAL =
    "git-text-removing-a-remote-requires-a-real";
inline constexpr std::string_view MSG_TEXT_RENAMING_A_REMOTE_REQUIRES_A_REAL =
    "git-text-renaming-a-remote-requires-a-real";
inline constexpr std::string_view MSG_TEXT_CHANGING_A_REMOTE_URL_REQUIRES_A =
    "git-text-changing-a-remote-url-requires-a";
inline constexpr std::string_view MSG_TEXT_PATH_CANNOT_BE_EMPTY = "git-text-path-cannot-be-empty";
inline constexpr std::string_view MSG_TEXT_BLAME_REQUIRES_A_REAL_REPOSITORY =
    "git-text-blame-requires-a-real-repository";
inline constexpr std::string_view MSG_TEXT_SEARCHING_THE_HISTORY_REQUIRES_A_REAL =
    "git-text-searching-the-history-requires-a-real";
inline constexpr std::string_view MSG_TEXT_A_FILE_HISTORY_REQUIRES_A_REAL =
    "git-text-a-file-history-requires-a-real";
inline constexpr std::string_view MSG_TEXT_PICKING_LINES_REQUIRES_A_REAL_REPOSITORY =
    "git-text-picking-lines-requires-a-real-repository";
inline constexpr std::string_view MSG_TEXT_OPERATION_KIND_DOES_NOT_MATCH_GIT =
    "git-text-operation-kind-does-not-match-git";
inline constexpr std::string_view MSG_TEXT_THERE_ARE_NO_STAGED_CHANGES_TO =
    "git-text-there-are-no-staged-changes-to";
inline constexpr std::string_view MSG_TEXT_TAG_NAME_IS_EMPTY = "git-text-tag-name-is-empty";
inline constexpr std::string_view MSG_TEXT_REMOTE_NAME_IS_EMPTY = "git-text-remote-name-is-empty";
inline constexpr std::string_view MSG_TEXT_REMOTE_URL_IS_EMPTY = "git-text-remote-url-is-empty";
inline constexpr std::string_view MSG_TEXT_TYPE_THE_REMOTE_NEW_NAME_IN =
    "git-text-type-the-remote-new-name-in";
inline constexpr std::string_view MSG_TEXT_TYPE_THE_REMOTE_NEW_URL_IN =
    "git-text-type-the-remote-new-url-in";
inline constexpr std::string_view MSG_TEXT_COMMIT_MESSAGE_CANNOT_BE_EMPTY =
    "git-text-commit-message-cannot-be-empty";
inline constexpr std::string_view MSG_TEXT_REPOSITORY_PATH_CANNOT_BE_EMPTY =
    "git-text-repository-path-cannot-be-empty";
inline constexpr std::string_view MSG_TEXT_TOO_MANY_FOLDERS_TO_WATCH_FOR =
    "git-text-too-many-folders-to-watch-for";
inline constexpr std::string_view MSG_TEXT_SAVED_USER_NAME_AND_USER_EMAIL =
    "git-text-saved-user-name-and-user-email";
// These are fixed lines, unlike the MSG_STATUS_ keys below, which carry what the action acted on.
inline constexpr std::string_view MSG_TEXT_REBASE_FINISHED = "git-text-rebase-finished";
inline constexpr std::string_view MSG_TEXT_REBASE_ABORTED = "git-text-rebase-aborted";
inline constexpr std::string_view MSG_TEXT_REBASE_STOPPED_ON_CONFLICTS_RESOLVE_THEM =
    "git-text-rebase-stopped-on-conflicts-resolve-them";
inline constexpr std::string_view MSG_TEXT_REBASE_STOPPED_AMEND_THE_COMMIT_IF =
    "git-text-rebase-stopped-amend-the-commit-if";
// Window names use the same "git-text-" prefix as the refusals and fixed lines; only their place
// in this file sets them apart.
inline constexpr std::string_view MSG_TEXT_GIT_CLIENT = "git-text-git-client";
inline constexpr std::string_view MSG_TEXT_OPEN_A_REPOSITORY = "git-text-open-a-repository";
inline constexpr std::string_view MSG_TEXT_REPOSITORY_CHANGES_HISTORY_BRANCHES_AND_REMOTES =
    "git-text-repository-changes-history-branches-and-remotes";

// Status lines after an action, with what it acted on.
inline constexpr std::string_view MSG_STATUS_AMENDED = "git-status-amended";
// The "git-status-" prefix keeps these keys apart from the "git-text-" ones, so a status line and
// a refusal with similar words never share a catalogue entry.
inline constexpr std::string_view MSG_STATUS_UNDID_COMMIT = "git-status-undid-commit";
inline constexpr std::string_view MSG_STATUS_DELETED_BRANCH = "git-status-deleted-branch";
inline constexpr std::string_view MSG_STATUS_SAVED_STASH = "git-status-saved-stash";
inline constexpr std::string_view MSG_STATUS_DROPPED_STASH = "git-status-dropped-stash";
inline constexpr std::string_view MSG_STATUS_TAGGED = "git-status-tagged";
inline constexpr std::string_view MSG_STATUS_DELETED_TAG = "git-status-deleted-tag";
inline constexpr std::string_view MSG_STATUS_AMEND_PUBLISHED = "git-status-amend-published";
inline constexpr std::string_view MSG_STATUS_ADDED_REMOTE = "git-status-added-remote";
inline constexpr std::string_view MSG_STATUS_REMOVED_REMOTE = "git-status-removed-remote";
inline constexpr std::string_view MSG_STATUS_RENAMED_REMOTE = "git-status-renamed-remote";
inline constexpr std::string_view MSG_STATUS_CHANGED_REMOTE_URL = "git-status-changed-remote-url";
inline constexpr std::string_view MSG_STATUS_UP_TO_DATE = "git-status-up-to-date";
inline constexpr std::string_view MSG_STATUS_REBASED_ONTO = "git-status-rebased-onto";
inline constexpr std::string_view MSG_STATUS_NOTHING_TO_REBASE = "git-status-nothing-to-rebase";
inline constexpr std::string_view MSG_STATUS_RESET_TO = "git-status-reset-to";
// Its words match the English error that start_loading builds itself, but the two are separate
// strings, and changing one leaves the other as it is.
inline constexpr std::string_view MSG_STATUS_NO_REPOSITORY_AT = "git-status-no-repository-at";

}  // namespace gitclient
