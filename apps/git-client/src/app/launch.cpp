/*
 * Turns the environment and command line into a running application. It installs the message
 * catalogue, works out which repository a launch or script acts on, and builds the GitClientApp
 * through factories that the shell calls. Paths come from GIT_CLIENT_REPO, the PATH operand or the
 * current directory, pass through repository_start and workdir_of, and end in load_snapshot or a
 * background load. GIT_CLIENT_SAMPLE skips all of that and uses the sample snapshot.
 * make_launch_config gathers the factories and hooks into one LaunchConfig, and each lambda
 * captures its own copy of the catalogue.
 */
#include "app/launch.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/error_texts.h"
#include "app/message_catalogues.h"
#include "app/status_texts.h"
#include "engine/commit_ops.h"
#include "engine/index_ops.h"
#include "engine/repository.h"
#include "engine/sample_repository.h"
#include "shell/headless.h"
#include "shell/persist.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// A variable that is unset and one that is not valid UTF-8 are both treated as absent, so callers
// fall back quietly; script_repository_path reads the raw value instead, so it can report the bad
// encoding.
std::optional<std::string> env_text(const shell::EnvLookup& env, const char* name) {
  auto value = env(name);
  if (!value || !is_valid_utf8(*value)) return std::nullopt;
  return value;
}

// Uses the error_code overload, so a failure becomes nullopt instead of an exception; callers then
// fall back to "." or leave the path input empty.
std::optional<std::string> current_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  if (ec) return std::nullopt;
  return cwd.string();
}

// A launch failure's text in the user's language; exactly the error's text
// in the default locale.
std::string launch_error_text(const shell::I18nManager& catalogue, const Error& error) {
  // A pseudo catalogue always goes through error_part_text, even when its locale equals the
  // default one.
  if (!catalogue.pseudo() && catalogue.locale() == catalogue.default_locale()) return error.text();
  return error_part_text(catalogue, error);
}

}  // namespace

// Each embedded catalogue file becomes one LocaleResource that owns its strings; install_system
// receives them with "en-US" named as the default and `env` for the choice of language.
shell::Expected<shell::I18nManager> install_catalogue(const shell::EnvLookup& env) {
  std::vector<shell::LocaleResource> resources;
  for (const MessageCatalogueFile& file : message_catalogue_files())
    resources.push_back({std::string(file.locale), std::string(file.text)});
  return shell::I18nManager::install_system("en-US", std::move(resources), env);
}

// Unlike script_repository_path, an invalid GIT_CLIENT_REPO silently yields the current directory
// here, while a valid but empty value is returned as the empty string.
std::string repository_path_from_env(const shell::EnvLookup& env) {
  if (auto repo = env_text(env, "GIT_CLIENT_REPO")) return *repo;
  if (auto cwd = current_directory()) return *cwd;
  return ".";
}

Result<std::string> script_repository_path(const shell::EnvLookup& env) {
  const std::optional<std::string> raw = env("GIT_CLIENT_REPO");
  // Unset is never an error: the same fallback as a window launch (current directory, else ".").
  if (!raw) return repository_path_from_env(env);
  if (!is_valid_utf8(*raw))
    return Error("GIT_CLIENT_REPO is not valid UTF-8").with_words("git-cli-repo-not-utf8");
  if (raw->empty())
    return Error("GIT_CLIENT_REPO is set but empty").with_words("git-cli-repo-empty");
  // Through the error_code overload, a path whose check fails counts as missing instead of
  // throwing.
  std::error_code ec;
  if (!std::filesystem::exists(*raw, ec)) {
    return Error("GIT_CLIENT_REPO names a path that does not exist: " + *raw)
        .with_words("git-cli-repo-missing", {{"path", *raw}});
  }
  // The path must also hold a repository; the opener's error is passed on unchanged, and on
  // success only the checked path is returned.
  if (auto repo = open_repository(*raw); !repo.ok()) return repo.error();
  return *raw;
}

std::optional<std::string> invoke_check(const shell::I18nManager& catalogue,
                                        const shell::EnvLookup& env) {
  // Any value other than "" or "0" asks for the sample, the same rule as sample_asked; "yes" skips
  // the check, "0" does not.
  if (auto sample = env_text(env, "GIT_CLIENT_SAMPLE"); sample && *sample != "" && *sample != "0") {
    return std::nullopt;  // the sample repository: GIT_CLIENT_REPO is not read
  }
  // Only a set GIT_CLIENT_REPO is validated; unset means the check passes.
  if (!env("GIT_CLIENT_REPO")) return std::nullopt;
  auto path = script_repository_path(env);
  // A returned text is the failure in the user's language; nullopt means the check passed.
  if (!path.ok()) return launch_error_text(catalogue, path.error());
  return std::nullopt;
}

