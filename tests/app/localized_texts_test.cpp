// The program's own texts in the user's language: relative and absolute
// dates, errors an action reports, --help and the resource tree's labels.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/date_texts.h"
#include "app/error_texts.h"
#include "app_fixture.h"
#include "engine/conflict_ops.h"
#include "engine/remote_job.h"
#include "shell/automation.h"
#include "shell/command_line.h"

namespace gitclient {
namespace {

using testing::env_of;

// Builds the message catalogue from an environment that holds only LANG, so the language comes
// from that one variable; value() unwraps the result, so each locale these tests name is expected
// to install.
shell::I18nManager catalogue_for(const std::string& lang) {
  return install_catalogue(env_of({{"LANG", lang}})).value();
}

// Returns null when the snapshot fails to load, which is why every caller asserts on the pointer
// before use. The app gets the catalogue for `lang` but an empty environment, so nothing else in
// the process environment reaches it.
std::unique_ptr<GitClientApp> app_in(const testing_support::TestRepo& repo,
                                     const std::string& lang) {
  auto loaded = load_snapshot(repo.str());
  if (!loaded) return nullptr;
  auto app = std::make_unique<GitClientApp>(std::move(*loaded), catalogue_for(lang), env_of({}));
  // The root is handed over with a trailing slash after the repository path.
  app->set_root(repo.str() + "/");
  return app;
}

// A fixed clock: 2026-12-13 21:30:00 UTC.
constexpr int64_t kNow = 1797197400;
// Seconds in a minute, an hour and a day; the cases build weeks, months and years from these as
// multiples of kDay.
constexpr int64_t kMinute = 60;
constexpr int64_t kHour = 3600;
constexpr int64_t kDay = 86400;

// Each age is turned into text by all three catalogues against the same fixed now, and the
// engine's own relative_time must give the English words too.
TEST(LocalizedDates, RelativeDatesFollowEachLanguagesPluralRules) {
  struct Case {
    int64_t age;  // seconds before kNow; negative: a commit from the future
    const char* en;
    const char* de;
    const char* fr;
  };
  // The rows pin the unit boundaries and rounding: 59 s is still "just now", kHour - 1 (3599 s)
  // floors to 59 minutes, 29 days floors to 4 weeks (29 / 7), 300 days gives 10 months (300 / 30)
  // and 3 * 365 days gives 3 years. A negative age puts the commit after now, and the expectation
  // is "just now" rather than a future phrase.
  const Case cases[] = {
      {0, "just now", "gerade eben", "à l'instant"},
      {59, "just now", "gerade eben", "à l'instant"},
      {-3 * kHour, "just now", "gerade eben", "à l'instant"},  // clock skew
      {kMinute, "1 minute ago", "vor 1 Minute", "il y a 1 minute"},
      {2 * kMinute, "2 minutes ago", "vor 2 Minuten", "il y a 2 minutes"},
      {kHour - 1, "59 minutes ago", "vor 59 Minuten", "il y a 59 minutes"},
      {kHour, "1 hour ago", "vor 1 Stunde", "il y a 1 heure"},
      {5 * kHour, "5 hours ago", "vor 5 Stunden", "il y a 5 heures"},
      {kDay, "1 day ago", "vor 1 Tag", "il y a 1 jour"},
      {2 * kDay, "2 days ago", "vor 2 Tagen", "il y a 2 jours"},
      {7 * kDay, "1 week ago", "vor 1 Woche", "il y a 1 semaine"},
      {29 * kDay, "4 weeks ago", "vor 4 Wochen", "il y a 4 semaines"},
      {30 * kDay, "1 month ago", "vor 1 Monat", "il y a 1 mois"},
      {300 * kDay, "10 months ago", "vor 10 Monaten", "il y a 10 mois"},
      {365 * kDay, "1 year ago", "vor 1 Jahr", "il y a 1 an"},
      {3 * 365 * kDay, "3 years ago", "vor 3 Jahren", "il y a 3 ans"},
  };
  // The three catalogues are built once, outside the loop, and shared by every case.
  const shell::I18nManager en = catalogue_for("en_US.UTF-8");
  const shell::I18nManager de = catalogue_for("de_DE.UTF-8");
  const shell::I18nManager fr = catalogue_for("fr_FR.UTF-8");
  for (const Case& c : cases) {
    // The commit time is kNow minus the age and now is kNow itself; streaming c.age labels a
    // failure with the case that broke.
    EXPECT_EQ(relative_date_text(en, kNow - c.age, kNow), c.en) << c.age;
    EXPECT_EQ(relative_date_text(de, kNow - c.age, kNow), c.de) << c.age;
    EXPECT_EQ(relative_date_text(fr, kNow - c.age, kNow), c.fr) << c.age;
    // The engine's English words and the catalogue's agree.
    EXPECT_EQ(relative_time(kNow - c.age, kNow), c.en) << c.age;
  }
}

// Every language formats the same instant: English puts month before day and uses a 12-hour clock
// with AM/PM, German and French put day first on a 24-hour clock with zero-padded fields.
TEST(LocalizedDates, AbsoluteDatesFollowTheLocalesOrder) {
  struct Case {
    int64_t seconds;
    int offset_minutes;
    const char* en;
    const char* de;
    const char* fr;
  };
  // Second row, worked through: 21:30 UTC plus 2 h 35 min is 00:05 UTC on the next day, and the
  // 60-minute offset moves it to 01:05, so the day changes as well. Third row: subtracting 21 h 30
  // min lands on midnight, and adding 12 h gives noon, the case where English must write 12:00 PM.
  // Fourth row: 365 days before the epoch at 00:00 UTC, and 300 minutes west gives 19:00 on the
  // previous day.
  const Case cases[] = {
      {kNow, 0, "12/13/2026 9:30 PM", "13.12.2026 21:30", "13/12/2026 21:30"},
      // An hour east of UTC: the next day, past midnight.
      {kNow + 2 * kHour + 35 * kMinute, 60, "12/14/2026 1:05 AM", "14.12.2026 01:05",
       "14/12/2026 01:05"},
      {kNow - 21 * kHour - 30 * kMinute + 12 * kHour, 0, "12/13/2026 12:00 PM", "13.12.2026 12:00",
       "13/12/2026 12:00"},
      // Before the epoch, west of UTC.
      {-86400 * 365, -300, "12/31/1968 7:00 PM", "31.12.1968 19:00", "31/12/1968 19:00"},
      {951782400, 0, "2/29/2000 12:00 AM", "29.02.2000 00:00", "29/02/2000 00:00"},
  };
  const shell::I18nManager en = catalogue_for("en_US.UTF-8");
  const shell::I18nManager de = catalogue_for("de_DE.UTF-8");
  const shell::I18nManager fr = catalogue_for("fr_FR.UTF-8");
  // The offset is given in minutes east of UTC, so a negative value shifts the wall time
  // backwards.
  for (const Case& c : cases) {
    EXPECT_EQ(absolute_date_text(en, c.seconds, c.offset_minutes), c.en) << c.seconds;
    EXPECT_EQ(absolute_date_text(de, c.seconds, c.offset_minutes), c.de) << c.seconds;
    EXPECT_EQ(absolute_date_text(fr, c.seconds, c.offset_minutes), c.fr) << c.seconds;
  }
}

// The history's rows, built from the snapshot and from the list's pages,
// carry the dates in the window's language, measured on the app's clock.
TEST(LocalizedDates, TheHistoryShowsDatesInTheUsersLanguage) {
  // The wall clock is pinned relative to the commit's real time, so the expected age does not
  // depend on when the test runs.
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  // %ct prints the committer time as Unix seconds followed by a newline; std::stoll reads the
  // leading digits and stops at that newline.
  const std::string time = repo.git({"log", "-1", "--format=%ct"});
  const int64_t committed = std::stoll(time);
  auto de = app_in(repo, "de_DE.UTF-8");
  ASSERT_NE(de, nullptr);
  // A clock exactly three days after the commit gives "vor 3 Tagen" in German. reload() comes
  // after it so the snapshot's dates are measured on this clock.
  de->set_wall_clock([committed] { return committed + 3 * kDay; });
  de->reload();
  // Snapshot path: the relative date stored on the first commit of the loaded snapshot.
  EXPECT_EQ(de->state().snapshot.commits.at(0).relative_date, "vor 3 Tagen");
  // Paged-history path: poll_history fills the history rows, whose first commit must carry the
  // same German text.
  de->poll_history();
  EXPECT_EQ(history_commit(de->state().history, 0).relative_date, "vor 3 Tagen");

  // English keeps the engine's words.
  auto en = app_in(repo, "en_US.UTF-8");
  ASSERT_NE(en, nullptr);
  en->set_wall_clock([committed] { return committed + 3 * kDay; });
  en->reload();
  EXPECT_EQ(en->state().snapshot.commits.at(0).relative_date,
            relative_time(committed, system_seconds()));
}

// An error the program writes comes back in German through dispatch (as
// --invoke sees it), and in English exactly as before.
TEST(LocalizedErrors, ErrorsComeBackInTheUsersLanguage) {
  // The working tree leaves a.txt with one unstaged added line and nothing staged. StageFile on an
  // unknown path, a blank branch name, Commit with nothing staged, StageLines on a line that is
  // not added and ContinueRebase with no rebase are therefore all refused.
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  repo.write("a.txt", "one\ntwo\n");
  struct Case {
    std::string json;
    const char* en;
    const char* de;
  };
  const Case cases[] = {
      {R"({"StageFile":{"path":"nope.txt"}})", "file is no longer unstaged",
       "die Datei hat keine nicht bereitgestellten Änderungen mehr"},
      {R"({"CreateBranch":{"name":"  "}})", "branch name cannot be empty",
       "der Branch-Name darf nicht leer sein"},
      {R"({"Commit":{"message":"x"}})", "there are no staged changes to commit",
       "es gibt keine bereitgestellten Änderungen zum Committen"},
      // Written by the engine, with what it names.
      {R"({"StageLines":{"path":"a.txt","lines":"+9"}})", "line +9 of a.txt is not an added line",
       "Zeile +9 von a.txt ist keine hinzugefügte Zeile"},
      {R"("ContinueRebase")", "there is no rebase in progress", "es läuft kein Rebase"},
  };
  auto en = app_in(repo, "en_US.UTF-8");
  auto de = app_in(repo, "de_DE.UTF-8");
  ASSERT_NE(en, nullptr);
  ASSERT_NE(de, nullptr);
  // Captured before any dispatch, so the comparison after the loop proves that no refused request
  // changed the repository.
  const std::string before = repo.state_fingerprint();
  for (const Case& c : cases) {
    // Each request is dispatched separately to the English app and the German app, and the error
    // message is compared as it comes back.
    EXPECT_EQ(testing::change(*en, c.json).error.message, c.en) << c.json;
    EXPECT_EQ(testing::change(*de, c.json).error.message, c.de) << c.json;
  }
  // All ten refused dispatches must leave the repository exactly as it was.
  EXPECT_EQ(repo.state_fingerprint(), before);
  // The status line after the engine refused says the same.
  EXPECT_EQ(de->state().status_error.value_or(""),
            "Zeile +9 von a.txt ist keine hinzugefügte Zeile");
  EXPECT_EQ(en->state().status_error.value_or(""), "line +9 of a.txt is not an added line");
}

// English must match the engine's own resolve_first_text for both 1 and 2 conflicts. German and
// French are checked against literal words, where the count decides singular or plural and the
// operation word changes the phrase.
TEST(LocalizedErrors, ConflictsToResolveTakeTheLanguagesPlural) {
  const shell::I18nManager en = catalogue_for("en_US.UTF-8");
  const shell::I18nManager de = catalogue_for("de_DE.UTF-8");
  const shell::I18nManager fr = catalogue_for("fr_FR.UTF-8");
  for (std::size_t n : {1u, 2u}) {
    EXPECT_EQ(resolve_first_message(en, n, "committing"), resolve_first_text(n, "committing"));
    EXPECT_EQ(resolve_first_message(en, n, "rebasing"), resolve_first_text(n, "rebasing"));
  }
  EXPECT_EQ(resolve_first_message(de, 1, "stashing"),
            "erst 1 Datei mit Konflikt lösen, dann stashen");
  EXPECT_EQ(resolve_first_message(de, 2, "committing"),
            "erst 2 Dateien mit Konflikten lösen, dann committen");
  EXPECT_EQ(resolve_first_message(fr, 1, "amending"),
            "résolvez 1 fichier en conflit avant de modifier le commit");
  EXPECT_EQ(resolve_first_message(fr, 3, "checking out"),
            "résolvez 3 fichiers en conflit avant d'extraire");
}

// A cherry-pick, a revert and a merge stopped on conflicts, each through
// dispatch in its own copy of one repository: the status line says what
// happened in the user's language, with git's ids in it.
TEST(LocalizedStatus, MergeCherryPickAndRevertSummariesFollowTheLanguage) {
  // Each row is one language with one request; the ids inside `expected` are filled in only after
  // the repository for that row exists.
  struct Case {
    const char* lang;
    const char* json;
    std::string expected;  // "{short}" is the new HEAD, "{picked}" the picked commit
  };
  const std::vector<Case> cases = {
      {"en_US.UTF-8", R"({"CherryPick":{"id":"topic","note":false}})",
       "Cherry-picked {picked} (topic work) as {short}"},
      {"de_DE.UTF-8", R"({"CherryPick":{"id":"topic","note":false}})",
       "Cherry-Pick von {picked} (topic work) als {short}"},
      {"fr_FR.UTF-8", R"({"CherryPick":{"id":"topic","note":false}})",
       "Cherry-pick de {picked} (topic work) appliqué en {short}"},
      {"de_DE.UTF-8", R"({"RevertCommit":{"id":"main"}})",
       "{picked} (main work) rückgängig gemacht als {short}"},
      {"en_US.UTF-8", R"({"MergeBranch":{"name":"clash"}})",
       "Merging clash stopped on 1 conflicted file: resolve them and commit, or abort the merge"},
      {"de_DE.UTF-8", R"({"MergeBranch":{"name":"clash"}})",
       "Merge von clash bei 1 Datei mit Konflikt angehalten: Konflikte lösen und committen oder "
       "den Merge abbrechen"},
      {"fr_FR.UTF-8", R"({"MergeBranch":{"name":"clash"}})",
       "La fusion de clash s'est arrêtée sur 1 fichier en conflit : résolvez-le et commitez, ou "
       "abandonnez la fusion"},
  };
  // A fresh repository per row keeps operations from piling up. Commit ids can differ from row to
  // row, which is why they are substituted rather than written out.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.json);
    // Layout: topic adds g.txt, so cherry-picking it applies cleanly. clash and main both rewrite
    // f.txt, so merging clash stops on one conflict. main's own head is the commit the revert
    // undoes.
    testing_support::TestRepo repo;
    repo.commit_files({{"f.txt", "base\n"}}, "base");
    repo.git({"checkout", "-q", "-b", "topic"});
    repo.commit_files({{"g.txt", "topic\n"}}, "topic work");
    repo.git({"checkout", "-q", "-b", "clash", "main"});
    repo.commit_files({{"f.txt", "clash\n"}}, "clash work");
    repo.git({"checkout", "-q", "main"});
    repo.commit_files({{"f.txt", "main\n"}}, "main work");
    // Only the revert row names main's commit; every other row picks topic. The merge rows have no
    // placeholder, so their `picked` value goes unused.
    const std::string target =
        std::string(c.json).find("Revert") != std::string::npos ? "main" : "topic";
    // --short=7 fixes the abbreviation length, so the id matches the one the status line shows.
    const std::string picked =
        testing_support::trim_newlines(repo.git({"rev-parse", "--short=7", target}));
    auto app = app_in(repo, c.lang);
    ASSERT_NE(app, nullptr);
    const auto outcome = testing::change(*app, c.json);
    ASSERT_EQ(outcome.kind, shell::DispatchOutcome::Kind::Ok) << outcome.error.message;
    // HEAD is read after the dispatch, so {short} is the commit the cherry-pick or revert created.
    // The stopped merge leaves HEAD alone and its text has no placeholder.
    const std::string head =
        testing_support::trim_newlines(repo.git({"rev-parse", "--short=7", "HEAD"}));
    std::string expected = c.expected;
    // Each placeholder is replaced once, at its first occurrence. find returns npos when the
    // template lacks it, as in the merge rows, and then the text is left as it is.
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"{short}", head},
                                      std::pair<std::string, std::string>{"{picked}", picked}}) {
      if (const auto at = expected.find(name); at != std::string::npos)
        expected.replace(at, name.size(), value);
    }
    EXPECT_EQ(app->state().status_notice.value_or(""), expected);
  }
}

