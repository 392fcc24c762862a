#include "engine/repository.h"

#include <sys/stat.h>
#include <unistd.h>

#include <regex>

#include "engine/filter_driver.h"
#include "support/git_error.h"

namespace gitclient {
namespace {

// True when the repository directory `git_dir` ("/w/.git/" or a bare
// "/r.git/"), or the working tree that holds it, belongs to another user.
// libgit2 1.5 refuses such a repository (as git does, unless safe.directory
// names it) but, without any safe.directory entry in the configuration,
// reports it as a missing configuration value; the owner is checked here.
bool owned_by_someone_else(const std::string& git_dir) {
  const uid_t me = ::geteuid();
  struct stat st {};
  if (::stat(git_dir.c_str(), &st) == 0 && st.st_uid != me) return true;
  std::string trimmed = git_dir;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  if (trimmed.ends_with("/.git")) {
    const std::string workdir = trimmed.substr(0, trimmed.size() - 5);
    if (::stat((workdir.empty() ? "/" : workdir).c_str(), &st) == 0 && st.st_uid != me) {
      return true;
    }
  }
  return false;
}

// libgit2's "failed to parse config file: REASON (in FILE:LINE)" as git says
// it: "bad config line LINE in file FILE: REASON".
std::optional<std::string> config_syntax_error(const std::string& message) {
  static const std::regex kParse(
      R"(failed to parse config file: (.*) \(in (.*):([0-9]+)(, column [0-9]+)?\)$)");
  std::smatch m;
  if (!std::regex_search(message, m, kParse)) return std::nullopt;
  return "bad config line " + m[3].str() + " in file " + m[2].str() + ": " + m[1].str();
}

// Why `git_dir` (found by discovery) could not be opened.
Error open_failure(const std::string& path, const std::string& git_dir, int rc) {
  Error cause = libgit2_error(rc);
  if (rc == GIT_EOWNER || owned_by_someone_else(git_dir)) {
    std::string shown = git_dir;
    while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
    if (shown.ends_with("/.git")) shown.resize(shown.size() - 5);
    return Error::wrap(
        "the repository at " + shown + " is owned by someone else; add it to safe.directory",
        std::move(cause));
  }
  if (const ::git_error* last = git_error_last();
      last != nullptr && last->klass == GIT_ERROR_CONFIG && last->message != nullptr) {
    if (auto syntax = config_syntax_error(last->message)) {
      return Error::wrap(*syntax, std::move(cause));
    }
  }
  return Error("no git repository at or above " + path)
      .with_words("git-error-no-repository-above", {{"path", path}});
}

}  // namespace

Result<RepositoryPtr> open_repository(const std::string& path) {
  ensure_libgit2();
  ensure_filter_drivers();
  GitBuf found;
  if (git_repository_discover(found.get(), path.c_str(), 1, nullptr) != 0) {
    return Error("no git repository at or above " + path)
        .with_words("git-error-no-repository-above", {{"path", path}});
  }
  git_repository* raw = nullptr;
  if (const int rc = git_repository_open(&raw, found.buf.ptr); rc != 0) {
    return open_failure(path, found.buf.ptr, rc);
  }
  return RepositoryPtr(raw);
}

std::optional<std::filesystem::path> workdir_of(const std::string& path) {
  auto repo = open_repository(path);
  if (!repo.ok()) return std::nullopt;
  const char* workdir = git_repository_workdir(repo->get());
  if (workdir == nullptr) return std::nullopt;
  return std::filesystem::path(workdir);
}

}  // namespace gitclient
