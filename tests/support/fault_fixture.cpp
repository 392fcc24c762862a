/*
 * Fault-injection helpers. They snapshot every regular file under a root into a map from relative
 * path to bytes, so trees can be compared before and after an operation. They also locate a
 * revision's loose object file and build a repository with history, a second branch, a stash and
 * mixed working-tree state. Finally, they mount a size-limited tmpfs and write a file until the
 * file system refuses more.
 */
#include "support/fault_fixture.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace testing_support {

std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    // is_regular_file follows links, so symlinks are excluded explicitly and only real files are
    // read.
    if (it->is_regular_file() && !it->is_symlink()) {
      out[fs::relative(it->path(), root).string()] = read_bytes(it->path());
    }
  }
  return out;
}

std::string object_path(const TestRepo& repo, const std::string& rev) {
  // rev-parse output ends in a newline, so only the first 40 hex characters are kept. The first
  // two name the objects subdirectory and the rest the file.
  const std::string id = repo.git({"rev-parse", rev}).substr(0, 40);
  return ".git/objects/" + id.substr(0, 2) + "/" + id.substr(2);
}

void populate_for_damage(TestRepo& repo) {
  repo.commit_files({{"a.txt", "one\ntwo\nthree\n"}, {"dir/b.txt", "bee\n"}}, "first");
  repo.git({"branch", "other"});
  repo.commit_files({{"a.txt", "one\n2\nthree\n"}, {"c.txt", "sea\n"}}, "second");
  repo.write("dir/b.txt", "bee changed\n");
  repo.git({"stash", "push", "-q", "-m", "saved"});
  repo.write("a.txt", "one\n2\nthree\nfour\n");
  repo.write("c.txt", "sea staged\n");
  repo.git({"add", "c.txt"});
  repo.write("new.txt", "untracked\n");
}

SmallTmpfs::SmallTmpfs(std::size_t bytes) {
  const std::string options = "size=" + std::to_string(bytes);
  // Mounts without setuid or device files. A zero return means the mount succeeded.
  mounted_ =
      ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
  // The errno text is kept so a test can report why() it skips.
  if (!mounted_) why_ = std::strerror(errno);
}

SmallTmpfs::~SmallTmpfs() {
  // MNT_DETACH unmounts lazily even if something still holds the directory.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

int fill_up(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  const std::string chunk(4096, 'f');
  int err = 0;
  // Keeps writing 4096-byte chunks until a write fails, then returns that errno. A full tmpfs
  // yields ENOSPC.
  while (err == 0) {
    if (::write(fd, chunk.data(), chunk.size()) < 0) err = errno;
  }
  ::close(fd);
  return err;
}

}  // namespace testing_support