// Amending a commit already pushed first asks for the second click, naming
// the button in the user's language.
TEST(LocalizedStatus, AmendOfAPushedCommitAsksInTheUsersLanguage) {
  // The bare repository stands in as origin; pushing with -u makes main track origin/main, so the
  // head commit is already published.
  testing_support::TempDir remote;
  testing_support::run({"git", "init", "-q", "--bare", remote.str()});
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "pushed words");
  repo.git({"remote", "add", "origin", remote.str()});
  repo.git({"push", "-q", "-u", "origin", "main"});
  const std::string head = repo.head();
  const std::pair<const char*, const char*> cases[] = {
      {"en_US.UTF-8",
       "This commit is already on origin/main; amending rewrites published history — click Amend "
       "anyway to amend"},
      {"de_DE.UTF-8",
       "Dieser Commit ist schon auf origin/main; Ändern schreibt veröffentlichten Verlauf um – zum "
       "Ändern auf „Trotzdem ändern“ klicken"},
      {"fr_FR.UTF-8",
       "Ce commit est déjà sur origin/main ; le modifier réécrit un historique publié — cliquez "
       "sur "
       "« Modifier quand même » pour modifier"},
  };
  // Every language gets a new app on the same repository. The first amend request only asks, so
  // each iteration starts from the same pushed head.
  for (const auto& [lang, expected] : cases) {
    auto app = app_in(repo, lang);
    ASSERT_NE(app, nullptr);
    // A single call must stop at the confirmation notice rather than rewrite the commit.
    app->amend_with("rewritten", false);
    EXPECT_EQ(app->state().status_notice.value_or(""), expected) << lang;
    // The head is unchanged: the commit was not rewritten on the first request.
    EXPECT_EQ(repo.head(), head) << "the first request only asks";
  }
}

