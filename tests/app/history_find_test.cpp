// Finding things through the whole program: the history's search box and
// "search-history", a file's history ("History of this file",
// "file-history") and blame of a commit's file, through dispatch (as
// --invoke sends it), the resource tree and the window, cross-checked with
// git log and git blame.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app_fixture.h"
#include "support/hex.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using Kind = shell::DispatchOutcome::Kind;
using testing::WindowDriver;
using testing_support::TestRepo;

// Splits text on newlines and drops empty lines, so git's trailing newline adds no entry.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Drops order and duplicates, for comparisons where only membership matters.
std::set<std::string> set_of(const std::vector<std::string>& v) {
  return {v.begin(), v.end()};
}

// Searches the resource tree depth-first, parent before children, and returns the first node with
// the id, or nullptr when there is none.
const shell::Resource* find(const shell::Resource& r, const std::string& id) {
  if (r.id == id) return &r;
  for (const auto& c : r.children) {
    if (const auto* f = find(c, id)) return f;
  }
  return nullptr;
}

bool has_action(const shell::Resource& r, const std::string& name) {
  return std::any_of(r.actions.begin(), r.actions.end(),
                     [&](const auto& a) { return a.name == name; });
}

// Empty when no filter is set or it has no found result yet; otherwise the found commit ids in the
// filter's own order.
std::vector<std::string> found_ids(const GitClientApp& app) {
  std::vector<std::string> out;
  const auto& filter = app.state().history_filter;
  if (!filter || !filter->found) return out;
  for (const CommitInfo& c : filter->found->commits) out.push_back(c.id);
  return out;
}

// Two authors, a side branch, a rename; the renamed file then changed in
// the working tree.
void history_with_rename(TestRepo& repo) {
  // A second author's empty commit with "LEXER" in capitals tests case-insensitive matching on
  // message, name and email.
  repo.commit_files({{"parser.c", "one\n"}}, "Add the parser");
  repo.git({"-c", "user.name=Grace Hopper", "-c", "user.email=grace@navy.example", "commit", "-q",
            "--allow-empty", "-m", "Plan the LEXER\n\nNotes on the parser's tokens."});
  // The side branch's commit is reachable only through --branches, not from HEAD.
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_files({{"notes.txt", "n\n"}}, "Side notes");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"parser.c", "one\ntwo\n"}}, "Grow the parser");
  // After the rename main is Add, Plan, Grow, Rename, Fix, so main~2 is "Grow the parser", the
  // last commit with parser.c.
  repo.git({"mv", "parser.c", "lexer.c"});
  repo.git({"commit", "-q", "-m", "Rename the parser"});
  repo.commit_files({{"lexer.c", "one\ntwo\nthree\n"}}, "Fix the lexer");
  // Left uncommitted, so lexer.c appears as an unstaged change.
  repo.write("lexer.c", "one\ntwo\nthree\nfour\n");
}