std::string repository_start(const std::string& path) {
  std::error_code ec;
  // Example: an existing file "src/main.cpp" yields "src", and a bare "README.md" has an empty
  // parent and yields ".". Directories, missing paths and paths whose check fails through `ec`
  // come back unchanged.
  if (std::filesystem::is_regular_file(path, ec)) {
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
  }
  return path;
}

bool sample_asked(const shell::EnvLookup& env) {
  auto sample = env_text(env, "GIT_CLIENT_SAMPLE");
  return sample && *sample != "" && *sample != "0";
}

std::unique_ptr<GitClientApp> build_default_app(const shell::I18nManager& catalogue,
                                                const shell::EnvLookup& env) {
  // No operand and no --sample: everything comes from `env`, with a complete load.
  return build_launch_app(catalogue, std::nullopt, false, env);
}

std::unique_ptr<GitClientApp> build_launch_app(const shell::I18nManager& catalogue,
                                               const std::optional<std::string>& operand,
                                               bool sample, const shell::EnvLookup& env) {
  // Defaults to LaunchLoad::Complete, so every diff is read before this returns.
  return build_launch_app(catalogue, operand, sample, LaunchLoad::Complete, env);
}

std::unique_ptr<GitClientApp> build_launch_app(const shell::I18nManager& catalogue,
                                               const std::optional<std::string>& operand,
                                               bool sample, LaunchLoad load,
                                               const shell::EnvLookup& env) {
  // The sample wins over any operand or GIT_CLIENT_REPO; with GIT_CLIENT_SAMPLE=1 a named PATH is
  // ignored.
  if (sample || sample_asked(env)) {
    return std::make_unique<GitClientApp>(sample_snapshot(), catalogue, env);
  }
  const std::string path = operand ? repository_start(*operand) : repository_path_from_env(env);
  // When no work tree is found the raw path stands as the root, and loading is still attempted
  // below.
  const auto workdir = workdir_of(path);
  const std::string root = workdir ? workdir->string() : path;
  // Opening large repositories: the window reads the repository after it is shown.
  if (load == LaunchLoad::InBackground && workdir) {
    // A background load needs a found work tree; InBackground without one falls through to the
    // Selected load below, which decides between a snapshot and the empty state.
    auto app = std::make_unique<GitClientApp>(LoadedSnapshot{}, catalogue, env);
    app->start_loading(path, root);
    return app;
  }
  // Complete reads every diff; FirstScreen, and InBackground without a work tree, read only the
  // selected one, and continue_loading is then called for the rest.
  const SnapshotDiffs diffs =
      load == LaunchLoad::Complete ? SnapshotDiffs::All : SnapshotDiffs::Selected;
  if (auto loaded = load_snapshot(path, WallClock(system_seconds), diffs)) {
    auto app = std::make_unique<GitClientApp>(std::move(*loaded), catalogue, env);
    app->set_root(root);
    if (diffs == SnapshotDiffs::Selected) app->continue_loading();
    return app;
  }
  // No snapshot could be loaded: the empty state, marked as having no repository.
  auto app = std::make_unique<GitClientApp>(LoadedSnapshot{}, catalogue, env);
  app->set_no_repository(true);
  if (operand) {
    // The path the user named stays in the input, with the reason beside it.
    app->state().path_input.set_text(utf8_lossy(*operand));
    // The operand, passed through utf8_lossy, fills {path} in the no-repository message.
    app->state().status_error =
        catalogue.format(MSG_STATUS_NO_REPOSITORY_AT, {{"path", utf8_lossy(*operand)}});
  } else if (auto cwd = current_directory()) {
    app->state().path_input.set_text(utf8_lossy(*cwd));
  }
  return app;
}

std::unique_ptr<GitClientApp> build_for_screen(const shell::I18nManager& catalogue, bool narrow,
                                               const std::optional<std::string>& screen) {
  // The one-screen form has no operand and no --sample, so in narrow mode the sample is turned on
  // unless GIT_CLIENT_REPO is set.
  return build_for_screen(catalogue, narrow, screen, std::nullopt, false);
}

