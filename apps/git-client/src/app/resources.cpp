// The repository published as a tree of resources with their actions.
#include <functional>
#include <variant>

#include "app/git_client_app.h"
#include "app/resource_texts.h"
#include "app/theme_setting.h"
#include "draw/conflicts_view.h"
#include "draw/rebase_view.h"
#include "shell/dispatch.h"
#include "support/hex.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// Returns nothing when the operation cannot be serialized, and add() then leaves the action out.
// The class and marks come from the operation itself.
std::optional<shell::ActionSpec> operation_spec(std::string name, std::string label,
                                                const GitClientOperation& operation) {
  auto payload = try_to_json(operation);
  if (!payload) return std::nullopt;  // left out of its resource
  const OperationMarks marks = operation_marks(operation);
  shell::ActionSpec spec;
  spec.name = std::move(name);
  spec.label = std::move(label);
  spec.type_name = std::string(OPERATION_TYPE);
  spec.payload_json = std::move(*payload);
  spec.action_class = operation_class(operation);
  spec.first_mark = marks.first;
  spec.second_mark = marks.second;
  spec.is_destructive = marks.destructive;
  return spec;
}

// Unlike operation_spec this cannot fail, because to_json has no error path.
shell::ActionSpec setting_spec(std::string name, std::string label, const GitClientAction& action) {
  shell::ActionSpec spec;
  spec.name = std::move(name);
  spec.label = std::move(label);
  spec.type_name = std::string(ACTION_TYPE);
  spec.payload_json = to_json(action);
  // Settings change the view, never the repository.
  spec.action_class = shell::ActionClass::View;
  return spec;
}

// A change action with one text parameter ("value") that `make` turns into
// the operation; `serialize_failure` leads the error when it cannot be sent.
template <typename Op>
shell::ActionSpec parsed_text_spec(std::string name, std::string label,
                                   shell::ActionParameter parameter, std::string serialize_failure,
                                   std::function<Op(const std::string&)> make) {
  shell::ActionSpec spec;
  spec.name = std::move(name);
  spec.label = std::move(label);
  spec.type_name = std::string(OPERATION_TYPE);
  spec.action_class = shell::ActionClass::Change;
  // The real operation depends on the text given later, so the marks come from a
  // default-constructed Op.
  const OperationMarks marks = operation_marks(Op{});
  spec.first_mark = marks.first;
  spec.second_mark = marks.second;
  spec.is_destructive = marks.destructive;
  spec.parameter = std::move(parameter);
  // The payload is built at each call from the arguments' text, with "" when no text is given. A
  // serialization failure becomes an invalid-arguments ActionError led by serialize_failure.
  spec.build_payload =
      [make, serialize_failure](
          const shell::ActionArgs& args) -> std::variant<std::string, shell::ActionError> {
    auto payload = try_to_json(GitClientOperation(make(args.text().value_or(""))));
    if (!payload) {
      return shell::ActionError{std::string(shell::kInvalidArgumentsCode),
                                serialize_failure + payload.error().text()};
    }
    return shell::enforce_operation_type(
        shell::EncodedPayload{std::string(OPERATION_TYPE), std::move(*payload)}, OPERATION_TYPE);
  };
  // Built once with empty arguments so payload_json holds a default payload. If that build fails,
  // payload_json stays empty.
  auto initial = spec.build_payload(shell::ActionArgs{});
  if (auto* text = std::get_if<std::string>(&initial)) spec.payload_json = *text;
  return spec;
}

// The text split at its first line break, each part trimmed; the second is
// empty without a line break.
std::pair<std::string, std::string> two_lines(const std::string& text) {
  const std::size_t cut = text.find('\n');
  std::pair<std::string, std::string> out{std::string(trim_whitespace(text.substr(0, cut))), ""};
  if (cut != std::string::npos) out.second = std::string(trim_whitespace(text.substr(cut + 1)));
  return out;
}

