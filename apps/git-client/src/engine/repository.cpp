#include "engine/repository.h"

#include "engine/filter_driver.h"
#include "support/git_error.h"

namespace gitclient {

Result<RepositoryPtr> open_repository(const std::string& path) {
  ensure_libgit2();
  ensure_filter_drivers();
  const auto fail = [&] { return Error("no git repository at or above " + path); };
  GitBuf found;
  if (git_repository_discover(found.get(), path.c_str(), 1, nullptr) != 0) return fail();
  git_repository* raw = nullptr;
  if (git_repository_open(&raw, found.buf.ptr) != 0) return fail();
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
