// Rebasing, cross-checked with git on twin repositories: one rebased by
// `git rebase`, the other by the engine, compared by trees, messages and
// authors (committer dates differ), status and diff; and rebases stopped by
// one side and finished by the other.
#include "engine/rebase_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/rebase_todo.h"
#include "engine/snapshot.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

namespace fs = std::filesystem;
using testing_support::TestRepo;
using testing_support::trim_newlines;
using testing_support::write_bytes;

// A copy of `repo` (objects, refs, index and working files) in a new
// directory: the same commits by id.
std::unique_ptr<TestRepo> twin_of(const TestRepo& repo) {
  auto twin = std::make_unique<TestRepo>(false);
  fs::copy(repo.path(), twin->path(), fs::copy_options::recursive);
  return twin;
}

// What a rebase leaves, apart from committer dates: each commit's tree,
// message and author, where HEAD is, status and the working diff.
std::string outcome(const TestRepo& repo) {
  std::string out = repo.git({"log", "--format=%T %an %ae %ad%n%B", "HEAD"});
  out += "--\n" + repo.git({"symbolic-ref", "-q", "HEAD"}, false);
  out += "--\n" + repo.git({"status", "--porcelain=v2", "--untracked-files=all"});
  out += "--\n" + repo.git({"diff"}) + repo.git({"diff", "--cached"});
  return out;
}

// What a refused operation must leave as it was: HEAD, refs, index entries,
// status, the working diff and any operation's state files.
std::string kept_state(const TestRepo& repo) {
  std::string out =
      repo.git({"symbolic-ref", "-q", "HEAD"}, false) + repo.git({"rev-parse", "HEAD"});
  out += repo.git({"for-each-ref"}) + repo.git({"ls-files", "-s"});
  out += repo.git({"status", "--porcelain=v2", "--untracked-files=all"}) + repo.git({"diff"});
  for (const char* f : {".git/rebase-merge/git-rebase-todo", ".git/REBASE_HEAD", ".git/MERGE_HEAD"})
    out += std::string(f) + (repo.exists(f) ? " present\n" : " absent\n");
  return out;
}

// A topic branch off main's first commit, with main moved on; `conflict`
// makes topic's first commit clash with main's.
void make_topic(TestRepo& repo, bool conflict) {
  repo.commit_files({{"f.txt", "base\n"}, {"g.txt", "g\n"}}, "base");
  repo.git({"checkout", "-q", "-b", "topic"});
  repo.write("f.txt", "topic\n");
  repo.git({"commit", "-qam", "topic one", "--author", "Ann Other <ann@example.com>"});
  repo.commit_files({{"h.txt", "h\n"}}, "topic two\n\nwith a body");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{conflict ? "f.txt" : "m.txt", "main\n"}}, "main moves");
  repo.git({"checkout", "-q", "topic"});
}

TEST(RebaseOnto, CleanRebaseMatchesGit) {
  TestRepo mine;
  make_topic(mine, false);
  auto twin = twin_of(mine);
  ASSERT_TRUE(rebase_onto(mine.str(), "main").ok());
  twin->git({"rebase", "-q", "main"});
  EXPECT_EQ(outcome(mine), outcome(*twin));
  EXPECT_FALSE(fs::exists(mine.path() / ".git/rebase-merge"));
  EXPECT_EQ(mine.git({"rev-parse", "ORIG_HEAD"}), twin->git({"rev-parse", "ORIG_HEAD"}));
  EXPECT_NE(mine.git({"reflog", "-1", "topic"}).find("rebase (finish)"), std::string::npos);
}

