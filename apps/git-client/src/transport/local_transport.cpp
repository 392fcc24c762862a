/*
 * Fetches from a repository on this machine by running git upload-pack as a child process. action
 * turns the URL into a path with local_remote_path and checks it with is_local_repository. It then
 * starts the child with REPOSITORY_VARIABLES passed to ChildProcess::start and wraps it in a
 * LocalStream. LocalSubtransport holds at most one process in process_ under mutex_, and close or
 * the destructor takes it out and closes it.
 */
#include "transport/local_transport.h"

#include <filesystem>
#include <system_error>
#include <vector>

namespace gitclient {
namespace {

namespace fs = std::filesystem;

constexpr const char* ALREADY_RUNNING = "git upload-pack is already running";

// Variables that would point git upload-pack at a repository other than the
// one named (git clears the same ones for its local transport), and the
// protocol version asked for, which must stay the default (version 0).
const std::vector<std::string> REPOSITORY_VARIABLES = {
    "GIT_ALTERNATE_OBJECT_DIRECTORIES",
    "GIT_CONFIG",
    "GIT_CONFIG_PARAMETERS",
    "GIT_CONFIG_COUNT",
    "GIT_OBJECT_DIRECTORY",
    "GIT_DIR",
    "GIT_WORK_TREE",
    "GIT_IMPLICIT_WORK_TREE",
    "GIT_GRAFT_FILE",
    "GIT_INDEX_FILE",
    "GIT_NO_REPLACE_OBJECTS",
    "GIT_REPLACE_REF_BASE",
    "GIT_PREFIX",
    "GIT_SHALLOW_FILE",
    "GIT_COMMON_DIR",
    "GIT_PROTOCOL",
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" sequences decoded; any other "%" stays as it is (as git decodes).
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must be hex and must come before the end. For example, "a%20b" gives "a b",
    // while "100%" and "%zz" keep the percent sign.
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

bool is_git_directory(const fs::path& dir) {
  std::error_code ec;
  // symlink_status lets a HEAD that is a symbolic link count without following it. A missing HEAD
  // gives a status that is neither a regular file nor a link.
  const fs::file_status head = fs::symlink_status(dir / "HEAD", ec);
  return fs::is_directory(dir / "objects", ec) && fs::is_directory(dir / "refs", ec) &&
         (fs::is_regular_file(head) || fs::is_symlink(head));
}

}  // namespace

Result<std::string> local_remote_path(std::string_view url, const std::string& base,
                                      std::string* shown) {
  std::string path;
  if (url.starts_with("file://")) {
    // file://host/path names /path; the host is not looked at.
    const std::string rest = percent_decoded(url.substr(7));
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos)
      return Error("no path specified; see 'git help pull' for valid url syntax");
    path = rest.substr(slash);
  } else {
    path = std::string(url);
  }
  if (path.empty()) return Error("no path specified; see 'git help pull' for valid url syntax");
  // The message shows the path only up to the NUL.
  if (path.find('\0') != std::string::npos)
    return Error("'" + path.substr(0, path.find('\0')) +
                 "' does not appear to be a git repository");
  // A path starting with '-' is refused with git's message.
  if (path.front() == '-') return Error("strange pathname '" + path + "' blocked");
  if (shown != nullptr) *shown = path;
  // For example, "../other" with base "/work/proj" gives "/work/proj/../other", while shown stays
  // "../other". An empty base leaves the path relative.
  if (path.front() != '/') {
    std::string joined = base;
    if (!joined.empty() && joined.back() != '/') joined.push_back('/');
    path = joined + path;
  }
  return path;
}

bool is_local_repository(const std::string& path) {
  std::error_code ec;
  // Candidates are tried in git's order. For "/x/repo" they are "/x/repo/.git", "/x/repo",
  // "/x/repo.git/.git" and "/x/repo.git".
  for (const char* suffix : {"/.git", "", ".git/.git", ".git"}) {
    const fs::path candidate(path + suffix);
    if (is_git_directory(candidate)) return true;
    // A ".git" file pointing at the Git directory (a linked worktree).
    if (candidate.filename() == ".git" && fs::is_regular_file(candidate, ec)) return true;
  }
  return false;
}

LocalSubtransport::LocalSubtransport(std::string base, ChildLimits limits,
                                     std::shared_ptr<ServerMessages> messages)
    : base_(std::move(base)), limits_(limits), messages_(std::move(messages)) {}

LocalSubtransport::~LocalSubtransport() {
  (void)close();
}

Result<std::shared_ptr<SubtransportStream>> LocalSubtransport::action(std::string_view url,
                                                                      Service service) {
  if (!is_upload_pack(service)) return Error(MSG_LOCAL_FETCH_ONLY);
  {
    std::lock_guard lock(mutex_);
    // Checked before the path work so that a second call fails early. The process starts outside
    // the lock, so the check is repeated before process_ is set.
    if (process_) return Error(ALREADY_RUNNING);
  }
  std::string shown;
  auto path = local_remote_path(url, base_, &shown);
  if (!path.ok()) return std::move(path).error();
  if (!is_local_repository(*path))
    return Error("'" + shown + "' does not appear to be a git repository");
  // The path is one argument, after "--": nothing in it reaches a shell or
  // reads as an option.
  auto started = ChildProcess::start("git", {"upload-pack", "--", *path}, REPOSITORY_VARIABLES,
                                     limits_, messages_);
  if (!started.ok()) return std::move(started).error();
  std::shared_ptr<ChildProcess> process(std::move(started.value()));
  std::lock_guard lock(mutex_);
  // Another call may have stored its process while this one was starting; this process is then not
  // stored.
  if (process_) return Error(ALREADY_RUNNING);
  process_ = process;
  return std::shared_ptr<SubtransportStream>(std::make_shared<LocalStream>(std::move(process)));
}

Status LocalSubtransport::close() {
  std::shared_ptr<ChildProcess> process;
  {
    std::lock_guard lock(mutex_);
    // The process is taken out under the lock and closed outside it, so the child's close does not
    // hold mutex_. A second close finds nothing and still succeeds.
    process = std::move(process_);
    process_.reset();
  }
  if (process) process->close();
  return {};
}

}  // namespace gitclient