// A pull's result on the status line: a fast-forward by one commit, then a
// rebase over diverged branches (the pull band's choice), with the remote
// worker on the test's thread.
TEST(LocalizedStatus, PullResultsFollowTheLanguage) {
  // The same pull flow runs per language: first a fast-forward by one upstream commit, then a
  // rebase chosen after the branches diverge.
  struct Case {
    const char* lang;
    const char* fast_forward;
    const char* rebased;
  };
  const Case cases[] = {
      {"en_US.UTF-8", "Pulled origin: 1 new commit on main",
       "Pulled origin: main rebased onto its upstream"},
      {"de_DE.UTF-8", "Pull von origin: 1 neuer Commit auf main",
       "Pull von origin: main per Rebase auf seinen Upstream gesetzt"},
      {"fr_FR.UTF-8", "Pull depuis origin : 1 nouveau commit sur main",
       "Pull depuis origin : main rebasée sur sa branche amont"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    // Each case builds its own upstream: a seed repository, a bare clone of it, and a repo whose
    // main tracks origin/main. One more pushed seed commit leaves repo exactly one commit behind,
    // which is the fast-forward case.
    testing_support::TempDir upstream_dir("gc-pull-words");
    testing_support::TestRepo seed;
    seed.commit_files({{"f.txt", "base\n"}}, "base");
    const std::string bare = (upstream_dir.path() / "up.git").string();
    testing_support::run({"git", "clone", "-q", "--bare", seed.str(), bare});
    testing_support::TestRepo repo;
    repo.git({"remote", "add", "origin", bare});
    repo.git({"fetch", "-q", "origin"});
    repo.git({"checkout", "-q", "-B", "main", "--track", "origin/main"});
    seed.commit_files({{"u.txt", "upstream\n"}}, "upstream work");
    seed.git({"push", "-q", bare, "main"});

    auto app = app_in(repo, c.lang);
    ASSERT_NE(app, nullptr);
    // The job runs synchronously inside the spawner and an empty Status is returned, so the job
    // has already finished when poll_remote is called.
    app->set_remote_spawner([](RemoteJob job) {
      run_remote_job(std::move(job));
      return Status{};
    });
    // start_remote returns no value when the job started; any value would be the reason it did not
    // start.
    ASSERT_EQ(app->start_remote(RemoteKind::Pull, std::nullopt, std::nullopt), std::nullopt);
    app->poll_remote();
    // On failure, the status error is printed next to the missing notice.
    EXPECT_EQ(app->state().status_notice.value_or(""), c.fast_forward)
        << app->state().status_error.value_or("");

    // Upstream gains a commit and repo gains a local one, so neither side contains the other and
    // the branches have diverged.
    seed.commit_files({{"v.txt", "upstream\n"}}, "more upstream work");
    seed.git({"push", "-q", bare, "main"});
    repo.commit_files({{"l.txt", "local\n"}}, "local work");
    // Takes the rebase choice directly, without going through the window's band.
    app->choose_pull(/*rebase=*/true);
    app->poll_remote();
    EXPECT_EQ(app->state().status_notice.value_or(""), c.rebased);
    // After the rebase, the single local commit sits directly on the fetched upstream head.
    EXPECT_EQ(repo.git({"rev-parse", "HEAD~1"}), repo.git({"rev-parse", "origin/main"}));
  }
}

// The window prompts' status lines: a passphrase left empty, a sign-in
// cancelled.
TEST(LocalizedStatus, PromptStatusLinesFollowTheLanguage) {
  // One repository serves all three languages; each case opens a new app in it.
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "initial");
  struct Case {
    const char* lang;
    const char* passphrase;
    const char* cancelled;
  };
  const Case cases[] = {
      {"en_US.UTF-8", "Enter the passphrase of the SSH key",
       "Sign-in to https://git.example cancelled; the operation did not run"},
      {"de_DE.UTF-8", "Die Passphrase des SSH-Schlüssels eingeben",
       "Anmeldung bei https://git.example abgebrochen; der Vorgang wurde nicht ausgeführt"},
      {"fr_FR.UTF-8", "Saisissez la phrase secrète de la clé SSH",
       "Connexion à https://git.example annulée ; l'opération n'a pas été lancée"},
  };
  for (const Case& c : cases) {
    auto app = app_in(repo, c.lang);
    ASSERT_NE(app, nullptr);
    // The passphrase prompt is set up directly, and it is submitted with nothing typed, which must
    // produce the localized request for the passphrase.
    app->state().passphrase_prompt = PassphrasePrompt{"/home/q_user/.ssh/id_ed25519", false};
    app->submit_passphrase();
    EXPECT_EQ(app->state().status_error.value_or(""), c.passphrase) << c.lang;
    // The passphrase prompt is cleared before the sign-in prompt is set up and cancelled, so that
    // cancellation is what produces the second status error.
    app->state().passphrase_prompt.reset();
    app->state().sign_in_prompt = SignInPrompt{"https://git.example", false};
    app->cancel_sign_in();
    EXPECT_EQ(app->state().status_error.value_or(""), c.cancelled) << c.lang;
  }
}