TEST(HistoryFind, SearchHistoryAndFileHistoryAgreeWithGitThroughDispatchAndResources) {
  TestRepo repo;
  history_with_rename(repo);
  auto app = testing::app_for_repo(repo);
  ASSERT_NE(app, nullptr);
  // Appended to every git log call so git searches from the same tips as the app, the side branch
  // included.
  const std::vector<std::string> tips = {"--branches", "--remotes", "HEAD"};
  const auto git_log = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"log", "--format=%H"});
    args.insert(args.end(), tips.begin(), tips.end());
    return set_of(lines_of(repo.git(args)));
  };
  const std::string grown = lines_of(repo.git({"rev-parse", "main~2"}))[0];
  struct Case {
    std::string query;
    std::set<std::string> expected;
  };
  const std::set<std::string> by_message = git_log({"-i", "-F", "--grep=lexer"});
  const std::set<std::string> by_author = git_log({"-i", "-F", "--author=hopper"});
  const std::set<std::string> by_email = git_log({"-i", "-F", "--author=navy.example"});
  // "lexer" matches "Plan the LEXER" and "Fix the lexer"; "Rename the parser" does not contain it.
  ASSERT_EQ(by_message.size(), 2u);
  ASSERT_EQ(by_author.size(), 1u);
  // " Hopper " must match despite its spaces and capital; the eight-character prefix of the Grow
  // commit's id must find only that commit; "no such words" finds nothing.
  const std::vector<Case> cases = {
      {"lexer", by_message},         {" Hopper ", by_author}, {"navy.example", by_email},
      {grown.substr(0, 8), {grown}}, {"no such words", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    nlohmann::ordered_json payload;
    payload["SearchHistory"]["query"] = c.query;
    // testing::view sends the JSON payload through dispatch, the same form --invoke uses.
    auto shown = testing::view(*app, payload.dump());
    ASSERT_EQ(shown.kind, Kind::Ok) << shown.error.message;
    EXPECT_EQ(app->state().screen, Screen::History);
    EXPECT_EQ(set_of(found_ids(*app)), c.expected);
    // The resource tree lists the same commits, each opening its commit.
    const auto tree = app->resources();
    ASSERT_TRUE(tree);
    EXPECT_TRUE(has_action(*tree, "search-history"));
    const shell::Resource* listed = find(*tree, "git_client.history-filter");
    ASSERT_NE(listed, nullptr);
    std::set<std::string> ids;
    for (const shell::Resource& r : listed->children) {
      // Each child's id is the found-commit prefix followed by the commit id, so removing the
      // prefix leaves the id to compare.
      ids.insert(r.id.substr(std::string("git_client.found-commit:").size()));
      EXPECT_TRUE(has_action(r, "open"));
    }
    EXPECT_EQ(ids, c.expected);
  }
  // An empty query shows the whole history again.
  ASSERT_EQ(testing::view(*app, R"({"SearchHistory":{"query":"  "}})").kind, Kind::Ok);
  EXPECT_FALSE(app->state().history_filter);

  // The changed file and a commit's file offer their history and blame.
  const auto tree = app->resources();
  ASSERT_TRUE(tree);
  // Diff resources carry the path hex-encoded after the section name; lexer.c is the working-tree
  // change made above.
  const shell::Resource* change = find(*tree, "git_client.diff:unstaged:" + hex_encode("lexer.c"));
  ASSERT_NE(change, nullptr);
  EXPECT_TRUE(has_action(*change, "file-history"));
  const std::string head = lines_of(repo.git({"rev-parse", "HEAD"}))[0];
  const shell::Resource* commit_file =
      find(*tree, "git_client.commit-file:" + head + ":" + hex_encode("lexer.c"));
  ASSERT_NE(commit_file, nullptr);
  EXPECT_TRUE(has_action(*commit_file, "file-history"));
  EXPECT_TRUE(has_action(*commit_file, "blame"));

  // The file's history follows the rename as git log --follow does, from
  // HEAD and from an older commit (under the file's old name).
  struct FileCase {
    std::string path;
    std::string revision;
  };
  // An empty revision means HEAD; from the Grow commit the file still has its old name parser.c.
  for (const FileCase& f : {FileCase{"lexer.c", ""}, FileCase{"parser.c", grown}}) {
    SCOPED_TRACE(f.path);
    nlohmann::ordered_json payload;
    payload["FileHistory"]["path"] = f.path;
    payload["FileHistory"]["revision"] = f.revision;
    auto shown = testing::view(*app, payload.dump());
    ASSERT_EQ(shown.kind, Kind::Ok) << shown.error.message;
    const auto expected =
        lines_of(repo.git({"log", "--follow", "--format=%H",
                           f.revision.empty() ? "HEAD" : f.revision, "--", f.path}));
    // Compared as vectors, so the order must match git's newest-first order too.
    EXPECT_EQ(found_ids(*app), expected);
    // The newest is selected with the file's diff, read-only.
    const auto& contents = app->state().commit_contents;
    ASSERT_TRUE(contents.files && contents.selected_file);
    EXPECT_EQ(contents.commit_id, expected.front());
    EXPECT_EQ((*contents.files)[*contents.selected_file].path, f.path);
  }
  // Its rows name the file as each commit has it.
  const auto& paths = app->state().history_filter->found->paths;
  // Left by the last case, parser.c from the Grow commit: Grow and Add both name parser.c, while
  // the empty Plan commit touches no file and is not listed.
  EXPECT_EQ(paths, (std::vector<std::string>{"parser.c", "parser.c"}));
  ASSERT_EQ(testing::view(*app, R"({"FileHistory":{"path":"lexer.c","revision":""}})").kind,
            Kind::Ok);
  // From HEAD the list is Fix and Rename under lexer.c, then Grow and Add under parser.c.
  EXPECT_EQ(app->state().history_filter->found->paths,
            (std::vector<std::string>{"lexer.c", "lexer.c", "parser.c", "parser.c"}));

  // Blame of a commit's file is git blame's at that commit.
  nlohmann::ordered_json blame;
  blame["BlameFile"]["path"] = "parser.c";
  blame["BlameFile"]["revision"] = grown;
  ASSERT_EQ(testing::view(*app, blame.dump()).kind, Kind::Ok);
  ASSERT_TRUE(app->state().blame_view && app->state().blame_view->blame);
  // Each porcelain group header begins "<commit> <original line> <final line>", so every app group
  // must appear as such a header.
  const std::string porcelain = repo.git({"blame", "--porcelain", grown, "--", "parser.c"});
  for (const BlameGroup& g : app->state().blame_view->blame->groups) {
    EXPECT_NE(porcelain.find(g.commit_id + " " + std::to_string(g.orig_start) + " " +
                             std::to_string(g.final_start)),
              std::string::npos);
  }

  // An empty path and a revision that does not resolve are both refused.
  for (const char* bad : {R"({"FileHistory":{"path":"","revision":""}})",
                          R"({"FileHistory":{"path":"lexer.c","revision":"no-such"}})"}) {
    EXPECT_EQ(testing::view(*app, bad).kind, Kind::Failed) << bad;
  }
}