// A change action with one text parameter under "value", taken as the
// operation's message, name or path.
template <typename Op>
shell::ActionSpec text_spec(std::string name, std::string label, std::string parameter_label,
                            std::string example, std::string description,
                            std::string serialize_failure) {
  return parsed_text_spec<Op>(std::move(name), std::move(label),
                              shell::ActionParameter{"value", std::move(parameter_label),
                                                     std::move(example), std::move(description)},
                              std::move(serialize_failure), [](const std::string& text) {
                                // Fills whichever of message, name and path the Op has, checked at
                                // compile time. An Op with none of them stays default.
                                Op operation;
                                if constexpr (requires { operation.message; })
                                  operation.message = text;
                                if constexpr (requires { operation.name; }) operation.name = text;
                                if constexpr (requires { operation.path; }) operation.path = text;
                                return operation;
                              });
}

// "create-tag": the text is the tag's name, or its name, a line break and the
// message of an annotated tag; the tag goes on `target` (HEAD when empty).
shell::ActionSpec create_tag_spec(ResourceTexts& w, const std::string& target) {
  return parsed_text_spec<op::CreateTag>(
      "create-tag", target.empty() ? w("git-resource-tag-head") : w("git-resource-tag-commit"),
      shell::ActionParameter{"value", w("git-resource-tag-name"), "v1.0",
                             w("git-resource-the-tag-name-a-line-break-and")},
      "tag operation could not be serialized: ", [target](const std::string& text) {
        // The name is the text before the first '\n' and the message is everything after it. A
        // trailing '\r' is removed from the name only. Example: "v1.0\r\nnotes" gives the name
        // "v1.0" and the message "notes".
        const std::size_t newline = text.find('\n');
        op::CreateTag operation{
            text.substr(0, newline), target,
            newline == std::string::npos ? std::string() : text.substr(newline + 1)};
        if (!operation.name.empty() && operation.name.back() == '\r') operation.name.pop_back();
        return operation;
      });
}

// Rebasing: "interactive-rebase" on a commit: the text is the todo list (git's
// format) for the commits above `base`.
shell::ActionSpec interactive_rebase_spec(ResourceTexts& w, const std::string& base) {
  return parsed_text_spec<op::InteractiveRebase>(
      "interactive-rebase", w("git-resource-interactive-rebase-onto-this-commit"),
      shell::ActionParameter{"value", w("git-resource-todo-list"),
                             "pick 1a2b3c4 first\nsquash 5d6e7f8 second",
                             w("git-resource-the-commits-above-this-one-one-per")},
      "rebase operation could not be serialized: ", [base](const std::string& text) {
        return op::InteractiveRebase{base, text};
      });
}

// Remote management: a change action whose one text parameter ("value")
// `make` turns into the operation.
template <typename Op>
shell::ActionSpec remote_text_spec(std::string name, std::string label,
                                   shell::ActionParameter parameter,
                                   std::function<Op(const std::string&)> make) {
  return parsed_text_spec<Op>(std::move(name), std::move(label), std::move(parameter),
                              "git remote operation could not be serialized: ", std::move(make));
}

// "add-remote": "NAME\nURL".
shell::ActionSpec add_remote_spec(ResourceTexts& w) {
  return remote_text_spec<op::AddRemote>(
      "add-remote", w("git-resource-add-remote"),
      shell::ActionParameter{"value", "NAME\nURL",
                             "upstream\nhttps://example.com/group/project.git",
                             w("git-resource-the-new-remote-name-then-on-a")},
      [](const std::string& text) {
        auto [name, url] = two_lines(text);
        return op::AddRemote{std::move(name), std::move(url)};
      });
}

// Skips the specs operation_spec could not serialize.
void add(shell::Resource& r, std::optional<shell::ActionSpec> spec) {
  if (spec) r.actions.push_back(std::move(*spec));
}

// The key of a change's label in its area ("{path} — staged").
const char* area_label_key(ChangeArea area) {
  // The default branch covers Untracked and any other value.
  switch (area) {
    case ChangeArea::Staged:
      return "git-resource-path-staged";
    case ChangeArea::Unstaged:
      return "git-resource-path-unstaged";
    default:
      return "git-resource-path-untracked";
  }
}

// The key of the action that aborts the operation in progress.
const char* abort_key(OperationKind kind) {
  // Any kind other than cherry-pick or revert gets the merge label. The caller uses this only when
  // abort_label is non-empty.
  switch (kind) {
    case OperationKind::CherryPick:
      return "git-resource-abort-cherry-pick";
    case OperationKind::Revert:
      return "git-resource-abort-revert";
    default:
      return "git-resource-abort-merge";
  }
}