TEST(LocalizedHelp, HelpIsWrittenInTheUsersLanguage) {
  // rfind(prefix, 0) == 0 is a starts-with test: the German usage line must open the text.
  const std::string german = shell::usage_text(make_launch_config(catalogue_for("de_DE.UTF-8")));
  EXPECT_EQ(german.rfind("Aufruf: git-client [OPTIONEN] [PATH...]\n", 0), 0u) << german;
  // These lines may appear anywhere in the text. Option names and the PATH placeholder stay
  // untranslated, while value names such as NACHRICHT and the descriptions are German.
  for (const char* line :
       {"  --stage-commit NACHRICHT  Alle Änderungen bereitstellen und mit NACHRICHT committen",
        "  --help, -h                Diese Hilfe anzeigen und beenden\n", "\nAnsichten: changes,",
        "Öffnet das Repository in oder über PATH"})
    EXPECT_NE(german.find(line), std::string::npos) << line;

  // The English text is pinned from its first line through the "Options:" heading, blank lines and
  // line breaks included.
  const std::string english = shell::usage_text(make_launch_config(testing::english()));
  EXPECT_EQ(english.rfind("Usage: git-client [OPTIONS] [PATH...]\n\n"
                          "Opens the repository at or above PATH (a file opens its repository; "
                          "of several, the\n"
                          "first); without PATH, the repository named by GIT_CLIENT_REPO, else "
                          "the one at or above the current\n"
                          "directory.\n\nOptions:\n",
                          0),
            0u)
      << english;
  EXPECT_NE(english.find("  --help, -h                Show this help and exit\n"),
            std::string::npos);
  EXPECT_NE(english.find("\nEvery option with a value also accepts --option=VALUE.\n"),
            std::string::npos);
}

