// Small shared types of the window's views: which screen is shown, and the
// armed second click of a two-click action.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace gitclient {

enum class Screen : uint8_t { Changes = 0, History = 1, Branches = 2 };

// The armed second click of a two-click action.
struct PendingConfirmation {
  enum class Kind : uint8_t {
    DiscardFileArmed = 0,
    DiscardHunkArmed = 1,
    NoneArmed = 2,
    DeleteBranchArmed = 3,
    // Amending a commit that is already on the upstream: the next click on
    // the commit button amends.
    AmendPublishedArmed = 4,
    DropStashArmed = 5,
    DeleteTagArmed = 6,
    // A hard reset to the commit in `branch`: the next click resets.
    ResetHardArmed = 7,
    // Remote management and push options: removing a remote (`branch`
    // holds its name), force-pushing the current branch with lease to the
    // remote in `branch`.
    RemoveRemoteArmed = 8,
    ForcePushArmed = 9,
    // Staging lines: discarding the picked lines of the selected change.
    DiscardLinesArmed = 10,
  };
  Kind kind = Kind::NoneArmed;
  std::size_t hunk = 0;  // with DiscardHunkArmed; with DropStashArmed the stash's index
  std::string branch;    // with DeleteBranchArmed: the unmerged branch to delete; with
                         // DeleteTagArmed: the tag

  static PendingConfirmation none() { return {}; }
  static PendingConfirmation discard_file() { return {Kind::DiscardFileArmed, 0, {}}; }
  static PendingConfirmation discard_hunk(std::size_t h) { return {Kind::DiscardHunkArmed, h, {}}; }
  static PendingConfirmation delete_branch(std::string name) {
    return {Kind::DeleteBranchArmed, 0, std::move(name)};
  }
  static PendingConfirmation amend_published() { return {Kind::AmendPublishedArmed, 0, {}}; }
  bool is_amend_published() const { return kind == Kind::AmendPublishedArmed; }
  static PendingConfirmation drop_stash(std::size_t index) {
    return {Kind::DropStashArmed, index, {}};
  }
  static PendingConfirmation delete_tag(std::string name) {
    return {Kind::DeleteTagArmed, 0, std::move(name)};
  }
  bool is_drop_stash(std::size_t index) const {
    return kind == Kind::DropStashArmed && hunk == index;
  }
  bool is_delete_tag(std::string_view name) const {
    return kind == Kind::DeleteTagArmed && branch == name;
  }
  static PendingConfirmation reset_hard(std::string commit) {
    return {Kind::ResetHardArmed, 0, std::move(commit)};
  }
  bool is_reset_hard(std::string_view commit) const {
    return kind == Kind::ResetHardArmed && branch == commit;
  }
  bool is_discard_file() const { return kind == Kind::DiscardFileArmed; }
  bool is_discard_hunk(std::size_t h) const { return kind == Kind::DiscardHunkArmed && hunk == h; }
  bool is_delete_branch(std::string_view name) const {
    return kind == Kind::DeleteBranchArmed && branch == name;
  }
  // Remote management and push options.
  static PendingConfirmation remove_remote(std::string name) {
    return {Kind::RemoveRemoteArmed, 0, std::move(name)};
  }
  bool is_remove_remote(std::string_view name) const {
    return kind == Kind::RemoveRemoteArmed && branch == name;
  }
  static PendingConfirmation force_push(std::string remote) {
    return {Kind::ForcePushArmed, 0, std::move(remote)};
  }
  bool is_force_push() const { return kind == Kind::ForcePushArmed; }
  // Staging lines.
  static PendingConfirmation discard_lines() { return {Kind::DiscardLinesArmed, 0, {}}; }
  bool is_discard_lines() const { return kind == Kind::DiscardLinesArmed; }
  bool operator==(const PendingConfirmation&) const = default;
};

}  // namespace gitclient