// Commits upstream already has are dropped, merges linearised, an
// ancestor upstream is a no-op and a branch behind upstream fast-forwards.
TEST(RebaseOnto, ListMatchesGitsDefaults) {
  struct Case {
    const char* name;
    void (*build)(TestRepo&);
    const char* upstream;
  };
  const std::vector<Case> cases{
      {"same patch upstream",
       [](TestRepo& r) {
         r.commit_files({{"a.txt", "a\n"}}, "base");
         r.git({"checkout", "-q", "-b", "topic"});
         r.commit_files({{"b.txt", "b\n"}}, "shared change");
         r.commit_files({{"c.txt", "c\n"}}, "own change");
         r.git({"checkout", "-q", "main"});
         r.commit_files({{"b.txt", "b\n"}}, "shared change, picked");
         r.commit_files({{"d.txt", "d\n"}}, "main moves");
         r.git({"checkout", "-q", "topic"});
       },
       "main"},
      {"merge linearised",
       [](TestRepo& r) {
         r.commit_files({{"a.txt", "a\n"}}, "base");
         r.git({"checkout", "-q", "-b", "side"});
         r.commit_files({{"s.txt", "s\n"}}, "side work");
         r.git({"checkout", "-q", "-b", "topic", "main"});
         r.commit_files({{"t.txt", "t\n"}}, "topic work");
         r.git({"merge", "-q", "--no-ff", "-m", "merge side", "side"});
         r.git({"checkout", "-q", "main"});
         r.commit_files({{"m.txt", "m\n"}}, "main moves");
         r.git({"checkout", "-q", "topic"});
       },
       "main"},
      {"already contains upstream",
       [](TestRepo& r) {
         r.commit_files({{"a.txt", "a\n"}}, "base");
         r.git({"checkout", "-q", "-b", "topic"});
         r.commit_files({{"t.txt", "t\n"}}, "topic work");
       },
       "main"},
      {"behind upstream",
       [](TestRepo& r) {
         r.commit_files({{"a.txt", "a\n"}}, "base");
         r.git({"branch", "topic"});
         r.commit_files({{"m.txt", "m\n"}}, "main moves");
         r.git({"checkout", "-q", "topic"});
       },
       "main"},
      {"becomes empty",
       [](TestRepo& r) {
         r.commit_files({{"a.txt", "a\n"}}, "base");
         r.git({"checkout", "-q", "-b", "topic"});
         r.commit_files({{"b.txt", "b\n"}, {"c.txt", "c\n"}}, "two files");
         r.git({"checkout", "-q", "main"});
         r.commit_files({{"b.txt", "b\n"}, {"c.txt", "c\n"}, {"d.txt", "d\n"}}, "three files");
         r.git({"checkout", "-q", "topic"});
       },
       "main"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo mine;
    c.build(mine);
    auto twin = twin_of(mine);
    const Status result = rebase_onto(mine.str(), c.upstream);
    ASSERT_TRUE(result.ok()) << result.error().chain();
    twin->git({"rebase", "-q", c.upstream});
    EXPECT_EQ(outcome(mine), outcome(*twin));
    EXPECT_EQ(mine.git({"reflog", "-1", "--format=%gs", "topic"}),
              twin->git({"reflog", "-1", "--format=%gs", "topic"}));
  }
}

// A conflicting rebase stopped by the engine looks as git's stop does, and
// either the engine or `git rebase --continue` finishes it as git would.
TEST(RebaseOnto, ConflictStopsLikeGitAndEitherSideContinues) {
  TestRepo mine;
  make_topic(mine, true);
  auto twin = twin_of(mine);
  ASSERT_TRUE(rebase_onto(mine.str(), "main").ok());
  ASSERT_NE(twin->git_result({"rebase", "main"}).status, 0);
  EXPECT_EQ(outcome(mine), outcome(*twin));
  EXPECT_EQ(mine.read("f.txt"), twin->read("f.txt"));
  for (const char* file : {"head-name", "onto", "orig-head", "git-rebase-todo", "done", "msgnum",
                           "end", "author-script", "message", "stopped-sha"})
    EXPECT_EQ(mine.read(std::string(".git/rebase-merge/") + file),
              twin->read(std::string(".git/rebase-merge/") + file))
        << file;
  EXPECT_EQ(mine.read(".git/REBASE_HEAD"), twin->read(".git/REBASE_HEAD"));
  EXPECT_EQ(mine.read(".git/MERGE_MSG"), twin->read(".git/MERGE_MSG"));
  auto snapshot = load_snapshot(mine.str());
  ASSERT_TRUE(snapshot.has_value());
  EXPECT_EQ(snapshot->snapshot.in_progress.kind, OperationKind::Rebase);
  EXPECT_EQ(snapshot->snapshot.in_progress.subject, "topic");
  EXPECT_EQ(snapshot->snapshot.conflicts.size(), 1u);

  // Continuing with the conflict left is refused, changing nothing.
  const std::string before = mine.git({"status", "--porcelain=v2"});
  EXPECT_FALSE(continue_rebase(mine.str()).ok());
  EXPECT_EQ(mine.git({"status", "--porcelain=v2"}), before);

  auto terminal = twin_of(mine);
  for (TestRepo* r : {&mine, twin.get(), terminal.get()}) {
    r->write("f.txt", "resolved\n");
    r->git({"add", "f.txt"});
  }
  const Status continued = continue_rebase(mine.str());
  ASSERT_TRUE(continued.ok()) << continued.error().chain();
  twin->git({"-c", "core.editor=true", "rebase", "--continue"});
  terminal->git({"-c", "core.editor=true", "rebase", "--continue"});
  EXPECT_EQ(outcome(mine), outcome(*twin));
  EXPECT_EQ(outcome(*terminal), outcome(*twin));
  EXPECT_FALSE(fs::exists(mine.path() / ".git/rebase-merge"));
  EXPECT_FALSE(fs::exists(mine.path() / ".git/REBASE_HEAD"));
}

// A rebase git stopped on a conflict is continued, skipped or aborted by
// the engine as by git itself.
TEST(RebaseOnto, FinishesARebaseGitStopped) {
  enum class Step { Continue, Skip, Abort };
  for (const Step step : {Step::Continue, Step::Skip, Step::Abort}) {
    SCOPED_TRACE(static_cast<int>(step));
    TestRepo mine;
    make_topic(mine, true);
    ASSERT_NE(mine.git_result({"rebase", "main"}).status, 0);
    auto twin = twin_of(mine);
    Status result;
    switch (step) {
      case Step::Continue:
        for (TestRepo* r : {&mine, twin.get()}) {
          r->write("f.txt", "resolved\n");
          r->git({"add", "f.txt"});
        }
        result = continue_rebase(mine.str());
        twin->git({"-c", "core.editor=true", "rebase", "--continue"});
        break;
      case Step::Skip:
        result = skip_rebase_commit(mine.str());
        twin->git({"rebase", "--skip"});
        break;
      case Step::Abort:
        mine.write("untracked.txt", "kept\n");
        twin->write("untracked.txt", "kept\n");
        result = abort_rebase(mine.str());
        twin->git({"rebase", "--abort"});
        break;
    }
    ASSERT_TRUE(result.ok()) << result.error().chain();
    EXPECT_EQ(outcome(mine), outcome(*twin));
    EXPECT_FALSE(fs::exists(mine.path() / ".git/rebase-merge"));
    if (step == Step::Abort) {
      EXPECT_EQ(mine.git({"rev-parse", "topic"}), twin->git({"rev-parse", "topic"}));
    }
  }
}

// An untracked file where a replayed commit adds one stops the rebase
// before that commit, as git does; once it is gone the rebase goes on.
TEST(RebaseOnto, UntrackedFileInTheWayWaitsAsGitDoes) {
  TestRepo mine;
  make_topic(mine, true);
  auto twin = twin_of(mine);
  ASSERT_TRUE(rebase_onto(mine.str(), "main").ok());
  ASSERT_NE(twin->git_result({"rebase", "main"}).status, 0);
  for (TestRepo* r : {&mine, twin.get()}) {
    r->write("f.txt", "resolved\n");
    r->git({"add", "f.txt"});
    r->write("h.txt", "in the way\n");
  }
  EXPECT_FALSE(continue_rebase(mine.str()).ok());
  EXPECT_NE(twin->git_result({"-c", "core.editor=true", "rebase", "--continue"}).status, 0);
  EXPECT_EQ(outcome(mine), outcome(*twin));
  EXPECT_EQ(mine.read("h.txt"), "in the way\n");
  EXPECT_EQ(mine.read(".git/rebase-merge/git-rebase-todo"),
            twin->read(".git/rebase-merge/git-rebase-todo"));
  for (TestRepo* r : {&mine, twin.get()}) r->remove("h.txt");
  const Status continued = continue_rebase(mine.str());
  ASSERT_TRUE(continued.ok()) << continued.error().chain();
  twin->git({"-c", "core.editor=true", "rebase", "--continue"});
  EXPECT_EQ(outcome(mine), outcome(*twin));
  EXPECT_FALSE(fs::exists(mine.path() / ".git/rebase-merge"));
}

// With commit.gpgSign the replayed commits are signed, as git's are; a
// signer that fails stops the rebase at that commit for a later continue.
TEST(RebaseOnto, SignsReplayedCommitsWhenConfigured) {
  TestRepo mine;
  make_topic(mine, false);
  const testing_support::TempDir keys;
  const std::string key = keys.str() + "/key";
  ASSERT_EQ(
      testing_support::run({"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", key})
          .status,
      0);
  mine.git({"config", "gpg.format", "ssh"});
  mine.git({"config", "user.signingKey", keys.str() + "/missing.pub"});
  mine.git({"config", "commit.gpgSign", "true"});
  EXPECT_FALSE(rebase_onto(mine.str(), "main").ok());
  EXPECT_TRUE(fs::exists(mine.path() / ".git/rebase-merge/stopped-sha"));
  mine.git({"config", "user.signingKey", key + ".pub"});
  const Status continued = continue_rebase(mine.str());
  ASSERT_TRUE(continued.ok()) << continued.error().chain();
  EXPECT_EQ(mine.git({"log", "--format=%s", "main..HEAD"}), "topic two\ntopic one\n");
  for (const char* rev : {"HEAD", "HEAD~1"})
    EXPECT_NE(mine.git({"cat-file", "commit", rev}).find("\ngpgsig "), std::string::npos) << rev;
}

// Refused where git refuses, leaving everything as it was.
TEST(RebaseOnto, RefusesWhereGitRefuses) {
  struct Case {
    const char* name;
    void (*prepare)(TestRepo&);
  };
  const std::vector<Case> cases{
      {"unstaged change", [](TestRepo& r) { r.write("g.txt", "changed\n"); }},
      {"staged change",
       [](TestRepo& r) {
         r.write("g.txt", "changed\n");
         r.git({"add", "g.txt"});
       }},
      {"detached HEAD",
       [](TestRepo& r) {
         r.git({"checkout", "-q", "--detach"});
       }},
      {"rebase in progress",
       [](TestRepo& r) {
         r.git({"checkout", "-q", "-b", "other", "main~1"});
         r.commit_files({{"f.txt", "other\n"}}, "other");
         ASSERT_NE(r.git_result({"rebase", "main"}).status, 0);
       }},
      {"merge in progress",
       [](TestRepo& r) {
         r.git({"checkout", "-q", "main"});
         ASSERT_NE(r.git_result({"merge", "-q", "topic"}).status, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo mine;
    make_topic(mine, true);
    c.prepare(mine);
    const std::string before = kept_state(mine);
    auto twin = twin_of(mine);
    const bool git_refuses =
        twin->git_result({"rebase", "--no-autostash", "-q", "main"}).status != 0;
    // A detached HEAD is the one case git rebases and the engine does not.
    if (std::string(c.name) != "detached HEAD") {
      EXPECT_TRUE(git_refuses);
    }
    EXPECT_FALSE(rebase_onto(mine.str(), "main").ok());
    EXPECT_EQ(kept_state(mine), before);
  }
  TestRepo mine;
  make_topic(mine, false);
  EXPECT_FALSE(rebase_onto(mine.str(), "no-such-branch").ok());
  EXPECT_FALSE(continue_rebase(mine.str()).ok());
  EXPECT_FALSE(abort_rebase(mine.str()).ok());
}

// A series of four commits on main above "base".
void make_series(TestRepo& repo) {
  repo.commit_files({{"f.txt", "1\n"}}, "base");
  repo.commit_files({{"a.txt", "a\n"}}, "add a\n\nbody a");
  repo.commit_files({{"b.txt", "b\n"}}, "add b");
  repo.git({"commit", "-q", "--allow-empty", "-m", "nothing", "--author", "E <e@example.com>"});
  repo.commit_files({{"f.txt", "2\n"}}, "change f\n\nbody f");
}

std::string id_of(const TestRepo& repo, const std::string& rev) {
  return trim_newlines(repo.git({"rev-parse", rev}));
}

// Interactive rebases with a todo list, against git given the same list
// through its sequence editor.
TEST(InteractiveRebase, MatchesGitWithTheSameTodo) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> lines;  // action, revision
  };
  const std::vector<Case> cases{
      {"reorder", {{"pick", "HEAD"}, {"p", "HEAD~2"}, {"pick", "HEAD~3"}, {"pick", "HEAD~1"}}},
      {"squash and fixup",
       {{"pick", "HEAD~3"}, {"squash", "HEAD"}, {"fixup", "HEAD~2"}, {"pick", "HEAD~1"}}},
      {"fixup only", {{"pick", "HEAD~3"}, {"f", "HEAD~2"}, {"pick", "HEAD"}}},
      {"drop", {{"pick", "HEAD~3"}, {"drop", "HEAD~2"}, {"d", "HEAD~1"}, {"pick", "HEAD"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestRepo mine;
    make_series(mine);
    auto twin = twin_of(mine);
    std::string todo = "# the list\n";
    for (const auto& [action, rev] : c.lines)
      todo += std::string(action) + " " + id_of(mine, rev).substr(0, 9) + " comment\n";
    const fs::path file = mine.path().parent_path() / (mine.path().filename().string() + ".todo");
    write_bytes(file, todo);
    const Status result = interactive_rebase(mine.str(), "HEAD~4", todo);
    ASSERT_TRUE(result.ok()) << result.error().chain();
    twin->git({"-c", "sequence.editor=cp " + file.string(), "-c", "core.editor=true", "rebase",
               "-q", "-i", "HEAD~4"});
    fs::remove(file);
    EXPECT_EQ(outcome(mine), outcome(*twin));
  }
}

// An `edit` stops after its commit; amending there and continuing, by the
// engine or by git, gives the same history.
TEST(InteractiveRebase, EditStopsAndEitherSideContinues) {
  TestRepo mine;
  make_series(mine);
  const std::string todo = "pick " + id_of(mine, "HEAD~3") + "\nedit " + id_of(mine, "HEAD") +
                           "\npick " + id_of(mine, "HEAD~2") + "\n";
  ASSERT_TRUE(interactive_rebase(mine.str(), "HEAD~4", todo).ok());
  EXPECT_TRUE(fs::exists(mine.path() / ".git/rebase-merge/amend"));
  EXPECT_EQ(trim_newlines(mine.git({"log", "-1", "--format=%s"})), "change f");
  auto twin = twin_of(mine);
  for (TestRepo* r : {&mine, twin.get()}) {
    r->write("a.txt", "amended\n");
    r->git({"add", "a.txt"});
  }
  const Status result = continue_rebase(mine.str());
  ASSERT_TRUE(result.ok()) << result.error().chain();
  twin->git({"-c", "core.editor=true", "rebase", "--continue"});
  EXPECT_EQ(outcome(mine), outcome(*twin));
  EXPECT_FALSE(fs::exists(mine.path() / ".git/rebase-merge"));
}

// A squash that stops on a conflict: continued by the engine, by git after
// the engine stopped, and by git throughout, the chain's message is git's.
TEST(InteractiveRebase, SquashStoppedOnAConflictContinuesAsGitDoes) {
  TestRepo mine;
  mine.commit_files({{"f.txt", "1\n"}}, "base");
  mine.commit_files({{"f.txt", "2\n"}}, "f two");
  mine.commit_files({{"g.txt", "g\n"}}, "add g\n\nbody g");
  mine.commit_files({{"f.txt", "3\n"}}, "f three");
  const std::string todo = "pick " + id_of(mine, "HEAD~1") + "\nsquash " + id_of(mine, "HEAD") +
                           "\ndrop " + id_of(mine, "HEAD~2") + "\n";
  auto twin = twin_of(mine);
  ASSERT_TRUE(interactive_rebase(mine.str(), "HEAD~3", todo).ok());
  ASSERT_EQ(mine.git({"ls-files", "-u"}).empty(), false);
  auto terminal = twin_of(mine);
  const fs::path file = mine.path().parent_path() / (mine.path().filename().string() + ".todo");
  write_bytes(file, todo);
  EXPECT_NE(twin->git_result({"-c", "sequence.editor=cp " + file.string(), "-c", "core.editor=true",
                              "rebase", "-i", "HEAD~3"})
                .status,
            0);
  fs::remove(file);
  EXPECT_EQ(outcome(mine), outcome(*twin));
  for (TestRepo* r : {&mine, twin.get(), terminal.get()}) {
    r->write("f.txt", "3\n");
    r->git({"add", "f.txt"});
  }
  const Status continued = continue_rebase(mine.str());
  ASSERT_TRUE(continued.ok()) << continued.error().chain();
  twin->git({"-c", "core.editor=true", "rebase", "--continue"});
  terminal->git({"-c", "core.editor=true", "rebase", "--continue"});
  EXPECT_EQ(outcome(mine), outcome(*twin));
  EXPECT_EQ(outcome(*terminal), outcome(*twin));
}

TEST(InteractiveRebase, RefusesListsGitRefuses) {
  TestRepo mine;
  make_series(mine);
  const std::string before = kept_state(mine);
  for (const std::string& todo :
       std::vector<std::string>{"fixup " + id_of(mine, "HEAD") + "\n", "exec make\n",
                                "pick nosuchcommit\n", "# nothing\n"}) {
    SCOPED_TRACE(todo);
    EXPECT_FALSE(interactive_rebase(mine.str(), "HEAD~4", todo).ok());
    EXPECT_EQ(kept_state(mine), before);
  }
}

TEST(RebaseTodo, ParsesAndFormatsGitsFormat) {
  auto items = parse_todo("# comment\n\np 1234567 first\r\nreword abc  two words\n  f  fff\n");
  ASSERT_TRUE(items.ok());
  ASSERT_EQ(items->size(), 3u);
  EXPECT_EQ((*items)[0], (TodoItem{TodoAction::Pick, "1234567", "first"}));
  EXPECT_EQ((*items)[1], (TodoItem{TodoAction::Reword, "abc", "two words"}));
  EXPECT_EQ((*items)[2], (TodoItem{TodoAction::Fixup, "fff", ""}));
  EXPECT_EQ(format_todo(*items), "pick 1234567 first\nreword abc two words\nfixup fff\n");
  EXPECT_FALSE(parse_todo("break\n").ok());
  EXPECT_FALSE(parse_todo("fixup -C abc\n").ok());

  const AuthorScript a{"O'Neil", "o@x", 1797161672, -90};
  const std::string script = format_author_script(a);
  EXPECT_EQ(script,
            "GIT_AUTHOR_NAME='O'\\''Neil'\nGIT_AUTHOR_EMAIL='o@x'\nGIT_AUTHOR_DATE='@1797161672 "
            "-0130'\n");
  const auto back = parse_author_script(script);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->name, a.name);
  EXPECT_EQ(back->offset_minutes, -90);
  EXPECT_EQ(strip_message("\n# c\nsubject  \n\n\n\nbody\n#x\n\n"), "subject\n\nbody\n");
}

}  // namespace
}  // namespace gitclient