// The command line's errors in the user's language: the shell's parser and
// --invoke say what the program hands them, the launch checks their own;
// the options, ids and paths stay as typed.
TEST(LocalizedCommandLine, ErrorsFollowTheLanguage) {
  // A committed file gives the app a repository to open for the --invoke check.
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "a\n"}}, "initial");
  struct Case {
    const char* lang;
    const char* unknown_option;
    const char* size;
    const char* no_action;
    const char* missing;
  };
  const Case cases[] = {
      {"en_US.UTF-8", "git-client: unknown option '--bogus' (see --help)",
       "git-client: invalid size '9x'; expected WIDTHxHEIGHT from 1 to 16384, e.g. 1280x800",
       "resource \"git_client.changes\" has no action \"fly\"\n",
       "GIT_CLIENT_REPO names a path that does not exist: /nowhere/q_missing"},
      {"de_DE.UTF-8", "git-client: unbekannte Option '--bogus' (siehe --help)",
       "git-client: ungültige Größe '9x'; erwartet wird BREITExHÖHE von 1 bis 16384, z. B. "
       "1280x800",
       "Ressource \"git_client.changes\" hat keine Aktion \"fly\"\n",
       "GIT_CLIENT_REPO nennt einen Pfad, der nicht existiert: /nowhere/q_missing"},
      {"fr_FR.UTF-8", "git-client: option inconnue '--bogus' (voir --help)",
       "git-client: taille non valide '9x' ; attendu : LARGEURxHAUTEUR de 1 à 16384, par exemple "
       "1280x800",
       "la ressource « git_client.changes » n'a pas d'action « fly »\n",
       "GIT_CLIENT_REPO désigne un chemin qui n'existe pas : /nowhere/q_missing"},
  };
  // Any outcome other than a CommandLineError becomes "(no error)", so a parse that wrongly
  // succeeds still shows up as a readable mismatch.
  const auto error_of = [](const shell::LaunchConfig& config, std::vector<std::string> words) {
    const auto outcome = shell::parse_command_line(config, words);
    const auto* error = std::get_if<shell::CommandLineError>(&outcome);
    return error == nullptr ? std::string("(no error)") : error->message;
  };
  for (const Case& c : cases) {
    const shell::I18nManager catalogue = catalogue_for(c.lang);
    const shell::LaunchConfig config = make_launch_config(catalogue);
    EXPECT_EQ(error_of(config, {"--bogus"}), c.unknown_option) << c.lang;
    // "9x" has no height, which triggers the size error; the range and example values appear in
    // every language.
    EXPECT_EQ(error_of(config, {"--size", "9x"}), c.size) << c.lang;

    auto app = app_in(repo, c.lang);
    ASSERT_NE(app, nullptr);
    // A registry filled by register_actions and a store with no path give run_invoke what it needs
    // without reading or writing settings.
    shell::ActionRegistry registry;
    register_actions(registry);
    shell::persist::DocumentStore store(std::nullopt, "no settings in this test");
    std::ostringstream err;
    // An unknown action name must exit with 1 and write the localized message, with its trailing
    // newline, to `err`. The error texts come from the same launch config the parser used.
    EXPECT_EQ(shell::run_invoke(*app, registry, store,
                                shell::InvokeRequest{"git_client.changes", "fly", std::nullopt},
                                err, {}, config.error_texts),
              1);
    EXPECT_EQ(err.str(), c.no_action) << c.lang;

    // invoke_check reports the missing GIT_CLIENT_REPO path in the language's words; "(none)"
    // marks a check that found nothing wrong.
    EXPECT_EQ(invoke_check(catalogue, env_of({{"GIT_CLIENT_REPO", "/nowhere/q_missing"}}))
                  .value_or("(none)"),
              c.missing)
        << c.lang;
  }
}