const char* area_text(ChangeArea area) {
  switch (area) {
    case ChangeArea::Staged:
      return "staged";
    case ChangeArea::Unstaged:
      return "unstaged";
    default:
      return "untracked";
  }
}

// Staging lines: "stage-lines", "unstage-lines" and "discard-lines" of one
// change, the text naming the lines ("+3..5,-7").
template <typename Op>
shell::ActionSpec line_spec(ResourceTexts& w, std::string name, std::string label,
                            const std::string& path) {
  return parsed_text_spec<Op>(
      std::move(name), std::move(label),
      shell::ActionParameter{"value", w("git-resource-lines"), "+3..5,-7",
                             w("git-resource-lines-of-the-diff-separated-by-commas")},
      "git line operation could not be serialized: ", [path](const std::string& text) {
        // The line selection is trimmed; the path is captured by value for later calls.
        return Op{path, std::string(trim_whitespace(text))};
      });
}

shell::Resource collection(const char* id, std::string label) {
  // A collection starts with no actions and no children.
  return shell::Resource{"git_client.collection", id, std::move(label), {}, {}};
}

// "URL\nDESTINATION": the URL, then on a line of its own the destination
// (optional: a folder named after the repository).
shell::ActionSpec clone_spec(ResourceTexts& w) {
  return parsed_text_spec<op::CloneRepository>(
      "clone", w("git-resource-clone-repository"),
      shell::ActionParameter{"value", "URL\nDESTINATION",
                             "https://example.com/group/project.git\n/home/me/project",
                             w("git-resource-the-repository-url-https-or-ssh-then")},
      "git clone operation could not be serialized: ", [](const std::string& text) {
        // The destination may come out empty, leaving the choice of folder to the clone.
        auto [url, destination] = two_lines(text);
        return op::CloneRepository{std::move(url), std::move(destination)};
      });
}

// "FOLDER" or "FOLDER\nBRANCH" (the branch defaults to init.defaultBranch, else "main").
shell::ActionSpec init_spec(ResourceTexts& w) {
  return parsed_text_spec<op::InitRepository>(
      "init", w("git-resource-new-repository"),
      shell::ActionParameter{"value", "FOLDER\nBRANCH", "/home/me/new-project\nmain",
                             w("git-resource-the-new-repository-folder-then-on-a")},
      "git init operation could not be serialized: ", [](const std::string& text) {
        auto [path, branch] = two_lines(text);
        return op::InitRepository{std::move(path), std::move(branch)};
      });
}

// The repository actions every root carries: open, clone, new.
void add_repository_actions(shell::Resource& root, ResourceTexts& w) {
  root.actions.push_back(text_spec<op::OpenRepository>(
      "open", w("git-resource-open-repository"), w("git-resource-repository-folder"),
      "/home/me/project", "", "git open operation could not be serialized: "));
  root.actions.push_back(clone_spec(w));
  root.actions.push_back(init_spec(w));
}

// The recent repositories, each with "open" and "remove".
shell::Resource recent_collection(const AppState& state, ResourceTexts& w) {
  shell::Resource recent =
      collection("git_client.recent-repositories", w("git-resource-recent-repositories"));
  // The ids carry the path as hex digits, so any characters in the path cannot clash with the ':'
  // separator.
  for (const RecentRepository& e : state.recent) {
    shell::Resource r{
        "git_client.recent-repository",
        "git_client.recent-repository:" + hex_encode(e.path),
        e.present ? e.path : w.format("git-resource-folder-missing", {{"path", e.path}}),
        {},
        {}};
    // A missing folder offers only "remove", and its label says the folder is missing.
    if (e.present)
      add(r, operation_spec("open", w("git-resource-open-repository"), op::OpenRepository{e.path}));
    add(r, operation_spec("remove", w("git-resource-remove-from-recent-repositories"),
                          op::RemoveRecentRepository{e.path}));
    recent.children.push_back(std::move(r));
  }
  return recent;
}