// Frames until the worker's answer is shown (it runs in real time; at most 20 s).
void finish_finding(WindowDriver& w, GitClientApp& app) {
  // Each iteration waits 10 ms, 2000 at most; the loop ends once the filter is gone or has stopped
  // loading, and two more frames follow.
  w.frame();
  for (int i = 0; i < 2000 && app.state().history_filter && app.state().history_filter->loading;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w.frame();
  }
  w.frame();
  w.frame();
}

// Ctrl, plus Shift when asked, as the shortcuts Ctrl+F and Ctrl+Shift+H need.
shell::Modifiers ctrl(bool shift = false) {
  shell::Modifiers m;
  m.ctrl = true;
  m.shift = shift;
  return m;
}

// A KeyPress carrying text and modifiers, the form a shortcut takes.
void press(WindowDriver& w, const char* text, shell::Modifiers modifiers) {
  shell::Event e;
  e.kind = shell::EventKind::KeyPress;
  e.text = text;
  e.modifiers = modifiers;
  w.send(e);
}

TEST(HistoryFind, TheSearchBoxFiltersAsTheUserTypesAndEscapeClearsIt) {
  TestRepo repo;
  history_with_rename(repo);
  auto app = testing::app_for_repo(repo);
  ASSERT_NE(app, nullptr);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click(std::string_view("git.screen.history"));
  w.frame();
  const shell::AccessNode* box = w.control("git.history.search");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->name, "Search commits by message, author or id");
  EXPECT_EQ(box->description, "Ctrl+F");
  // Ctrl+F moves focus into the search box, so the letters typed next go into it.
  press(w, "f", ctrl());
  EXPECT_EQ(app->state().focus, Focus::HistorySearch);
  // Each keystroke searches again; the last text's answer is shown.
  for (const char* c : {"l", "e", "x"}) w.type(c);
  finish_finding(w, *app);
  const auto expected = set_of(
      lines_of(repo.git({"log", "--format=%H", "-i", "-F", "--grep=lex", "--branches", "HEAD"})));
  EXPECT_EQ(set_of(found_ids(*app)), expected);
  for (const std::string& id : expected) EXPECT_NE(w.control("git.found:" + id), nullptr) << id;
  // The Grow commit does not match, so its ordinary history row is not drawn.
  EXPECT_EQ(w.control("git.commit:" + lines_of(repo.git({"rev-parse", "main~2"}))[0]), nullptr)
      << "rows that do not match are not shown";
  // The commit selected before (HEAD, a match) stays selected in the
  // narrowed list; Down from the box moves to the next match.
  const std::vector<std::string> shown = found_ids(*app);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown.front(), lines_of(repo.git({"rev-parse", "HEAD"}))[0]);
  // HEAD was selected before typing and matches, so it stays selected as the first found row.
  EXPECT_EQ(app->state().history_filter->selected, std::optional<std::size_t>(0));
  // With focus still in the box, the arrow keys move the selection through the found commits.
  w.key(shell::Key::ArrowDown);
  w.frame();
  ASSERT_NE(app->state().selected_commit_info(), nullptr);
  EXPECT_EQ(app->state().selected_commit_info()->id, shown[1]);
  w.key(shell::Key::ArrowUp);
  w.frame();
  EXPECT_EQ(app->state().selected_commit_info()->id, shown[0]);
  const std::string last = found_ids(*app).back();
  w.click(std::string_view("git.found:" + last));
  w.frame();
  EXPECT_EQ(app->state().selected_commit_info()->id, last);
  // Nothing matches: the list says so.
  press(w, "f", ctrl());
  w.type("zzzz-nothing");
  finish_finding(w, *app);
  ASSERT_NE(w.control("git.history.search.status"), nullptr);
  EXPECT_EQ(w.control("git.history.search.status")->name, "No commits match");
  // Escape clears the box and shows the whole history, the selection kept.
  w.key(shell::Key::Escape);
  w.frame();
  EXPECT_FALSE(app->state().history_filter);
  EXPECT_EQ(app->state().history_search_input.text(), "");
  EXPECT_NE(w.control("git.commit:" + last), nullptr);
  EXPECT_EQ(app->state().selected_commit_info()->id, last);
}