// The resource tree: labels of collections and actions in the user's
// language, kinds, ids and action names as they are.
TEST(LocalizedResources, LabelsFollowTheLanguageNamesStay) {
  // The unstaged edit gives the first collection a file child, which the checks further down read.
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  repo.write("a.txt", "one\ntwo\n");
  // resources() is read once per language and kept, while the app built for it is released at the
  // end of the statement.
  const auto en = app_in(repo, "en_US.UTF-8")->resources().value();
  const auto de = app_in(repo, "de_DE.UTF-8")->resources().value();
  // Returns the label of the named action on one resource, or "(missing)" so that an absent action
  // fails visibly.
  const auto action = [](const shell::Resource& r, std::string_view name) -> std::string {
    for (const auto& a : r.actions)
      if (a.name == name) return a.label;
    return "(missing)";
  };
  EXPECT_EQ(action(en, "stage-all"), "Stage all changes");
  EXPECT_EQ(action(de, "stage-all"), "Alle Änderungen bereitstellen");
  // Ids and the shape of the tree do not depend on the language; only the labels change.
  EXPECT_EQ(en.id, de.id);
  ASSERT_EQ(en.children.size(), de.children.size());
  EXPECT_EQ(en.children[0].label, "Changes");
  EXPECT_EQ(de.children[0].label, "Änderungen");
  // The first file in the first collection, matched by id against the English tree so the same
  // file is compared in both.
  const shell::Resource& file = de.children[0].children.at(0);
  EXPECT_EQ(file.id, en.children[0].children.at(0).id);
  EXPECT_EQ(action(file, "stage"), "Datei bereitstellen");
  EXPECT_EQ(action(file, "discard"), "Änderungen der Datei verwerfen");
}

