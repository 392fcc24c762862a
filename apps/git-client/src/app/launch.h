// Starting the program: the message catalogue, the factories that build the
// application from the environment, the headless command-line modes and the
// launch configuration handed to the shell.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/git_client_app.h"
#include "shell/catalogue.h"
#include "shell/launch.h"
#include "support/result.h"

namespace gitclient {

inline constexpr const char* APP_ID = "so.pexa.git-client";
inline constexpr double DEFAULT_WIDTH = 1280;
inline constexpr double DEFAULT_HEIGHT = 800;
inline constexpr double NARROW_SHOT_WIDTH = 680;
inline constexpr double NARROW_SHOT_HEIGHT = 860;

// The catalogue with "en-US" (default) and "de-DE".
shell::Expected<shell::I18nManager> install_catalogue(
    const shell::EnvLookup& env = shell::process_env);

// The repository path of the environment: GIT_CLIENT_REPO, else the current
// directory, else ".".
std::string repository_path_from_env(const shell::EnvLookup& env = shell::process_env);

// The repository a script acts on (--stage-commit, --invoke): the value of
// GIT_CLIENT_REPO when it is set, else the current directory, else ".". A
// GIT_CLIENT_REPO that is set but unusable (not valid UTF-8, empty, a path
// that does not exist, no repository there) is an error, never a silent fall
// back to the current directory.
Result<std::string> script_repository_path(const shell::EnvLookup& env = shell::process_env);

// The check run before --invoke: an error text when GIT_CLIENT_REPO is set
// but unusable (see script_repository_path) and no sample is asked for.
std::optional<std::string> invoke_check(const shell::I18nManager& catalogue,
                                        const shell::EnvLookup& env = shell::process_env);

// The default factory: the sample repository, the repository of the
// environment, or the empty state. Never fails.
std::unique_ptr<GitClientApp> build_default_app(const shell::I18nManager& catalogue,
                                                const shell::EnvLookup& env = shell::process_env);

// The directory where the search for the repository of `path` starts: its
// parent for a file, else `path` itself.
std::string repository_start(const std::string& path);

// The application of a launch: the sample when `sample` is set or
// GIT_CLIENT_SAMPLE asks for it; else the repository at or above `operand`
// (a file: its repository), else the one of the environment. Without a
// repository, the empty state; a named path stays in its input with the
// reason on the status line.
std::unique_ptr<GitClientApp> build_launch_app(const shell::I18nManager& catalogue,
                                               const std::optional<std::string>& operand,
                                               bool sample,
                                               const shell::EnvLookup& env = shell::process_env);

// Opening large repositories: how much of the repository a launch reads
// before it returns. Complete: everything (automation, screens). FirstScreen:
// the first screen's (the list and the first change's diff). InBackground:
// nothing; it is read on a worker while the window shows its loading state
// (or while a screenshot's renderer starts: before_single_frame waits for
// it). A repository is only looked for.
enum class LaunchLoad : uint8_t { Complete = 0, FirstScreen = 1, InBackground = 2 };
std::unique_ptr<GitClientApp> build_launch_app(const shell::I18nManager& catalogue,
                                               const std::optional<std::string>& operand,
                                               bool sample, LaunchLoad load,
                                               const shell::EnvLookup& env = shell::process_env);

// The application for a named screen ("changes", "split", "history",
// "branches", "commit", "discard", "empty"); sets GIT_CLIENT_FLAP_OPEN for
// narrow shots.
std::unique_ptr<GitClientApp> build_for_screen(const shell::I18nManager& catalogue, bool narrow,
                                               const std::optional<std::string>& screen);
// The same with the command line's PATH and --sample: narrow shots show the
// sample unless a repository is named; every other screen opens what a
// plain launch would (see build_launch_app).
std::unique_ptr<GitClientApp> build_for_screen(const shell::I18nManager& catalogue, bool narrow,
                                               const std::optional<std::string>& screen,
                                               const std::optional<std::string>& operand,
                                               bool sample);

// "--stage-commit" and "--shots-narrow".
shell::HookResult command_line_hook(const shell::I18nManager& catalogue,
                                    const shell::LaunchArgs& args);

shell::LaunchConfig make_launch_config(const shell::I18nManager& catalogue);

// What --help says, in the catalogue's language: the operand, the program's
// own options and the shell's (help_texts.cpp).
void fill_help_texts(shell::LaunchConfig& config, const shell::I18nManager& catalogue);

// What the command line says of options it cannot run and of an --invoke
// that finds nothing, in the catalogue's language (command_line_texts.cpp).
void fill_command_line_texts(shell::LaunchConfig& config, const shell::I18nManager& catalogue);

}  // namespace gitclient