// Finding things: the commits the history list is narrowed to (a search's
// matches or a file's history), each opening its commit (a file's history:
// the file's diff in that commit). Nothing while the list is not narrowed.
std::optional<shell::Resource> history_filter_resource(const AppState& state, ResourceTexts& w) {
  // Only a narrowing that has produced results gets a collection.
  if (!state.history_filter || !state.history_filter->found) return std::nullopt;
  const HistoryFilterView& filter = *state.history_filter;
  const bool file = filter.kind == HistoryFilterKind::File;
  shell::Resource found{"git_client.collection",
                        "git_client.history-filter",
                        file ? filter.title
                             : w.format("git-resource-commits-matching",
                                        {{"query", escape_invalid_utf8(filter.query)}}),
                        {},
                        {}};
  const FoundHistory& shown = *filter.found;
  for (std::size_t i = 0; i < shown.commits.size(); ++i) {
    const CommitInfo& c = shown.commits[i];
    shell::Resource r{
        "git_client.found-commit", "git_client.found-commit:" + c.id, c.summary, {}, {}};
    // For a file's history, paths runs parallel to commits, so each commit opens the file under
    // the name it had there. A commit with no matching path entry opens the whole commit.
    if (file && i < shown.paths.size()) {
      add(r, operation_spec("open", w("git-resource-open-file-diff"),
                            op::OpenCommitFile{c.id, shown.paths[i], 0}));
    } else {
      add(r, operation_spec("open", w("git-resource-open-commit"), op::OpenCommit{c.id}));
    }
    found.children.push_back(std::move(r));
  }
  return found;
}

}  // namespace

