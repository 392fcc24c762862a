// What fetch, push and clone report, in the user's language: success lines
// (a fetch's list of what each reference got, with each language's plural
// forms), failures' steps and the causes the program writes itself; in
// en-US exactly the lines the engine writes for logs and scripts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "app/error_texts.h"
#include "app/step_texts.h"
#include "app_fixture.h"
#include "engine/remote_job.h"
#include "engine/remote_ops.h"
#include "support/git_error.h"
#include "transport/http_test_support.h"

namespace gitclient {
namespace {

using testing::env_of;

shell::I18nManager catalogue_for(const std::string& lang) {
  return install_catalogue(env_of({{"LANG", lang}})).value();
}

// One remote operation run on this thread, received as the window receives it.
ReceiveResult run_job(const testing_support::TestRepo& repo, RemoteKind kind,
                      std::optional<std::string> remote = std::nullopt, bool prune = false) {
  OutcomeChannel channel = make_outcome_channel();
  RemoteJob job;
  job.repo_path = repo.str();
  job.remote = std::move(remote);
  job.kind = kind;
  job.prune = prune;
  job.sender = std::move(channel.sender);
  run_remote_job(std::move(job));
  return channel.receiver.try_receive();
}

// Every kind of success line: run against bare repositories on disk, then
// written from the words in each language. The en-US text is the engine's
// own line, byte for byte.
TEST(RemoteWords, SuccessLinesInEachLanguageAndTheEnginesOwnInEnglish) {
  const shell::I18nManager en = catalogue_for("en_US.UTF-8");
  const shell::I18nManager de = catalogue_for("de_DE.UTF-8");
  const shell::I18nManager fr = catalogue_for("fr_FR.UTF-8");

  testing_support::TempDir dir("gc-remote-words");
  const std::string bare = (dir.path() / "up.git").string();
  const std::string second = (dir.path() / "second.git").string();
  testing_support::TestRepo seed;
  seed.commit_files({{"a.txt", "a\n"}}, "base");
  seed.git({"branch", "gone"});
  seed.git({"branch", "rewritten"});
  testing_support::run({"git", "clone", "-q", "--bare", seed.str(), bare});
  testing_support::run({"git", "clone", "-q", "--bare", seed.str(), second});
  testing_support::TestRepo repo;
  repo.git({"remote", "add", "origin", bare});
  repo.git({"remote", "add", "second", second});
  repo.git({"fetch", "-q", "origin"});
  repo.git({"fetch", "-q", "second"});
  repo.git({"checkout", "-q", "-B", "main", "origin/main"});

  // The server moves: two commits on main, a new branch and tag, a branch
  // rewritten, one deleted.
  seed.commit_files({{"b.txt", "b\n"}}, "one");
  seed.commit_files({{"c.txt", "c\n"}}, "two");
  seed.git({"branch", "topic"});
  seed.git({"tag", "v1.0"});
  seed.git({"checkout", "-q", "--orphan", "fresh"});
  seed.commit_files({{"r.txt", "r\n"}}, "rewritten");
  seed.git({"branch", "-f", "rewritten", "fresh"});
  seed.git({"checkout", "-q", "main"});
  seed.git({"push", "-q", "--force", bare, "main", "topic", "rewritten", "v1.0"});
  seed.git({"push", "-q", bare, ":gone"});

  struct Case {
    const char* what;
    std::function<ReceiveResult()> run;
    std::string en;
    std::string de;
    std::string fr;
  };
  const Case cases[] = {
      {"fetch with prune", [&] { return run_job(repo, RemoteKind::Fetch, "origin", true); },
       "Fetched origin: 2 new commits on main, 1 new commit on rewritten (forced update), new "
       "branch topic, new tag v1.0, pruned 1 deleted branch",
       "Von origin abgerufen: 2 neue Commits auf main, 1 neuer Commit auf rewritten (erzwungene "
       "Aktualisierung), neuer Branch topic, neuer Tag v1.0, 1 gelöschter Branch entfernt",
       "Récupéré depuis origin : 2 nouveaux commits sur main, 1 nouveau commit sur rewritten "
       "(mise à jour forcée), nouvelle branche topic, nouveau tag v1.0, 1 branche supprimée "
       "élaguée"},
      {"fetch of every remote, nothing new", [&] { return run_job(repo, RemoteKind::FetchAll); },
       "Fetched origin: no new commits; Fetched second: no new commits",
       "Von origin abgerufen: keine neuen Commits; Von second abgerufen: keine neuen Commits",
       "Récupéré depuis origin : aucun nouveau commit ; Récupéré depuis second : aucun nouveau "
       "commit"},
      {"push of a new branch",
       [&] {
         repo.git({"checkout", "-q", "-b", "feature", "origin/main"});
         return run_job(repo, RemoteKind::Push, "origin");
       },
       "Pushed feature to origin: new branch", "feature nach origin gepusht: neuer Branch",
       "Push de feature vers origin : nouvelle branche"},
      {"push of commits",
       [&] {
         repo.git({"checkout", "-q", "-B", "main", "origin/main"});
         repo.commit_files({{"l.txt", "l\n"}}, "local");
         return run_job(repo, RemoteKind::Push, "origin");
       },
       "Pushed main to origin: 1 new commit", "main nach origin gepusht: 1 neuer Commit",
       "Push de main vers origin : 1 nouveau commit"},
      {"push of nothing new", [&] { return run_job(repo, RemoteKind::Push, "origin"); },
       "Pushed main to origin: everything up to date", "main nach origin gepusht: alles aktuell",
       "Push de main vers origin : tout est à jour"},
      {"push setting the upstream",
       [&] { return run_job(repo, RemoteKind::PushSetUpstream, "second"); },
       "Pushed main to second: branch 'main' set up to track 'second/main'",
       "main nach second gepusht: Branch „main“ folgt jetzt „second/main“",
       "Push de main vers second : la branche « main » suit désormais « second/main »"},
      {"push of tags",
       [&] {
         repo.git({"tag", "v2.0"});
         return run_job(repo, RemoteKind::PushTags, "second");
       },
       "Pushed tags to second: 2 tags", "Tags nach second gepusht: 2 Tags",
       "Push des tags vers second : 2 tags"},
      {"force push with lease",
       [&] {
         repo.git({"commit", "-q", "--amend", "-m", "local, rewritten"});
         return run_job(repo, RemoteKind::ForcePush, "origin");
       },
       "Force-pushed main to origin (with lease)", "Force-Push von main nach origin (mit Lease)",
       "Push forcé de main vers origin (avec lease)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ReceiveResult received = c.run();
    ASSERT_EQ(received.state, ReceiveResult::State::Message);
    ASSERT_FALSE(received.message.has_value()) << *received.message;
    EXPECT_EQ(received.summary, c.en);
    EXPECT_EQ(words_text(en, received.summary_words), c.en);
    EXPECT_EQ(words_text(de, received.summary_words), c.de);
    EXPECT_EQ(words_text(fr, received.summary_words), c.fr);
  }
  // What git sees after it all.
  EXPECT_EQ(repo.git({"rev-parse", "main"}), seed.git({"--git-dir", bare, "rev-parse", "main"}));
  EXPECT_EQ(repo.git({"config", "branch.main.remote"}), "second\n");
  EXPECT_EQ(seed.git({"--git-dir", second, "tag", "--list"}), "v1.0\nv2.0\n");
}

// Refusals before anything is sent, written by the program itself: the
// window's line in each language; in en-US the chain scripts see.
TEST(RemoteWords, RefusalsFollowTheLanguage) {
  testing_support::TempDir dir("gc-remote-refusals");
  testing_support::TestRepo seed;
  seed.commit_files({{"a.txt", "a\n"}}, "one");
  seed.commit_files({{"b.txt", "b\n"}}, "two");
  const std::string bare = (dir.path() / "up.git").string();
  testing_support::run({"git", "clone", "-q", "--bare", seed.str(), bare});

  testing_support::TestRepo detached;
  detached.git({"remote", "add", "origin", bare});
  detached.git({"fetch", "-q", "origin"});
  detached.git({"checkout", "-q", "--detach", "origin/main"});
  testing_support::TestRepo untracked;
  untracked.commit_files({{"c.txt", "c\n"}}, "own");
  untracked.git({"remote", "add", "origin", bare});
  // A shallow clone whose remote no own transport serves.
  testing_support::TempDir shallow_dir("gc-remote-shallow");
  const std::string shallow = (shallow_dir.path() / "s").string();
  testing_support::run({"git", "clone", "-q", "--depth", "1", "file://" + bare, shallow});
  testing_support::run(
      {"git", "-C", shallow, "remote", "set-url", "origin", "git://127.0.0.1:9/up.git"});

  const shell::I18nManager en = catalogue_for("en_US.UTF-8");
  const shell::I18nManager de = catalogue_for("de_DE.UTF-8");
  const shell::I18nManager fr = catalogue_for("fr_FR.UTF-8");
  struct Case {
    const char* what;
    std::string repo;
    RemoteKind kind;
    std::string en;
    std::string de;
    std::string fr;
  };
  const Case cases[] = {
      {"push on a detached HEAD", detached.str(), RemoteKind::Push, "not on a branch — cannot push",
       "nicht auf einem Branch – Push nicht möglich", "pas sur une branche — push impossible"},
      {"pull without upstream", untracked.str(), RemoteKind::Pull, "branch main has no upstream: ",
       "Branch main hat keinen Upstream: ", "la branche main n'a pas de branche amont : "},
      {"fetch into a shallow clone over git://", shallow, RemoteKind::Fetch,
       "git fetch origin: " + std::string(MSG_SHALLOW_FETCH),
       "Fetch von origin: Fetch in einen Shallow-Klon nicht möglich: sein Verlauf endet an "
       "Commits, deren Eltern nie abgerufen wurden; auf der Kommandozeile git fetch (oder git "
       "fetch --unshallow) verwenden",
       "fetch depuis origin : impossible de récupérer dans un clone superficiel : son historique "
       "s'arrête à des commits dont les parents n'ont jamais été récupérés ; utilisez git fetch "
       "(ou git fetch --unshallow) en ligne de commande"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OutcomeChannel channel = make_outcome_channel();
    RemoteJob job;
    job.repo_path = c.repo;
    job.kind = c.kind;
    job.sender = std::move(channel.sender);
    run_remote_job(std::move(job));
    const ReceiveResult received = channel.receiver.try_receive();
    ASSERT_TRUE(received.message.has_value());
    ASSERT_TRUE(received.failure.has_value());
    EXPECT_EQ(received.failure->chain(), *received.message);
    // The libgit2 message after a step passes through as it is.
    const std::string passed = received.failure->cause() != nullptr && c.en.ends_with(": ")
                                   ? without_diagnostics(received.failure->cause()->text())
                                   : std::string();
    EXPECT_EQ(error_chain_text(en, *received.failure), c.en + passed);
    EXPECT_EQ(without_diagnostics(*received.message), c.en + passed);
    EXPECT_EQ(error_chain_text(de, *received.failure), c.de + passed);
    EXPECT_EQ(error_chain_text(fr, *received.failure), c.fr + passed);
  }
}

// A fetch that a moved repository's server redirected: the note names where
// it led, in each language.
TEST(RemoteWords, RedirectNoteFollowsTheLanguage) {
  http_test::Lighttpd server;
  const auto bare = http_test::make_bare(server.repos(), "project.git");
  http_test::PythonServer moved("moved", bare, std::nullopt, 20.0,
                                {"--redirect-to", "http://127.0.0.1:" + server.port() + "/git"});
  testing_support::TestRepo repo;
  http_test::seed_and_point(repo, bare, moved.url("hop1/project.git"));
  http_test::commit_on_server(bare, "new.txt", "fresh\n", "server change");

  const ReceiveResult received = run_job(repo, RemoteKind::Fetch);
  ASSERT_EQ(received.state, ReceiveResult::State::Message);
  ASSERT_FALSE(received.message.has_value()) << *received.message;
  const std::string to = server.url("project.git");
  EXPECT_EQ(received.summary, "Fetched origin: 1 new commit on main (redirected to " + to + ")");
  EXPECT_EQ(words_text(catalogue_for("en_US.UTF-8"), received.summary_words), received.summary);
  EXPECT_EQ(words_text(catalogue_for("de_DE.UTF-8"), received.summary_words),
            "Von origin abgerufen: 1 neuer Commit auf main (umgeleitet nach " + to + ")");
  EXPECT_EQ(words_text(catalogue_for("fr_FR.UTF-8"), received.summary_words),
            "Récupéré depuis origin : 1 nouveau commit sur main (redirigé vers " + to + ")");
}

// Failures name their step in the user's words: each step's en-US text is
// the English the engine writes, so a failure reads in en-US as it always did.
TEST(RemoteWords, StepPatternsAreTheEnglishCatalogueTexts) {
  const shell::I18nManager en = catalogue_for("en_US.UTF-8");
  for (const StepPattern& step : step_patterns()) {
    EXPECT_EQ(en.lookup(step.key), step.pattern);
  }
  const shell::I18nManager de = catalogue_for("de_DE.UTF-8");
  const struct {
    const char* step;
    const char* de;
  } cases[] = {
      {"create branch topic", "Branch topic erstellen"},
      {"checkout main", "main auschecken"},
      {"git add (deletion) a b.txt", "Löschung von a b.txt bereitstellen"},
      {"git add a b.txt", "a b.txt bereitstellen"},
      {"git stash apply stash@{2}", "stash@{2} anwenden"},
      {"git remote rename old new", "Remote old in new umbenennen"},
      {"git reset --hard 1a2b3c4", "Reset (--hard) auf 1a2b3c4"},
      {"merge", "Merge"},
  };
  for (const auto& c : cases) {
    const auto words = step_words(c.step);
    ASSERT_TRUE(words.has_value()) << c.step;
    EXPECT_EQ(words_text(en, *words), c.step);
    EXPECT_EQ(words_text(de, *words), c.de);
  }
  EXPECT_FALSE(step_words("checkout ").has_value());
  EXPECT_FALSE(step_words("git stash apply stash@{}").has_value());
}

// A local failure on the status line: the step in the user's words, the
// cause (git's or the program's) after it.
TEST(RemoteWords, LocalStepOfAFailureFollowsTheLanguage) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "initial");
  repo.git({"branch", "taken"});
  const struct {
    const char* lang;
    const char* expected;
  } cases[] = {
      {"en_US.UTF-8", "create branch taken: a branch named 'taken' already exists"},
      {"de_DE.UTF-8", "Branch taken erstellen: ein Branch namens „taken“ existiert bereits"},
      {"fr_FR.UTF-8", "créer la branche taken : une branche nommée « taken » existe déjà"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    auto loaded = load_snapshot(repo.str());
    ASSERT_TRUE(loaded);
    GitClientApp app(std::move(*loaded), catalogue_for(c.lang), env_of({}));
    app.set_root(repo.str() + "/");
    testing::change(app, R"({"CreateBranch":{"name":"taken"}})");
    EXPECT_EQ(app.state().status_error.value_or(""), c.expected);
  }
}

// A remote operation asked of a window without a repository, and a clone
// without a URL, say so in the user's language.
TEST(RemoteWords, InputRefusalsFollowTheLanguage) {
  const struct {
    const char* lang;
    const char* no_repository;
    const char* no_url;
  } cases[] = {
      {"en_US.UTF-8", "remote operation requires a repository", "repository URL cannot be empty"},
      {"de_DE.UTF-8", "Remote-Vorgänge brauchen ein Repository",
       "die Repository-URL darf nicht leer sein"},
      {"fr_FR.UTF-8", "une opération distante nécessite un dépôt",
       "l'URL du dépôt ne peut pas être vide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lang);
    GitClientApp app(LoadedSnapshot{}, catalogue_for(c.lang), env_of({}));
    EXPECT_EQ(app.start_remote(RemoteKind::Fetch, std::nullopt, std::nullopt, false).value_or(""),
              c.no_repository);
    EXPECT_EQ(app.start_clone("", "/tmp/x", std::nullopt).value_or(""), c.no_url);
  }
}

// Through dispatch against lighttpd and git http-backend, in each language:
// a fetch, a push refused as not a fast-forward, a push, tags pushed, and a
// fetch cancelled. The lifecycle's failure keeps git's English for scripts.
TEST(RemoteWords, DispatchedRemoteOperationsReportInTheUsersLanguage) {
  struct Language {
    const char* lang;
    const char* fetched;
    const char* refused;
    const char* pushed;
    const char* tags;
    const char* cancelled;
  };
  const Language languages[] = {
      {"en_US.UTF-8", "Fetched origin: 1 new commit on main",
       "git push origin main: cannot push non-fastforwardable reference",
       "Pushed main to origin: 2 new commits", "Pushed tags to origin: 1 tag",
       "git fetch origin: cancelled"},
      {"de_DE.UTF-8", "Von origin abgerufen: 1 neuer Commit auf main",
       "Push von main nach origin: kein Fast-Forward der Referenz möglich",
       "main nach origin gepusht: 2 neue Commits", "Tags nach origin gepusht: 1 Tag",
       "Fetch von origin: abgebrochen"},
      {"fr_FR.UTF-8", "Récupéré depuis origin : 1 nouveau commit sur main",
       "push de main vers origin : la référence ne peut pas être mise à jour en avance rapide",
       "Push de main vers origin : 2 nouveaux commits", "Push des tags vers origin : 1 tag",
       "fetch depuis origin : annulé"},
  };
  http_test::Lighttpd server;
  int n = 0;
  for (const Language& l : languages) {
    SCOPED_TRACE(l.lang);
    const std::string name = "project" + std::to_string(n++) + ".git";
    const auto bare = http_test::make_bare(server.repos(), name);
    testing_support::TestRepo repo;
    http_test::seed_and_point(repo, bare, server.url(name));
    http_test::commit_on_server(bare, "server.txt", "server\n", "on the server");
    repo.commit_files({{"local.txt", "local\n"}}, "local work");

    auto loaded = load_snapshot(repo.str());
    ASSERT_TRUE(loaded);
    GitClientApp app(std::move(*loaded), catalogue_for(l.lang), env_of({}));
    app.set_root(repo.str() + "/");
    bool cancel = false;
    app.set_remote_spawner([&](RemoteJob job) {
      if (cancel) job.clone_progress->cancel = true;
      run_remote_job(std::move(job));
      return Status{};
    });
    int invocation = 0;
    const auto dispatched = [&](const std::string& json) {
      const shell::InvocationId id{1, 1, static_cast<uint8_t>(++invocation)};
      const auto started =
          app.dispatch_with_lifecycle(shell::ActionClass::Change, OPERATION_TYPE, json, id);
      EXPECT_EQ(started.kind, shell::DispatchOutcome::Kind::Ok) << started.error.message;
      std::optional<shell::LifecycleEvent> event;
      for (int i = 0; i < 600; ++i) {
        event = app.poll_lifecycle(id);
        if (event && event->kind != shell::LifecycleEvent::Kind::Progress) break;
        usleep(10 * 1000);
      }
      return event;
    };

    auto event = dispatched(R"({"Fetch":{"remote":"origin"}})");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, shell::LifecycleEvent::Kind::Completed);
    EXPECT_EQ(app.state().status_notice.value_or(""), l.fetched);

    event = dispatched(R"({"Push":{"remote":"origin"}})");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, shell::LifecycleEvent::Kind::Failed);
    EXPECT_EQ(without_diagnostics(event->message),
              "git push origin main: cannot push non-fastforwardable reference");
    EXPECT_EQ(app.state().status_error.value_or(""), l.refused);

    repo.git({"merge", "-q", "--no-edit", "origin/main"});
    event = dispatched(R"({"Push":{"remote":"origin"}})");
    ASSERT_TRUE(event);
    EXPECT_EQ(app.state().status_notice.value_or(""), l.pushed)
        << app.state().status_error.value_or("");
    EXPECT_EQ(http_test::git_in(bare, {"rev-parse", "main"}), repo.head());

    repo.git({"tag", "v1"});
    event = dispatched(R"({"PushTags":{"remote":"origin"}})");
    ASSERT_TRUE(event);
    EXPECT_EQ(app.state().status_notice.value_or(""), l.tags);
    EXPECT_EQ(http_test::git_in(bare, {"tag", "--list"}), "v1");

    http_test::commit_on_server(bare, "more.txt", "more\n", "more on the server");
    const std::string tracking = repo.git({"rev-parse", "origin/main"});
    cancel = true;
    event = dispatched(R"({"Fetch":{"remote":"origin"}})");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, shell::LifecycleEvent::Kind::Failed);
    EXPECT_EQ(event->message, "git fetch origin: cancelled");
    EXPECT_EQ(app.state().status_error.value_or(""), l.cancelled);
    EXPECT_EQ(repo.git({"rev-parse", "origin/main"}), tracking);
  }
}

}  // namespace
}  // namespace gitclient