TEST(HistoryFind, HistoryOfThisFileFromAChangeAndBlameOfACommitsFile) {
  TestRepo repo;
  history_with_rename(repo);
  auto app = testing::app_for_repo(repo);
  ASSERT_NE(app, nullptr);
  WindowDriver w(*app, 1280, 800);
  w.frame();
  // Opens the unstaged lexer.c diff, where the file-history button appears.
  w.click(std::string_view("git.change.open:Unstaged:lexer.c"));
  w.frame();
  // No revision is given, so the expected list runs from HEAD and follows the rename back.
  const std::vector<std::string> expected =
      lines_of(repo.git({"log", "--follow", "--format=%H", "--", "lexer.c"}));
  // The shortcut and the button are each tried, and each way of closing returns to the Changes
  // screen.
  for (const bool by_key : {true, false}) {
    SCOPED_TRACE(by_key ? "Ctrl+Shift+H" : "button");
    const shell::AccessNode* button = w.control("git.diff.file-history");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->description, "Ctrl+Shift+H");
    if (by_key) {
      press(w, "H", ctrl(true));
    } else {
      w.click(std::string_view("git.diff.file-history"));
    }
    finish_finding(w, *app);
    EXPECT_EQ(app->state().screen, Screen::History);
    ASSERT_NE(w.control("git.file-history"), nullptr);
    EXPECT_EQ(w.control("git.file-history")->name, "History of lexer.c");
    EXPECT_EQ(found_ids(*app), expected);
    if (by_key) {
      w.key(shell::Key::Escape);
    } else {
      w.click(std::string_view("git.file-history.close"));
    }
    w.frame();
    EXPECT_FALSE(app->state().history_filter);
    EXPECT_EQ(app->state().screen, Screen::Changes) << "back where it was opened";
  }

  // In the history: the oldest row opens the file under its old name.
  press(w, "H", ctrl(true));
  finish_finding(w, *app);
  // git log lists newest first, so the last id is the oldest commit, "Add the parser", in which
  // the file was parser.c.
  w.click(std::string_view("git.found:" + expected.back()));
  finish_finding(w, *app);
  // Waits for the commit's files to load and one to be selected, 20 s at most.
  for (int i = 0; i < 2000 && !app->state().commit_contents.selected_file; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w.frame();
  }
  const auto& contents = app->state().commit_contents;
  ASSERT_TRUE(contents.files && contents.selected_file);
  EXPECT_EQ(contents.commit_id, expected.back());
  EXPECT_EQ((*contents.files)[*contents.selected_file].path, "parser.c");
  // Its Blame is the file's as of that commit; Close comes back here.
  w.frame();
  ASSERT_NE(w.control("git.diff.blame"), nullptr);
  w.click(std::string_view("git.diff.blame"));
  w.frame();
  // The blame is read by a worker; the loop waits until it arrives or the blame view closes.
  for (int i = 0; i < 2000 && app->state().blame_view && !app->state().blame_view->blame; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    w.frame();
  }
  w.frame();
  ASSERT_TRUE(app->state().blame_view && app->state().blame_view->blame);
  EXPECT_EQ(app->state().blame_view->blame->commit_id, expected.back());
  EXPECT_EQ(app->state().blame_view->path, "parser.c");
  // Closing the blame returns to the history, where the file's history filter is still kept.
  w.click(std::string_view("git.blame.close"));
  w.frame();
  EXPECT_EQ(app->state().screen, Screen::History);
  EXPECT_TRUE(app->state().history_filter) << "the file's history is still shown";
}

}  // namespace
}  // namespace gitclient