std::optional<shell::Resource> build_resources(const AppState& state,
                                               const shell::I18nManager& catalogue,
                                               const CommitFilesLookup& files_of) {
  ResourceTexts w(catalogue);
  // With no repository the tree is only a start node: the open, clone and new actions and the
  // recent list.
  if (state.no_repository) {
    shell::Resource start;
    start.kind = "git_client.start";
    start.id = "git_client.start";
    start.label = w("git-resource-no-repository-open");
    add_repository_actions(start, w);
    start.children.push_back(recent_collection(state, w));
    return start;
  }
  const RepoSnapshot& s = state.snapshot;
  const ViewSettings& v = state.view;

  shell::Resource root;
  root.kind = "git_client.repo";
  // The id comes from the path, or from the name when the path is empty, hex encoded.
  root.id = "git_client.repo:" + hex_encode(s.path.empty() ? s.name : s.path);
  root.label = trim_whitespace(s.name).empty() ? w("git-resource-repository") : s.name;

  // Each toggle offers the opposite of the current setting. Example: when split is on, the label
  // names the unified layout and the payload is "unified".
  root.actions.push_back(setting_spec(
      "diff-layout",
      v.split ? w("git-resource-diff-layout-unified") : w("git-resource-diff-layout-side-by-side"),
      act::SetDiffLayout{v.split ? "unified" : "split"}));
  root.actions.push_back(setting_spec("syntax-highlight",
                                      v.syntax_highlight
                                          ? w("git-resource-turn-off-syntax-highlighting")
                                          : w("git-resource-turn-on-syntax-highlighting"),
                                      act::SetSyntaxHighlight{!v.syntax_highlight}));
  root.actions.push_back(setting_spec(
      "show-whitespace",
      v.show_whitespace ? w("git-resource-hide-whitespace") : w("git-resource-show-whitespace"),
      act::SetShowWhitespace{!v.show_whitespace}));
  root.actions.push_back(setting_spec(
      "wrap-lines",
      v.wrap_lines ? w("git-resource-stop-wrapping-long-lines") : w("git-resource-wrap-long-lines"),
      act::SetWrapLines{!v.wrap_lines}));
  add(root, operation_spec("show-changes", w("git-resource-show-changes"), op::ShowChanges{}));
  add(root, operation_spec("show-history", w("git-resource-show-history"), op::ShowHistory{}));
  add(root, operation_spec("show-branches", w("git-resource-show-branches-and-remotes"),
                           op::ShowBranches{}));
  add(root, operation_spec("stage-all", w("git-resource-stage-all-changes"), op::StageAll{}));
  add(root, operation_spec("unstage-all", w("git-resource-unstage-all-changes"), op::UnstageAll{}));
  add(root, operation_spec("stage-tracked", w("git-resource-stage-changes-of-tracked-files"),
                           op::StageTracked{}));
  add(root, operation_spec("stage-untracked", w("git-resource-stage-untracked-files"),
                           op::StageUntracked{}));
  root.actions.push_back(text_spec<op::Commit>(
      "commit", w("git-resource-commit-staged-changes"), w("git-resource-commit-message"),
      "summary", w("git-resource-create-a-commit-from-the-currently-staged"),
      "git commit operation could not be serialized: "));
  // Amend and undo are offered only when there is a root and at least one commit, and the head
  // label is not the no-commits placeholder.
  if (state.root && !s.commits.empty() && s.head_label != "(no commits yet)") {
    root.actions.push_back(text_spec<op::AmendCommit>(
        "amend", w("git-resource-amend-last-commit"), w("git-resource-commit-message"),
        "better summary", w("git-resource-replace-the-last-commit-with-one-of"),
        "git amend operation could not be serialized: "));
    add(root, operation_spec("undo-commit", w("git-resource-undo-last-commit"), op::UndoCommit{}));
  }
  root.actions.push_back(text_spec<op::CreateBranch>(
      "create-branch", w("git-resource-create-branch"), w("git-resource-branch-name"),
      "feature/name", "", "git branch operation could not be serialized: "));
  root.actions.push_back(text_spec<op::SaveStash>(
      "save-stash", w("git-resource-stash-working-changes"), w("git-resource-stash-message"),
      "work in progress", "", "git stash operation could not be serialized: "));
  root.actions.push_back(text_spec<op::SaveStashUntracked>(
      "save-stash-untracked", w("git-resource-stash-working-changes-and-untracked-files"),
      w("git-resource-stash-message"), "work in progress", "",
      "git stash operation could not be serialized: "));
  root.actions.push_back(create_tag_spec(w, ""));
  // An abort is offered only for kinds that abort_label names.
  if (!abort_label(s.in_progress.kind).empty()) {
    add(root, operation_spec("abort-merge", w(abort_key(s.in_progress.kind)), op::AbortMerge{}));
  }
  // Rebasing: the rebase in progress continued, its commit skipped, aborted.
  if (s.in_progress.kind == OperationKind::Rebase) {
    // Continue, skip and abort are offered only while a rebase is in progress.
    add(root,
        operation_spec("continue-rebase", w("git-resource-continue-rebase"), op::ContinueRebase{}));
    add(root, operation_spec("skip-commit", w("git-resource-skip-commit"), op::SkipRebaseCommit{}));
    add(root, operation_spec("abort-rebase", w("git-resource-abort-rebase"), op::AbortRebase{}));
  }
  add_repository_actions(root, w);
  add(root, operation_spec("refresh", w("git-resource-refresh"), op::Refresh{}));
  // Remote management and fetch options.
  root.actions.push_back(add_remote_spec(w));
  // The fetch-all actions need at least one remote. An empty remote name means all of them.
  if (!s.remotes.empty()) {
    add(root, operation_spec("fetch-all", w("git-resource-fetch-all-remotes"),
                             op::FetchRemotes{"", false}));
    add(root, operation_spec("fetch-all-prune", w("git-resource-fetch-all-remotes-and-prune"),
                             op::FetchRemotes{"", true}));
  }

  shell::Resource changes = collection("git_client.changes", w("git-resource-changes"));
  // Conflicts come first in the changes collection, each offering ours, theirs and resolved.
  for (const ConflictEntry& e : s.conflicts) {
    shell::Resource r;
    r.kind = "git_client.conflict";
    r.id = "git_client.conflict:" + hex_encode(e.path);
    r.label = w.format("git-resource-path-conflict",
                       {{"path", e.path}, {"kind", conflict_kind_text(e.kind, state.ui_texts)}});
    add(r, operation_spec("take-ours", w("git-resource-take-ours"), op::TakeOurs{e.path}));
    add(r, operation_spec("take-theirs", w("git-resource-take-theirs"), op::TakeTheirs{e.path}));
    add(r,
        operation_spec("mark-resolved", w("git-resource-mark-resolved"), op::MarkResolved{e.path}));
    changes.children.push_back(std::move(r));
  }
  for (const auto* list : {&s.staged, &s.unstaged, &s.untracked}) {
    // The area is found by comparing the list's address against the snapshot's three lists.
    const ChangeArea area = list == &s.staged     ? ChangeArea::Staged
                            : list == &s.unstaged ? ChangeArea::Unstaged
                                                  : ChangeArea::Untracked;
    for (const ChangeEntry& e : *list) {
      shell::Resource r;
      r.kind = "git_client.diff";
      // The id includes the area, so a path with both staged and unstaged changes gives two
      // distinct resources.
      r.id = std::string("git_client.diff:") + area_text(area) + ":" + hex_encode(e.path);
      r.label = w.format(area_label_key(area), {{"path", escape_invalid_utf8(e.path)}});
      add(r, operation_spec("open", w("git-resource-open-diff"),
                            op::OpenChange{area_text(area), e.path}));
      // Staged changes can only be unstaged. Unstaged and untracked changes can be staged or
      // discarded.
      if (area == ChangeArea::Staged) {
        add(r, operation_spec("unstage", w("git-resource-unstage-file"), op::UnstageFile{e.path}));
      } else {
        add(r, operation_spec("stage", w("git-resource-stage-file"), op::StageFile{e.path}));
        add(r, operation_spec("discard", w("git-resource-discard-file-changes"),
                              op::DiscardFile{e.path}));
      }
      // Staging lines.
      if (area == ChangeArea::Staged) {
        r.actions.push_back(line_spec<op::UnstageLines>(w, "unstage-lines",
                                                        w("git-resource-unstage-lines"), e.path));
      } else {
        r.actions.push_back(
            line_spec<op::StageLines>(w, "stage-lines", w("git-resource-stage-lines"), e.path));
        // Lines can be discarded only from unstaged changes, not from untracked files.
        if (area == ChangeArea::Unstaged) {
          r.actions.push_back(line_spec<op::DiscardLines>(w, "discard-lines",
                                                          w("git-resource-discard-lines"), e.path));
        }
      }
      // Finding things: who last changed each line, as HEAD has the file.
      if (state.root && e.submodule.empty() && e.kind != ChangeKind::Added &&
          e.kind != ChangeKind::Untracked) {
        add(r, operation_spec("blame", w("git-resource-blame"),
                              op::BlameFile{e.old_path.value_or(e.path), ""}));
        // Finding things: the commits that changed the file, renames followed.
        add(r, operation_spec("file-history", w("git-resource-history-of-this-file"),
                              op::FileHistory{e.old_path.value_or(e.path), ""}));
      }
      changes.children.push_back(std::move(r));
    }
  }

  shell::Resource history = collection("git_client.history", w("git-resource-history"));
  for (const CommitInfo& c : s.commits) {
    shell::Resource r{"git_client.commit", "git_client.commit:" + c.id, c.summary, {}, {}};
    add(r, operation_spec("open", w("git-resource-open-commit"), op::OpenCommit{c.id}));
    r.actions.push_back(create_tag_spec(w, c.id));
    r.actions.push_back(interactive_rebase_spec(w, c.id));  // Rebasing
    // Bringing work together: taking, undoing and resetting to this commit.
    if (state.root) {
      add(r, operation_spec("cherry-pick", w("git-resource-cherry-pick-onto-the-current-branch"),
                            op::CherryPick{c.id, false}));
      add(r, operation_spec("cherry-pick-with-note",
                            w("git-resource-cherry-pick-with-a-note-naming-the"),
                            op::CherryPick{c.id, true}));
      add(r, operation_spec("revert", w("git-resource-revert-commit"), op::RevertCommit{c.id}));
      add(r,
          operation_spec("reset-soft", w("git-resource-reset-branch-here-keeping-index-and-files"),
                         op::ResetBranch{c.id, "soft"}));
      add(r,
          operation_spec("reset-mixed", w("git-resource-reset-branch-and-index-here-keeping-files"),
                         op::ResetBranch{c.id, "mixed"}));
      add(r, operation_spec("reset-hard", w("git-resource-reset-branch-index-and-files-here"),
                            op::ResetBranch{c.id, "hard"}));
    }
    // The whole history: every repository's commits carry their files.
    const std::vector<ChangeEntry>* files = files_of ? files_of(c) : &c.files;
    for (const ChangeEntry& f : files != nullptr ? *files : c.files) {
      shell::Resource file{"git_client.commit-file",
                           "git_client.commit-file:" + c.id + ":" + hex_encode(f.path),
                           escape_invalid_utf8(f.path),
                           {},
                           {}};
      // Opening, history and blame of a commit's files need an open repository root.
      if (state.root)
        add(file, operation_spec("open", w("git-resource-open-file-diff"),
                                 op::OpenCommitFile{c.id, f.path, 0}));
      // Finding things: the file's history from this commit, and its blame
      // as of this commit (a file the commit deleted has none).
      if (state.root && f.submodule.empty()) {
        add(file, operation_spec("file-history", w("git-resource-history-of-this-file"),
                                 op::FileHistory{f.path, c.id}));
        // A file the commit deleted has no content at that commit to blame.
        if (f.kind != ChangeKind::Deleted)
          add(file, operation_spec("blame", w("git-resource-blame"), op::BlameFile{f.path, c.id}));
      }
      r.children.push_back(std::move(file));
    }
    history.children.push_back(std::move(r));
  }

  shell::Resource branches = collection("git_client.branches", w("git-resource-branches"));
  for (const BranchInfo& b : s.branches) {
    shell::Resource r{
        "git_client.branch", "git_client.branch:" + hex_encode(b.name), b.name, {}, {}};
    // The current branch offers no actions at all.
    if (!b.is_current) {
      add(r, operation_spec("checkout", w("git-resource-check-out-branch"),
                            op::CheckoutBranch{b.name}));
      // Delete and force delete are offered for local branches only. Checkout, merge and
      // rebase-onto are offered for remote ones too.
      if (!b.is_remote) {
        add(r, operation_spec("delete", w("git-resource-delete-branch"), op::DeleteBranch{b.name}));
        add(r, operation_spec("force-delete", w("git-resource-delete-branch-even-if-not-merged"),
                              op::ForceDeleteBranch{b.name}));
      }
      // Bringing work together.
      if (state.root) {
        add(r, operation_spec("merge", w("git-resource-merge-into-the-current-branch"),
                              op::MergeBranch{b.name}));
      }
      // Rebasing
      add(r, operation_spec("rebase-onto", w("git-resource-rebase-onto"), op::RebaseOnto{b.name}));
    }
    branches.children.push_back(std::move(r));
  }

  shell::Resource tags = collection("git_client.tags", w("git-resource-tags"));
  for (const TagInfo& t : s.tags) {
    shell::Resource r{"git_client.tag", "git_client.tag:" + hex_encode(t.name), t.name, {}, {}};
    add(r, operation_spec("delete", w("git-resource-delete-tag"), op::DeleteTag{t.name}));
    tags.children.push_back(std::move(r));
  }

  shell::Resource stashes = collection("git_client.stashes", w("git-resource-stashes"));
  for (const StashInfo& st : s.stashes) {
    // Stash ids use the stash index, so the ids of later stashes shift when one is dropped or
    // popped.
    shell::Resource r{
        "git_client.stash", "git_client.stash:" + std::to_string(st.index), st.message, {}, {}};
    add(r, operation_spec("apply", w("git-resource-apply-stash"), op::ApplyStash{st.index}));
    add(r, operation_spec("pop", w("git-resource-apply-and-drop-stash"), op::PopStash{st.index}));
    add(r, operation_spec("drop", w("git-resource-drop-stash"), op::DropStash{st.index}));
    add(r, operation_spec("open", w("git-resource-show-stash-changes"), op::OpenStash{st.index}));
    stashes.children.push_back(std::move(r));
  }

  shell::Resource remotes = collection("git_client.remotes", w("git-resource-remotes"));
  for (const RemoteInfo& rm : s.remotes) {
    shell::Resource r{
        "git_client.remote", "git_client.remote:" + hex_encode(rm.name), rm.name, {}, {}};
    add(r, operation_spec("fetch", w("git-resource-fetch-remote"), op::Fetch{rm.name}));
    add(r, operation_spec("pull", w("git-resource-pull-from-remote"), op::Pull{rm.name}));
    add(r, operation_spec("push", w("git-resource-push-to-remote"), op::Push{rm.name}));
    // Bringing work together: a pull that merges or rebases diverged branches.
    add(r, operation_spec("pull-merge", w("git-resource-pull-merging-if-the-branch-has-diverged"),
                          op::PullMerge{rm.name}));
    add(r, operation_spec("pull-rebase", w("git-resource-pull-rebasing-if-the-branch-has-diverged"),
                          op::PullRebase{rm.name}));
    // Remote management and push/fetch options.
    add(r, operation_spec("remove", w("git-resource-remove-remote"), op::RemoveRemote{rm.name}));
    // Copied so the rename and set-url lambdas hold their own remote name after this loop
    // iteration ends.
    const std::string name = rm.name;
    r.actions.push_back(remote_text_spec<op::RenameRemote>(
        "rename", w("git-resource-rename-remote"),
        shell::ActionParameter{"value", w("git-resource-new-name"), "upstream",
                               w("git-resource-the-remote-new-name")},
        [name](const std::string& text) {
          return op::RenameRemote{name, std::string(trim_whitespace(text))};
        }));
    r.actions.push_back(remote_text_spec<op::SetRemoteUrl>(
        "set-url", w("git-resource-change-remote-url"),
        shell::ActionParameter{"value", "URL", "https://example.com/group/project.git",
                               w("git-resource-the-remote-new-url")},
        [name](const std::string& text) {
          return op::SetRemoteUrl{name, std::string(trim_whitespace(text))};
        }));
    add(r, operation_spec("fetch-prune", w("git-resource-fetch-remote-and-prune"),
                          op::FetchRemotes{rm.name, true}));
    add(r, operation_spec("push-set-upstream", w("git-resource-push-branch-and-set-upstream"),
                          op::PushSetUpstream{rm.name}));
    add(r, operation_spec("push-tags", w("git-resource-push-tags"), op::PushTags{rm.name}));
    add(r, operation_spec("force-push", w("git-resource-force-push-with-lease"),
                          op::ForcePush{rm.name}));
    remotes.children.push_back(std::move(r));
  }

  // The collections come in a fixed order. The history filter, when there is one, is appended
  // after the recent list.
  root.children = {
      std::move(changes), std::move(history), std::move(branches),        std::move(tags),
      std::move(stashes), std::move(remotes), recent_collection(state, w)};
  // Finding things: "search-history", and what the list is narrowed to.
  if (state.root) {
    shell::ActionSpec search = parsed_text_spec<op::SearchHistory>(
        "search-history", w("git-resource-search-the-history"),
        shell::ActionParameter{"value", w("git-resource-query"), "fix parser",
                               w("git-resource-text-in-the-commit-message-the-author")},
        "history search could not be serialized: ", [](const std::string& text) {
          return op::SearchHistory{text};
        });
    // parsed_text_spec made this a change action with the marks of SearchHistory. Here it becomes
    // a view action with every mark cleared.
    search.action_class = shell::ActionClass::View;
    search.first_mark = search.second_mark = search.is_destructive = false;
    root.actions.push_back(std::move(search));
    if (auto found = history_filter_resource(state, w)) root.children.push_back(std::move(*found));
  }
  // The colour theme: one action per choice.
  const std::pair<ThemeChoice, const char*> themes[] = {
      {ThemeChoice::System, "git-resource-use-system-theme"},
      {ThemeChoice::Light, "git-resource-use-light-theme"},
      {ThemeChoice::Dark, "git-resource-use-dark-theme"},
      {ThemeChoice::HighContrast, "git-resource-use-high-contrast-theme"}};
  // Each theme action is named "theme-" plus the choice's name, with that same name as its
  // payload.
  for (const auto& [choice, key] : themes) {
    const std::string name(theme_choice_name(choice));
    root.actions.push_back(setting_spec("theme-" + name, w(key), act::SetTheme{name}));
  }
  return root;
}

// Called on a const object but may finish loading first through const_cast. With a root, each
// commit's files come from known_commit_files; without one, build_resources is called without a
// lookup.
std::optional<shell::Resource> GitClientApp::resources() const {
  // Opening large repositories: the answer is complete, so it waits for the
  // repository being read (the application itself is never const).
  if (state_.loading) const_cast<GitClientApp*>(this)->finish_loading();
  // The whole history: a real repository's commits carry their files.
  // The tree's labels are in the user's language.
  return state_.root
             ? build_resources(state_, catalogue_,
                               [this](const CommitInfo& c) { return known_commit_files(c.id); })
             : build_resources(state_, catalogue_);
}

}  // namespace gitclient