std::unique_ptr<GitClientApp> build_for_screen(const shell::I18nManager& catalogue, bool narrow,
                                               const std::optional<std::string>& screen,
                                               const std::optional<std::string>& operand,
                                               bool sample) {
  // Narrow shots show the sample unless a repository is named; a screen in
  // the window or a screenshot shows what a plain launch would open.
  if (narrow && !operand && std::getenv("GIT_CLIENT_REPO") == nullptr) {
    // setenv changes the process environment for the rest of the run, and the default environment
    // lookup of build_launch_app below then sees GIT_CLIENT_SAMPLE.
    setenv("GIT_CLIENT_SAMPLE", "1", 1);
  }
  // Set for every narrow shot, even when a repository is named.
  if (narrow) setenv("GIT_CLIENT_FLAP_OPEN", "1", 1);
  // "empty" skips loading entirely and builds the app without an environment lookup.
  if (screen && *screen == "empty") {
    auto app = std::make_unique<GitClientApp>(LoadedSnapshot{}, catalogue);
    app->set_no_repository(true);
    return app;
  }
  auto app = build_launch_app(catalogue, operand, sample);
  // No screen name: the plain launch exactly as built.
  if (!screen) return app;
  if (*screen == "split") {
    app->state().view.split = true;
    app->state().settings_fixed_at_start = true;
  } else if (*screen == "history") {
    app->set_screen(Screen::History);
  } else if (*screen == "branches") {
    app->set_screen(Screen::Branches);
  } else if (*screen == "commit") {
    app->state().commit_input.set_text("Flush the blur pass before presenting");
  } else if (*screen == "message") {
    // A message with a body: a summary past the soft limit, a body line past
    // the guide.
    app->state().commit_input.set_text(
        "Flush the blur pass before presenting the composited frame\n\n"
        "The compositor presented the frame while the blur pass was still running on the "
        "second queue.\n- wait on the pass's fence\n- drop the extra copy");
    // The caret at the end of the long body line: the view scrolls to show
    // the summary's mark and the guide.
    shell::TextInput& input = app->state().commit_input;
    // The caret goes just past the 6 characters of "queue.", at the end of the long body line; a
    // select with equal ends places a caret with no selection.
    const std::size_t at = input.text().find("queue.") + 6;
    input.select(at, at);
    app->set_focus(Focus::Commit);
  } else if (*screen == "discard") {
    // Only the confirmation is set; nothing is discarded.
    app->state().pending = PendingConfirmation::discard_file();
  }
  // Finding things: the history narrowed to GIT_CLIENT_SEARCH's matches,
  // or to the commits that changed GIT_CLIENT_FILE.
  if (*screen == "search") {
    // An unset GIT_CLIENT_SEARCH still switches to History, unfiltered; the same holds for
    // GIT_CLIENT_FILE below.
    const char* query = std::getenv("GIT_CLIENT_SEARCH");
    app->set_screen(Screen::History);
    if (query != nullptr) app->search_history_now(query);
  } else if (*screen == "file-history") {
    const char* path = std::getenv("GIT_CLIENT_FILE");
    app->set_screen(Screen::History);
    if (path != nullptr) app->file_history_now(path, "");
  }
  // A screenshot is one frame: the selected commit's files are in it.
  if (app->state().screen == Screen::History) app->load_commit_contents_now();
  return app;
}

