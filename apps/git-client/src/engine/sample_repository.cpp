// The demonstration repository: a small Rust renderer project with work in
// progress on every side, and the in-memory stage, unstage and commit the
// application performs on it.
#include "engine/sample_repository.h"

#include <cstdio>
#include <string>
#include <utility>

#include "support/utf8.h"

namespace gitclient {
namespace {

// Both names appear in several places: the commit refs, the branch list, a stash message and the
// merge summary. Sharing the constants keeps those mentions equal, so a change here reaches all of
// them.
constexpr const char* kFeatureBranch = "feature/compute-blur";
constexpr const char* kFeatureRemote = "origin/feature/compute-blur";

// An author as plain C strings, so the fixed sample authors can be constexpr.
struct Person {
  const char* name;
  const char* email;
};
// The first author also becomes the snapshot's user, so commits made by sample_commit carry the
// same name and email as most of the history.
constexpr Person kAuthorA{"Elin Sandberg", "elin.sandberg@example.com"};
constexpr Person kAuthorB{"Tomás Ferreira", "tomas.ferreira@example.org"};
constexpr Person kAuthorC{"Priya Raman", "priya.raman@example.net"};

// Used both for the unstaged entry and for its diff key, so the two cannot drift apart.
constexpr const char* kManifest = "Cargo.toml";

// Unified patch text for each changed file, parsed by file_diff_for_path in add_diff; the path in
// each header matches the path the text is stored under.
constexpr const char* kScenePatch =
    "diff --git a/src/render/scene.rs b/src/render/scene.rs\n"
    "index 4f2a9c1..8b7d3e0 100644\n"
    "--- a/src/render/scene.rs\n"
    "+++ b/src/render/scene.rs\n"
    "@@ -14,8 +14,10 @@ pub struct Scene {\n"
    "     nodes: Vec<Node>,\n"
    "     cameras: Vec<Camera>,\n"
    "     lights: Vec<Light>,\n"
    "-    dirty: bool,\n"
    "+    dirty: DirtyFlags,\n"
    "+    bind_groups: BindGroupCache,\n"
    "+    frame_index: u64,\n"
    " }\n"
    " \n"
    " impl Scene {\n"
    "     pub fn new() -> Self {\n"
    "@@ -58,6 +60,10 @@ impl Scene {\n"
    "     pub fn resize(&mut self, width: u32, height: u32) {\n"
    "         self.viewport = Viewport::new(width, height);\n"
    "-        self.dirty = true;\n"
    "+        self.dirty.insert(DirtyFlags::VIEWPORT);\n"
    "+        self.bind_groups.clear();\n"
    "+        for camera in &mut self.cameras {\n"
    "+            camera.set_aspect(width as f32 / height.max(1) as f32);\n"
    "+        }\n"
    "     }\n"
    " \n"
    "     pub fn update(&mut self, dt: f32) {\n";

constexpr const char* kPipelinePatch =
    "diff --git a/src/render/pipeline.rs b/src/render/pipeline.rs\n"
    "new file mode 100644\n"
    "index 0000000..5e1c7a4\n"
    "--- /dev/null\n"
    "+++ b/src/render/pipeline.rs\n"
    "@@ -0,0 +1,20 @@\n"
    "+use std::sync::Arc;\n"
    "+use crate::gpu::Device;\n"
    "+\n"
    "+/// Builds render pipelines from a shader module and a vertex layout.\n"
    "+pub struct PipelineBuilder {\n"
    "+    device: Arc<Device>,\n"
    "+    label: Option<String>,\n"
    "+    sample_count: u32,\n"
    "+}\n"
    "+\n"
    "+impl PipelineBuilder {\n"
    "+    pub fn new(device: Arc<Device>) -> Self {\n"
    "+        Self { device, label: None, sample_count: 1 }\n"
    "+    }\n"
    "+\n"
    "+    pub fn label(mut self, label: &str) -> Self {\n"
    "+        self.label = Some(label.to_owned());\n"
    "+        self\n"
    "+    }\n"
    "+}\n";

// A rename patch; sample_snapshot sets old_path explicitly on both the change entry and the stored
// diff.
constexpr const char* kDevicePatch =
    "diff --git a/src/gpu/adapter.rs b/src/gpu/device.rs\n"
    "similarity index 92%\n"
    "rename from src/gpu/adapter.rs\n"
    "rename to src/gpu/device.rs\n"
    "index 3b18e51..a9c2f04 100644\n"
    "--- a/src/gpu/adapter.rs\n"
    "+++ b/src/gpu/device.rs\n"
    "@@ -1,8 +1,8 @@\n"
    "-//! Adapter selection and queue setup.\n"
    "+//! Device creation and queue setup.\n"
    " \n"
    " use std::sync::Arc;\n"
    " \n"
    "-pub struct Adapter {\n"
    "+pub struct Device {\n"
    "     raw: wgpu::Device,\n"
    "     queue: Arc<wgpu::Queue>,\n"
    " }\n";

constexpr const char* kAppPatch =
    "diff --git a/src/app.rs b/src/app.rs\n"
    "index 9d04b7e..c31f5a8 100644\n"
    "--- a/src/app.rs\n"
    "+++ b/src/app.rs\n"
    "@@ -31,8 +31,10 @@ fn run(event_loop: EventLoop<()>, window: Window) {\n"
    "     let mut renderer = Renderer::new(&window);\n"
    "     let mut scene = Scene::new();\n"
    "-    let mut last = Instant::now();\n"
    "-    event_loop.run(move |event, _, flow| {\n"
    "-        *flow = ControlFlow::Poll;\n"
    "+    let mut clock = FrameClock::new();\n"
    "+    event_loop.run(move |event, _, control_flow| {\n"
    "+        *control_flow = ControlFlow::Poll;\n"
    "+        let dt = clock.tick();\n"
    "+        scene.update(dt);\n"
    "         match event {\n"
    "             Event::RedrawRequested(_) => renderer.render(&scene),\n"
    "             Event::WindowEvent { event: WindowEvent::Resized(size), .. } => {\n";

constexpr const char* kManifestPatch =
    "diff --git a/Cargo.toml b/Cargo.toml\n"
    "index 1a7e3f0..64b2d9c 100644\n"
    "--- a/Cargo.toml\n"
    "+++ b/Cargo.toml\n"
    "@@ -9,5 +9,6 @@ edition = \"2021\"\n"
    " [dependencies]\n"
    " bytemuck = { version = \"1.14\", features = [\"derive\"] }\n"
    "-wgpu = \"0.18\"\n"
    "+wgpu = \"0.19\"\n"
    "+pollster = \"0.3\"\n"
    " winit = \"0.29\"\n"
    " log = \"0.4\"\n";

constexpr const char* kBlitPatch =
    "diff --git a/src/legacy/blit.rs b/src/legacy/blit.rs\n"
    "deleted file mode 100644\n"
    "index 6d1e0b2..0000000\n"
    "--- a/src/legacy/blit.rs\n"
    "+++ /dev/null\n"
    "@@ -1,6 +0,0 @@\n"
    "-//! Software blitter kept for the old backend.\n"
    "-pub fn blit(dst: &mut [u32], src: &[u32], width: usize) {\n"
    "-    for (d, s) in dst.chunks_mut(width).zip(src.chunks(width)) {\n"
    "-        d.copy_from_slice(s);\n"
    "-    }\n"
    "-}\n";

constexpr const char* kRenderingDocPatch =
    "diff --git a/docs/rendering.md b/docs/rendering.md\n"
    "new file mode 100644\n"
    "index 0000000..b4e8f21\n"
    "--- /dev/null\n"
    "+++ b/docs/rendering.md\n"
    "@@ -0,0 +1,11 @@\n"
    "+# Rendering\n"
    "+\n"
    "+The renderer draws a frame in three passes:\n"
    "+\n"
    "+1. **Geometry** fills the G-buffer from the scene's meshes.\n"
    "+2. **Lighting** resolves every light against the G-buffer.\n"
    "+3. **Post** applies the blur and tone mapping.\n"
    "+\n"
    "+Pipelines are built once per material with `PipelineBuilder`\n"
    "+and cached together with their bind groups. See\n"
    "+`src/render/pipeline.rs`.\n";

constexpr const char* kBlurShaderPatch =
    "diff --git a/src/render/shaders/blur.wgsl b/src/render/shaders/blur.wgsl\n"
    "new file mode 100644\n"
    "index 0000000..0f93c6d\n"
    "--- /dev/null\n"
    "+++ b/src/render/shaders/blur.wgsl\n"
    "@@ -0,0 +1,9 @@\n"
    "+@group(0) @binding(0) var src: texture_2d<f32>;\n"
    "+@group(0) @binding(1) var dst: texture_storage_2d<rgba16float, write>;\n"
    "+\n"
    "+@compute @workgroup_size(8, 8)\n"
    "+fn main(@builtin(global_invocation_id) id: vec3<u32>) {\n"
    "+    let c = textureLoad(src, vec2<i32>(id.xy), 0);\n"
    "+    let blurred = c * 0.25;\n"
    "+    textureStore(dst, vec2<i32>(id.xy), blurred);\n"
    "+}\n";

// Builds a change row with line counts given by the caller; old_path keeps its default, so a
// rename sets it afterwards.
ChangeEntry change(const char* path, ChangeArea area, ChangeKind kind, uint32_t added,
                   uint32_t removed) {
  ChangeEntry e;
  e.path = path;
  e.area = area;
  e.kind = kind;
  e.added = added;
  e.removed = removed;
  return e;
}

// parents and refs are taken by value and moved in; the body defaults to empty for one-line
// commits, and the file list starts empty.
CommitInfo commit_row(const char* id, std::vector<std::string> parents, std::vector<RefLabel> refs,
                      const char* relative_date, int64_t time, const Person& author,
                      const char* summary, const char* body = "") {
  CommitInfo c;
  c.id = id;
  c.summary = summary;
  c.body = body;
  c.author_name = author.name;
  c.author_email = author.email;
  c.relative_date = relative_date;
  c.parents = std::move(parents);
  c.refs = std::move(refs);
  c.time = time;
  return c;
}

// ahead and behind are fixed counts given here, not computed from the history.
BranchInfo branch(const char* name, const char* target, std::optional<std::string> upstream,
                  uint32_t ahead, uint32_t behind, bool current, bool remote) {
  BranchInfo b;
  b.name = name;
  b.target = target;
  b.upstream = std::move(upstream);
  b.ahead = ahead;
  b.behind = behind;
  b.is_current = current;
  b.is_remote = remote;
  return b;
}

// The key pairs the path with the staged flag, so one path can hold a staged and an unstaged diff
// at once; insert_or_assign makes a repeated call replace the earlier diff instead of being
// ignored.
void add_diff(FileDiffMap& diffs, const char* path, bool staged, const char* patch) {
  diffs.insert_or_assign(FileDiffKey{path, staged}, file_diff_for_path(path, std::string(patch)));
}

// Shared by the release commit and its tag so the two messages read the same.
constexpr const char* kReleaseSummary = "Release 0.4.0";

// Rows come newest first by time, and every parent id names a row in the list. The first row is a
// merge: its first parent continues the main line, and its second is the feature branch tip.
std::vector<CommitInfo> sample_history() {
  const std::string merge_summary = std::string("Merge branch '") + kFeatureBranch + "'";
  std::vector<CommitInfo> rows;
  rows.push_back(commit_row("a1b2c3d", {"b2c3d4e", "9f8e7d6"},
                            {{"HEAD", RefKind::Head}, {"main", RefKind::LocalBranch}},
                            "2 hours ago", 1719750000, kAuthorA, merge_summary.c_str(),
                            "Brings in the compute blur pass and the first sketch of the\n"
                            "pipeline builder. The blur runs after lighting and before tone\n"
                            "mapping; it stays off until the settings screen can toggle it."));
  // Only the merge row lists a changed file; the other rows keep empty file lists.
  rows[0].files.push_back(
      change("src/render/pipeline.rs", ChangeArea::Staged, ChangeKind::Added, 58, 0));
  rows.push_back(commit_row("9f8e7d6", {"3a2b1c0"}, {{kFeatureBranch, RefKind::LocalBranch}},
                            "5 hours ago", 1719739000, kAuthorB, "Add compute blur pass",
                            "Two separable passes in one compute shader, 8x8 workgroups.\n"
                            "The radius is fixed at four texels for now."));
  rows.push_back(commit_row("b2c3d4e", {"7d6e5f4"}, {}, "yesterday", 1719660000, kAuthorA,
                            "Cache bind groups per material"));
  rows.push_back(commit_row("3a2b1c0", {"7d6e5f4"}, {{kFeatureRemote, RefKind::RemoteBranch}},
                            "yesterday", 1719655000, kAuthorB, "Sketch the pipeline builder"));
  rows.push_back(commit_row("7d6e5f4", {"5c4b3a2"},
                            {{"origin/main", RefKind::RemoteBranch}, {"v0.4.0", RefKind::Tag}},
                            "2 days ago", 1719570000, kAuthorA, kReleaseSummary,
                            "Bind group caching, resize fixes and the new scene graph."));
  rows.push_back(commit_row("5c4b3a2", {"2c3d4e5"}, {{"fix/scene-leak", RefKind::LocalBranch}},
                            "3 days ago", 1719480000, kAuthorC, "Fix scene memory leak on resize",
                            "Old swapchain images were kept alive by the scene's texture map.\n"
                            "They are now dropped when the surface is reconfigured."));
  rows.push_back(commit_row("2c3d4e5", {"8a9b0c1"}, {{"v0.3.2", RefKind::Tag}}, "4 days ago",
                            1719400000, kAuthorC, "Hotfix: text shaping advance"));
  // No parents: the root of the history.
  rows.push_back(commit_row("8a9b0c1", {}, {{"v0.3.0", RefKind::Tag}}, "1 week ago", 1719000000,
                            kAuthorA, "Initial renderer skeleton",
                            "First commit. Window, surface, clear color."));
  return rows;
}

}  // namespace

// Dates are fixed strings such as "2 hours ago", so dates_seconds pins the moment they are
// relative to.
LoadedSnapshot sample_snapshot() {
  LoadedSnapshot out;
  RepoSnapshot& s = out.snapshot;
  s.name = "renderer";
  s.head_label = "main";
  s.path = "/var/workspace/renderer";
  out.dates_seconds = SAMPLE_NOW_SECONDS;
  s.user_name = kAuthorA.name;
  s.user_email = kAuthorA.email;

  s.staged = {
      change("src/render/scene.rs", ChangeArea::Staged, ChangeKind::Modified, 24, 6),
      change("src/render/pipeline.rs", ChangeArea::Staged, ChangeKind::Added, 58, 0),
      change("src/gpu/device.rs", ChangeArea::Staged, ChangeKind::Renamed, 3, 3),
  };
  // Index 2 is the rename entry; the list above must keep that order.
  s.staged[2].old_path = "src/gpu/adapter.rs";
  s.unstaged = {
      change("src/app.rs", ChangeArea::Unstaged, ChangeKind::Modified, 11, 4),
      change(kManifest, ChangeArea::Unstaged, ChangeKind::Modified, 2, 1),
      change("src/legacy/blit.rs", ChangeArea::Unstaged, ChangeKind::Deleted, 0, 41),
  };
  s.untracked = {
      change("docs/rendering.md", ChangeArea::Untracked, ChangeKind::Untracked, 92, 0),
      change("src/render/shaders/blur.wgsl", ChangeArea::Untracked, ChangeKind::Untracked, 37, 0),
  };

  add_diff(out.diffs, "src/render/scene.rs", true, kScenePatch);
  add_diff(out.diffs, "src/render/pipeline.rs", true, kPipelinePatch);
  add_diff(out.diffs, "src/gpu/device.rs", true, kDevicePatch);
  // at() finds the diff add_diff has just stored; giving it the old path matches it to the renamed
  // change entry.
  out.diffs.at(FileDiffKey{"src/gpu/device.rs", true}).old_path = "src/gpu/adapter.rs";
  add_diff(out.diffs, "src/app.rs", false, kAppPatch);
  add_diff(out.diffs, kManifest, false, kManifestPatch);
  add_diff(out.diffs, "src/legacy/blit.rs", false, kBlitPatch);
  add_diff(out.diffs, "docs/rendering.md", false, kRenderingDocPatch);
  add_diff(out.diffs, "src/render/shaders/blur.wgsl", false, kBlurShaderPatch);

  // Set before graph_width, which is laid out over these rows.
  s.commits = sample_history();

  // The two counts are ahead and behind; main is the only branch marked current, and the
  // remote-tracking branches carry no upstream.
  s.branches = {
      branch("main", "a1b2c3d", "origin/main", 2, 0, true, false),
      branch(kFeatureBranch, "9f8e7d6", kFeatureRemote, 4, 1, false, false),
      branch("fix/scene-leak", "5c4b3a2", std::nullopt, 1, 0, false, false),
      branch("origin/main", "7d6e5f4", std::nullopt, 0, 0, false, true),
      branch(kFeatureRemote, "3a2b1c0", std::nullopt, 0, 0, false, true),
  };
  // The third field is the tag message; nullopt marks a tag with none.
  s.tags = {
      TagInfo{"v0.4.0", "7d6e5f4", std::string(kReleaseSummary)},
      TagInfo{"v0.3.2", "2c3d4e5", std::string("Hotfix: text shaping")},
      TagInfo{"v0.3.0", "8a9b0c1", std::nullopt},
  };
  // The last field numbers the stashes from 0.
  s.stashes = {
      StashInfo{"WIP on main: experiment with msaa", "main", 0},
      StashInfo{std::string("WIP on ") + kFeatureBranch + ": bind group cache", kFeatureBranch, 1},
  };
  s.remotes = {
      RemoteInfo{"origin", "git@git.example.com:renderer/renderer.git"},
      RemoteInfo{"upstream", "https://git.example.org/graphics/wgpu-samples.git"},
  };
  s.graph_width = layout_graph(s.commits).width;
  return out;
}

// Moves one entry to the other side: staged goes to unstaged, and unstaged or untracked goes to
// staged, always appended at the end. An untracked entry becomes Added when staged, and unstaging
// never returns anything to untracked, so such an entry stays Added among the unstaged. Example:
// on the sample, toggling Unstaged index 1 moves Cargo.toml to staged, which then holds four
// entries while unstaged holds two.
bool sample_toggle(RepoSnapshot& snapshot, ChangeArea area, std::size_t index) {
  std::vector<ChangeEntry>* from = nullptr;
  switch (area) {
    case ChangeArea::Staged:
      from = &snapshot.staged;
      break;
    case ChangeArea::Unstaged:
      from = &snapshot.unstaged;
      break;
    case ChangeArea::Untracked:
      from = &snapshot.untracked;
      break;
  }
  // from stays null only for an area value outside the three enumerators; an index past the end
  // changes nothing and reports false.
  if (from == nullptr || index >= from->size()) return false;
  // The entry is moved out before its slot is erased, so erase removes only an emptied element.
  ChangeEntry entry = std::move((*from)[index]);
  from->erase(from->begin() + static_cast<std::ptrdiff_t>(index));
  if (area == ChangeArea::Staged) {
    entry.area = ChangeArea::Unstaged;
    snapshot.unstaged.push_back(std::move(entry));
  } else {
    entry.area = ChangeArea::Staged;
    if (area == ChangeArea::Untracked) entry.kind = ChangeKind::Added;
    snapshot.staged.push_back(std::move(entry));
  }
  return true;
}

// Unstaged entries land before untracked ones, each group keeping its order.
void sample_stage_all(RepoSnapshot& snapshot) {
  sample_stage_section(snapshot, ChangeArea::Unstaged);
  sample_stage_section(snapshot, ChangeArea::Untracked);
}

// Entries are moved out, then the source list is cleared to drop the moved-from shells; any other
// area, Staged included, changes nothing.
void sample_stage_section(RepoSnapshot& snapshot, ChangeArea area) {
  if (area == ChangeArea::Unstaged) {
    for (ChangeEntry& e : snapshot.unstaged) {
      e.area = ChangeArea::Staged;
      snapshot.staged.push_back(std::move(e));
    }
    snapshot.unstaged.clear();
  } else if (area == ChangeArea::Untracked) {
    for (ChangeEntry& e : snapshot.untracked) {
      e.area = ChangeArea::Staged;
      e.kind = ChangeKind::Added;
      snapshot.staged.push_back(std::move(e));
    }
    snapshot.untracked.clear();
  }
}

// Every staged entry goes to unstaged, including ones that began untracked, which keep kind Added.
void sample_unstage_all(RepoSnapshot& snapshot) {
  for (ChangeEntry& e : snapshot.staged) {
    e.area = ChangeArea::Unstaged;
    snapshot.unstaged.push_back(std::move(e));
  }
  snapshot.staged.clear();
}

// Returns nothing and changes nothing when the message is blank or nothing is staged. Otherwise it
// prepends a commit holding all staged entries, moves HEAD and the current branch label onto it,
// and returns the new layout.
std::optional<GraphLayout> sample_commit(RepoSnapshot& snapshot, std::string_view message,
                                         int64_t now_seconds) {
  if (trim_whitespace(message).empty() || snapshot.staged.empty()) return std::nullopt;

  CommitInfo row;
  row.files = std::move(snapshot.staged);
  // A moved-from vector is only guaranteed valid, not empty, so it is cleared explicitly.
  snapshot.staged.clear();

  char id[32];
  // The id is derived from the history length. Example: with the eight sample rows, 8 * 503 + 2576
  // = 6600, written as hex padded to seven digits gives "00019c8". Each commit lengthens the
  // history, so successive ids made here differ.
  const unsigned long long number =
      static_cast<unsigned long long>(snapshot.commits.size()) * 503ULL + 2576ULL;
  std::snprintf(id, sizeof id, "%07llx", number);
  row.id = id;
  // The newest row, first in the list, becomes the only parent; an empty history gives a root
  // commit.
  if (!snapshot.commits.empty()) row.parents.push_back(snapshot.commits.front().id);

  // The summary is the first line. A trailing carriage return is cut only when a newline follows,
  // so "Fix it\r\nmore" gives summary "Fix it" and body "more", while a message with no newline is
  // kept whole and has no body.
  const std::size_t nl = message.find('\n');
  std::string_view summary = message.substr(0, nl);
  if (nl != std::string_view::npos && summary.ends_with('\r')) summary.remove_suffix(1);
  row.summary = std::string(summary);
  if (nl != std::string_view::npos) row.body = std::string(trim_whitespace(message.substr(nl + 1)));

  row.author_name = snapshot.user_name;
  row.author_email = snapshot.user_email;
  row.relative_date = "just now";
  row.time = now_seconds;
  // The new row takes HEAD and the current branch label; lane 0 puts it on the first lane.
  row.refs = {RefLabel{"HEAD", RefKind::Head}, RefLabel{snapshot.head_label, RefKind::LocalBranch}};
  row.lane = 0;

  // The same labels are removed from the previous tip so each appears once; its tags and remote
  // labels stay.
  if (!snapshot.commits.empty()) {
    auto& refs = snapshot.commits.front().refs;
    std::erase_if(refs, [&](const RefLabel& r) {
      return r.kind == RefKind::Head || r.label == snapshot.head_label;
    });
  }
  // Inserting at the front keeps the list newest first, which the parent choice above relies on
  // for the next commit.
  snapshot.commits.insert(snapshot.commits.begin(), std::move(row));
  // The graph is laid out again over the longer history; its width goes into the snapshot, and the
  // layout goes back to the caller.
  GraphLayout layout = layout_graph(snapshot.commits);
  snapshot.graph_width = layout.width;
  return layout;
}

}  // namespace gitclient
