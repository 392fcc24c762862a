/*
 * Reads the initial branch name from the user's configuration and creates a repository whose HEAD
 * names it, returning the working directory without trailing slashes.
 */
#include "engine/repository_init.h"

#include <git2.h>

#include "support/git_error.h"
#include "support/git_handles.h"

namespace gitclient {

std::string default_initial_branch() {
  ensure_libgit2();
  git_config* raw = nullptr;
  // Without a readable global or system configuration the name falls back to "main", as it also
  // does when the key is missing or empty.
  if (git_config_open_default(&raw) < 0) return "main";
  ConfigPtr config(raw);
  git_buf value = GIT_BUF_INIT;
  std::string out = "main";
  if (git_config_get_string_buf(&value, config.get(), "init.defaultBranch") == 0 &&
      value.ptr != nullptr && value.size > 0) {
    out.assign(value.ptr, value.size);
  }
  git_buf_dispose(&value);
  return out;
}

Result<std::string> init_repository(const std::string& path, const std::string& initial_branch) {
  ensure_libgit2();
  const std::string step = "git init " + path;
  if (path.empty()) return Error("repository folder cannot be empty");
  const std::string head = "refs/heads/" + initial_branch;
  int valid = 0;
  // The name is checked as a full reference, so "topic" is tested as "refs/heads/topic"; an empty
  // name is refused before the check.
  if (initial_branch.empty() || git_reference_name_is_valid(&valid, head.c_str()) < 0 || !valid) {
    return Error("'" + initial_branch + "' is not a valid branch name").context(step);
  }
  git_repository_init_options options = GIT_REPOSITORY_INIT_OPTIONS_INIT;
  // MKPATH creates the folder and any missing parents.
  options.flags = GIT_REPOSITORY_INIT_MKPATH | GIT_REPOSITORY_INIT_EXTERNAL_TEMPLATE;
  options.initial_head = initial_branch.c_str();
  git_repository* raw = nullptr;
  if (const int rc = git_repository_init_ext(&raw, path.c_str(), &options); rc < 0) {
    return libgit2_error(rc).context(step);
  }
  RepositoryPtr repo(raw);
  const char* workdir = git_repository_workdir(repo.get());
  std::string out = workdir != nullptr ? workdir : path;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

}  // namespace gitclient
