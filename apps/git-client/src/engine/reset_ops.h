// Moving the current branch to another commit (git reset --soft, --mixed,
// --hard <commit>).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace gitclient {

enum class ResetMode : uint8_t { Soft = 0, Mixed = 1, Hard = 2 };

// "soft", "mixed" and "hard", and back (nothing for any other text).
std::string_view reset_mode_name(ResetMode mode);
std::optional<ResetMode> reset_mode_from(std::string_view name);

// Moves what HEAD points at to `commit_id` and records the old commit in
// ORIG_HEAD (reflog "reset: moving to <id>"). Soft keeps the index and the
// working tree; mixed resets the index; hard resets the index and the
// working tree (untracked files stay, except where a tracked file of the
// commit takes their place, as with git). Mixed and hard leave a merge,
// cherry-pick or revert in progress; soft is refused in the middle of a
// merge, as git refuses it. Returns the new HEAD's short id.
Result<std::string> reset_to(const std::string& repo_path, const std::string& commit_id,
                             ResetMode mode);

}  // namespace gitclient
