/*
 * Finds a repository's hook scripts and runs them through the shell command runner with the
 * environment git gives its hooks. find_hook looks under core.hooksPath when that is set, else in
 * the hooks folder of the common git directory. hook_context builds the working directory and
 * variables once per commit, and run_hook joins the two, turning any run that does not succeed
 * into an Error carrying the hook's output. A hook that is absent counts as success.
 */
#include "engine/commit_hooks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "shell/command_runner.h"
#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// Drops trailing slashes so that joining with "/" gives exactly one separator; a lone "/" is kept
// because the loop stops at size 1. Example: "/repo//" becomes "/repo".
std::string strip_trailing_slash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A repository with a working tree runs hooks at its top; a bare one, whose workdir is null, runs
// them in its git directory.
std::string where_hooks_run(git_repository* repo) {
  if (const char* workdir = git_repository_workdir(repo); workdir != nullptr)
    return strip_trailing_slash(workdir);
  return strip_trailing_slash(git_repository_path(repo));
}

// Any failure, including core.hooksPath being unset, gives nothing so that the default hooks
// directory is used. The errors are cleared so libgit2's last error does not linger for later
// calls.
std::optional<std::string> configured_hooks_path(git_repository* repo) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  ConfigPtr config(raw);
  git_buf value = GIT_BUF_INIT;
  if (git_config_get_string_buf(&value, config.get(), "core.hooksPath") != 0) {
    git_error_clear();
    return std::nullopt;
  }
  std::string path(value.ptr, value.size);
  git_buf_dispose(&value);
  if (path.empty()) return std::nullopt;
  // Only "~/" is expanded, and substr(1) keeps the slash: "~/hooks" with HOME "/home/u" gives
  // "/home/u/hooks". Without HOME the setting is ignored; a form such as "~x/hooks" does not start
  // with '/' and is taken as relative.
  if (path.starts_with("~/")) {
    const char* home = std::getenv("HOME");
    if (home == nullptr) return std::nullopt;
    return std::string(home) + path.substr(1);
  }
  if (path.front() != '/') return where_hooks_run(repo) + "/" + path;
  return path;
}

// Formats a minute offset as git's "+HHMM". Example: -330 gives sign '-', m 330, hours 5 and
// minutes 30, so "-0530". The % 100 keeps the hours to two digits, so the text always fits the
// 8-byte buffer.
std::string time_zone_text(int offset_minutes) {
  const char sign = offset_minutes < 0 ? '-' : '+';
  const int m = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  char out[8];
  std::snprintf(out, sizeof out, "%c%02d%02d", sign, (m / 60) % 100, m % 60);
  return out;
}

// Timeouts and cancellation get fixed wording; every other failure kind passes the runner's own
// message through.
std::string run_failure_text(const shell::CommandFailure& failure) {
  switch (failure.kind) {
    case shell::CommandFailure::Kind::TimedOut:
      return "it did not finish in time and was stopped";
    case shell::CommandFailure::Kind::Cancelled:
      return "it was cancelled";
    default:
      return failure.message;
  }
}

}  // namespace

// The hook must be a regular file the calling process may execute; stat follows symbolic links, so
// a link to an executable file counts.
std::optional<std::string> find_hook(git_repository* repo, const std::string& name) {
  std::string dir;
  if (auto configured = configured_hooks_path(repo)) {
    dir = strip_trailing_slash(*configured);
  } else {
    dir = strip_trailing_slash(git_repository_commondir(repo)) + "/hooks";
  }
  const std::string path = dir + "/" + name;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (::access(path.c_str(), X_OK) != 0) return std::nullopt;
  return path;
}

HookContext hook_context(git_repository* repo, const git_signature& author,
                         const std::atomic<bool>* cancel) {
  HookContext context;
  context.working_directory = where_hooks_run(repo);
  // GIT_INDEX_FILE is the index in the git directory, so git commands run by a hook work on the
  // same index the commit reads afterwards.
  std::string index_file = strip_trailing_slash(git_repository_path(repo)) + "/index";
  // Null name or email become empty strings. The date is git's raw form: time 100 with offset 60
  // gives "@100 +0100".
  context.environment = {
      {"GIT_INDEX_FILE", std::move(index_file)},
      {"GIT_EDITOR", ":"},
      {"GIT_PREFIX", ""},
      {"GIT_AUTHOR_NAME", author.name != nullptr ? author.name : ""},
      {"GIT_AUTHOR_EMAIL", author.email != nullptr ? author.email : ""},
      {"GIT_AUTHOR_DATE",
       "@" + std::to_string(author.when.time) + " " + time_zone_text(author.when.offset)},
  };
  context.cancel = cancel;
  return context;
}

Status run_hook(git_repository* repo, const std::string& name, const std::vector<std::string>& args,
                const HookContext& context) {
  // No hook means nothing to run and success.
  const auto path = find_hook(repo, name);
  if (!path) return {};
  shell::CommandSpec spec;
  spec.program = *path;
  spec.args = args;
  spec.time_limit = HOOK_TIME_LIMIT;
  // The runner gets a 1 MiB (1 << 20 bytes) output limit and the ten-minute HOOK_TIME_LIMIT.
  spec.output_limit = 1 << 20;
  spec.working_directory = context.working_directory;
  spec.environment = context.environment;
  spec.cancel = context.cancel;
  const shell::CommandResult result = shell::run_command(spec);
  // A CommandFailure means the hook never ran to an exit of its own.
  if (const auto* failure = std::get_if<shell::CommandFailure>(&result)) {
    return Error("the " + name + " hook failed: " + run_failure_text(*failure));
  }
  const auto& output = std::get<shell::CommandOutput>(result);
  if (output.success()) return {};
  // Standard output comes first, then standard error, then the whole is trimmed; when nothing is
  // left the ": " part is dropped, e.g. "the pre-commit hook failed (exit status 1)".
  std::string text = output.stdout_bytes + output.stderr_bytes;
  std::string shown(trim_whitespace(text));
  std::string status = output.exited_normally ? "exit status " + std::to_string(output.exit_status)
                                              : std::string("killed by a signal");
  return Error("the " + name + " hook failed (" + status + ")" +
               (shown.empty() ? std::string() : ": " + shown));
}

}  // namespace gitclient