// A resource's label that puts words around a name (a change's area, a
// recent repository's missing folder) takes the language's words and keeps
// the name.
TEST(LocalizedResources, LabelsAroundNamesFollowTheLanguage) {
  testing_support::TestRepo repo;
  repo.commit_files({{"a.txt", "one\n"}}, "initial");
  repo.write("a.txt", "one\ntwo\n");
  // The file's name itself contains " — staged", so the expected labels show the name kept
  // verbatim, with the area word appended after it.
  repo.write("new — staged.txt", "n\n");
  // A depth-first walk with an explicit stack returns the label of the first resource whose id
  // starts with `id_start`, or "(missing)".
  const auto label_of = [](const shell::Resource& root, const std::string& id_start) {
    std::vector<const shell::Resource*> todo{&root};
    while (!todo.empty()) {
      const shell::Resource* r = todo.back();
      todo.pop_back();
      if (r->id.starts_with(id_start)) return r->label;
      for (const auto& child : r->children) todo.push_back(&child);
    }
    return std::string("(missing)");
  };
  struct Case {
    const char* lang;
    const char* unstaged;
    const char* untracked;
    const char* missing;
  };
  const Case cases[] = {
      {"en_US.UTF-8", "a.txt — unstaged", "new — staged.txt — untracked",
       "/nowhere/q_gone (folder missing)"},
      {"de_DE.UTF-8", "a.txt — nicht bereitgestellt", "new — staged.txt — unversioniert",
       "/nowhere/q_gone (Ordner fehlt)"},
      {"fr_FR.UTF-8", "a.txt — non indexé", "new — staged.txt — non suivi",
       "/nowhere/q_gone (dossier introuvable)"},
  };
  for (const Case& c : cases) {
    auto app = app_in(repo, c.lang);
    ASSERT_NE(app, nullptr);
    // A recent repository marked not present makes the tree label it with the language's
    // missing-folder words.
    RecentRepository gone;
    gone.path = "/nowhere/q_gone";
    gone.present = false;
    // The entry is appended to the state before the tree is built, so that it appears in the tree.
    app->state().recent.push_back(gone);
    const shell::Resource tree = app->resources().value();
    EXPECT_EQ(label_of(tree, "git_client.diff:unstaged:"), c.unstaged) << c.lang;
    EXPECT_EQ(label_of(tree, "git_client.diff:untracked:"), c.untracked) << c.lang;
    EXPECT_EQ(label_of(tree, "git_client.recent-repository:"), c.missing) << c.lang;
  }
}

