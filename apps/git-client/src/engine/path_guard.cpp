/*
 * Detects and removes symbolic links that stand in for the leading directories of a working-tree
 * path. symlinked_leading_dir checks each prefix ending before a '/' with lstat, so links are seen
 * as links, and stops at the first link, at the first missing component, or at a component that is
 * neither. refuse_beyond_symlink turns a hit into an error, and replace_symlinked_leading_dirs
 * unlinks hits until none remains.
 */
#include "engine/path_guard.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace gitclient {

std::optional<std::string> symlinked_leading_dir(const std::string& workdir,
                                                 const std::string& file) {
  // For "a/b/c" the prefixes "a" and "a/b" are checked, never "c"; an empty prefix from a leading
  // slash is skipped.
  for (std::size_t slash = file.find('/'); slash != std::string::npos;
       slash = file.find('/', slash + 1)) {
    const std::string prefix = file.substr(0, slash);
    if (prefix.empty()) continue;
    struct stat st {};
    if (lstat((workdir + prefix).c_str(), &st) != 0) return std::nullopt;  // nothing further exists
    if (S_ISLNK(st.st_mode)) return prefix;
    if (!S_ISDIR(st.st_mode)) return std::nullopt;
  }
  return std::nullopt;
}

Status refuse_beyond_symlink(git_repository* repo, const std::string& file,
                             const std::string& context) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr || !symlinked_leading_dir(workdir, file)) return {};
  return Error::wrap(context, Error("pathspec '" + file + "' is beyond a symbolic link"));
}

Status replace_symlinked_leading_dirs(git_repository* repo, const std::string& file,
                                      const std::string& context) {
  const char* workdir = git_repository_workdir(repo);
  if (workdir == nullptr) return {};
  // Each removal may uncover a deeper link only once the parent is real, so
  // loop until none is left (bounded by the number of components).
  for (std::size_t rounds = 0; rounds <= file.size(); ++rounds) {
    const std::optional<std::string> link = symlinked_leading_dir(workdir, file);
    if (!link) return {};
    // unlink removes only the link entry; the first failure stops with errno's text.
    if (unlink((workdir + *link).c_str()) != 0)
      return Error::wrap(context, Error(*link + ": " + std::strerror(errno)));
  }
  return {};
}

}  // namespace gitclient