shell::HookResult command_line_hook(const shell::I18nManager& catalogue,
                                    const shell::LaunchArgs& args) {
  if (auto message = args.value("--stage-commit")) {
    // A PATH given with it names the repository, as for the window.
    Result<std::string> named = script_repository_path();
    if (const auto operand = args.operand()) {
      const std::string start = repository_start(*operand);
      // The operand's repository must open; its error replaces the environment's result.
      if (auto repo = open_repository(start); !repo.ok()) {
        named = repo.error();
      } else {
        named = start;
      }
    }
    // Each failure wraps the localized reason into the message named by `key`.
    const auto failed = [&catalogue](const char* key, const Error& error) {
      return catalogue.format(key, {{"reason", launch_error_text(catalogue, error)}});
    };
    if (!named.ok()) return failed("git-cli-could-not-stage", named.error());
    const std::string& path = *named;
    // A staging error stops before anything is committed.
    if (Status staged = stage_all(path); !staged.ok()) {
      return failed("git-cli-could-not-stage", staged.error());
    }
    auto committed = commit(path, *message);
    if (!committed) return failed("git-cli-could-not-commit", committed.error());
    // Prints what commit returned, followed by the repository path.
    std::cout << "git_client: committed " << *committed << " to " << path << "\n";
    return shell::HookOutcome::Handled;
  }
  if (auto shot = args.value("--shots-narrow")) {
    auto app = build_for_screen(catalogue, /*narrow=*/true, args.screen(), args.operand(),
                                args.flag("--sample"));
    // A fresh shell State for the harness; build_for_screen runs in narrow mode, so the sample
    // shows unless a repository is named.
    shell::State state;
    auto harness = shell::FrameHarness::new_with_theme(state, *app, NARROW_SHOT_WIDTH,
                                                       NARROW_SHOT_HEIGHT, shell::shot_theme(args));
    const shell::RenderStatus written = harness.render_png(*shot);
    // A write failure becomes the hook's result text, naming the file.
    if (!written) return "could not write shot to " + *shot + ": " + written.error;
    std::cout << "git_client: wrote shot to " << *shot << "\n";
    // When a screenshot is also asked for, NotHandled lets the launch go on after the narrow shot;
    // otherwise the hook ends it.
    return args.screenshot() ? shell::HookOutcome::NotHandled : shell::HookOutcome::Handled;
  }
  return shell::HookOutcome::NotHandled;
}

shell::LaunchConfig make_launch_config(const shell::I18nManager& catalogue) {
  shell::LaunchConfig config;
  config.app_id = APP_ID;
  config.program_name = "git-client";
  config.version = "0.1.0";
  config.value_options = {"--stage-commit", "--shots-narrow"};
  config.flag_options = {"--sample"};
  config.operand_name = "PATH";
  fill_help_texts(config, catalogue);
  fill_command_line_texts(config, catalogue);
  // Ten names in all, the last two appended; "changes" has no branch in build_for_screen, so it
  // shows the plain launch.
  config.screen_names = {"changes", "split",   "history", "branches",
                         "commit",  "discard", "empty",   "message"};
  config.screen_names.insert(config.screen_names.end(), {"search", "file-history"});
  // Each factory copies the catalogue into its lambda, so the config does not rely on the caller's
  // object staying alive.
  config.default_factory = [catalogue]() -> std::unique_ptr<shell::App> {
    return build_default_app(catalogue);
  };
  // The colour theme: --theme keeps the window in the theme it names.
  const auto theme_of = [](const shell::LaunchArgs& args, std::unique_ptr<GitClientApp> app) {
    // A null app passes through; the theme is fixed only when --theme was given.
    if (app && args.theme()) app->fix_theme();
    return app;
  };
  config.screen_factory = [catalogue,
                           theme_of](const shell::LaunchArgs& args) -> std::unique_ptr<shell::App> {
    // Named screens always load completely with narrow off, then get the --theme rule.
    return theme_of(args, build_for_screen(catalogue, /*narrow=*/false, args.screen(),
                                           args.operand(), args.flag("--sample")));
  };
  // A screenshot: the repository is read while the renderer starts, and
  // waited for before the frame (before_single_frame).
  config.launch_factory = [catalogue,
                           theme_of](const shell::LaunchArgs& args) -> std::unique_ptr<shell::App> {
    return theme_of(args, build_launch_app(catalogue, args.operand(), args.flag("--sample"),
                                           LaunchLoad::InBackground));
  };
  // Opening large repositories: the window is shown before the repository is read.
  config.window_factory = [catalogue,
                           theme_of](const shell::LaunchArgs& args) -> std::unique_ptr<shell::App> {
    return theme_of(args, build_launch_app(catalogue, args.operand(), args.flag("--sample"),
                                           LaunchLoad::InBackground));
  };
  // The title comes from the catalogue, and the actions are registered in the host's registry.
  config.window_setup = [catalogue](shell::AppHost& host) {
    host.set_window_title(catalogue.lookup(MSG_TEXT_GIT_CLIENT));
    register_actions(host.action_registry_mut());
  };
  config.command_line_hook = [catalogue](const shell::LaunchArgs& args) {
    return command_line_hook(catalogue, args);
  };
  // The check reads the environment through the default lookup.
  config.invoke_check = [catalogue] { return invoke_check(catalogue); };
  config.default_window_size = [] { return shell::Size{DEFAULT_WIDTH, DEFAULT_HEIGHT}; };
  config.persistence_opener = [](const std::string& app_id) {
    return shell::persist::open(app_id);
  };
  return config;
}

}  // namespace gitclient