// A conflicted path's label names how it conflicts, and the operation's
// actions take the language's words too.
TEST(LocalizedResources, ConflictLabelsFollowTheLanguage) {
  // main and side both rewrite f.txt, so the cherry-pick of side stops with a conflict; a non-zero
  // git status confirms it stopped.
  testing_support::TestRepo repo;
  repo.commit_files({{"f.txt", "one\n"}}, "base");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_files({{"f.txt", "side\n"}}, "side");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"f.txt", "main\n"}}, "main");
  ASSERT_NE(repo.git_result({"cherry-pick", "side"}).status, 0);
  struct Case {
    const char* lang;
    const char* conflict;
    const char* abort;
    const char* take_ours;
  };
  const Case cases[] = {
      {"en_US.UTF-8", "f.txt — both modified", "Abort cherry-pick", "Take ours"},
      {"de_DE.UTF-8", "f.txt — beidseitig geändert", "Cherry-Pick abbrechen", "Unsere übernehmen"},
      {"fr_FR.UTF-8", "f.txt — modifié des deux côtés", "Annuler le cherry-pick",
       "Garder la nôtre"},
  };
  // Returns the label of the named action in a list, or "(missing)".
  const auto label_of = [](const std::vector<shell::ActionSpec>& actions, std::string_view name) {
    for (const auto& a : actions)
      if (a.name == name) return a.label;
    return std::string("(missing)");
  };
  for (const Case& c : cases) {
    auto app = app_in(repo, c.lang);
    ASSERT_NE(app, nullptr);
    const shell::Resource tree = app->resources().value();
    // The first child of the first collection is taken to be the conflicted file.
    const shell::Resource& conflict = tree.children.at(0).children.at(0);
    // The conflict's id is the same in every language.
    EXPECT_EQ(conflict.id, "git_client.conflict:662e747874") << c.lang;
    EXPECT_EQ(conflict.label, c.conflict) << c.lang;
    EXPECT_EQ(label_of(conflict.actions, "take-ours"), c.take_ours) << c.lang;
    // The action keeps the name "abort-merge", while its label names the operation actually in
    // progress, a cherry-pick.
    EXPECT_EQ(label_of(tree.actions, "abort-merge"), c.abort) << c.lang;
  }
}

}  // namespace
}  // namespace gitclient
