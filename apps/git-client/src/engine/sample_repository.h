// The built-in demonstration repository and the in-memory changes the
// application makes to it (no repository exists behind it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/graph_layout.h"
#include "engine/snapshot.h"

namespace gitclient {

// The sample snapshot ("renderer") with the FileDiffMap of its eight working
// changes. Built from constants; touches no file.
LoadedSnapshot sample_snapshot();

// The time the sample's relative dates were written at ("2 hours ago").
inline constexpr int64_t SAMPLE_NOW_SECONDS = 1719757200;

// Moves the entry at `index` of the list of `area` to the other side:
// staged -> end of `unstaged` (area Unstaged); unstaged -> end of `staged`
// (area Staged); untracked -> end of `staged` (area Staged, kind Added).
// Returns false (and changes nothing) when `index` is outside the list.
// The FileDiffMap is not touched.
bool sample_toggle(RepoSnapshot& snapshot, ChangeArea area, std::size_t index);

// Appends every unstaged entry, then every untracked one (kind Added), to
// `staged` with area Staged; empties both lists.
void sample_stage_all(RepoSnapshot& snapshot);

// Moves every entry of the unstaged or the untracked section into the staged
// section (untracked entries become added files); other areas are left alone.
void sample_stage_section(RepoSnapshot& snapshot, ChangeArea area);

// Appends every staged entry to `unstaged` with area Unstaged (kinds kept);
// empties `staged`.
void sample_unstage_all(RepoSnapshot& snapshot);

// Commits the staged entries in memory: a new row 0 with the id
// hex(rows * 503 + 2576) (7 digits), parent the old row 0, the message split
// into summary and body, the configured identity, "just now", `now_seconds`,
// refs HEAD and the current branch, and the staged entries as its files; the
// HEAD and branch labels leave the old row 0. Re-runs the graph layout, stores
// its width in graph_width and returns it. Nothing happens (and nothing is
// returned) when the trimmed message is empty or nothing is staged.
std::optional<GraphLayout> sample_commit(RepoSnapshot& snapshot, std::string_view message,
                                         int64_t now_seconds);

}  // namespace gitclient
