// Building GitClientApp for tests: real repositories or the sample, an
// empty environment unless a test gives one.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/git_client_app.h"
#include "app/launch.h"
#include "engine/sample_repository.h"
#include "engine/snapshot.h"
#include "support/repo_fixture.h"

namespace gitclient::testing {

// Wraps a fixed map as an environment lookup. The map is moved into the closure, and a name
// missing from it gives nullopt, not an empty string.
inline shell::EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// The catalogue installed with no environment variables set, which every fixture app gets.
inline shell::I18nManager english() {
  return install_catalogue(env_of({})).value();
}

// Returns null when the repository's snapshot cannot be loaded; the root is the repository path
// with a trailing slash.
inline std::unique_ptr<GitClientApp> app_for_repo(const testing_support::TestRepo& repo,
                                                  const shell::EnvLookup& env = env_of({})) {
  auto loaded = load_snapshot(repo.str());
  if (!loaded) return nullptr;
  auto app = std::make_unique<GitClientApp>(std::move(*loaded), english(), env);
  app->set_root(repo.str() + "/");
  return app;
}

inline std::unique_ptr<GitClientApp> sample_app(const shell::EnvLookup& env = env_of({})) {
  return std::make_unique<GitClientApp>(sample_snapshot(), english(), env);
}

// change and view send the same operation JSON and differ only in the action class they dispatch
// under.
inline shell::DispatchOutcome change(GitClientApp& app, const std::string& json) {
  return app.dispatch_operation(shell::ActionClass::Change, OPERATION_TYPE, json);
}

inline shell::DispatchOutcome view(GitClientApp& app, const std::string& json) {
  return app.dispatch_operation(shell::ActionClass::View, OPERATION_TYPE, json);
}

}  // namespace gitclient::testing
