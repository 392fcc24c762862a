/*
 * Maps a whole file read-only and private with mmap, recording its size and modification time.
 * Callers can give back page ranges they are done with; the mapping lasts until destruction.
 */
#include "support/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace gitclient {

MappedFile::~MappedFile() {
  if (data_ != nullptr) munmap(data_, size_);
}

bool MappedFile::map(const std::string& path) {
  // A second map() on the same object fails and leaves the first mapping in place.
  if (data_ != nullptr) return false;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  // A failed stat or an empty file leaves nothing mapped, so map() returns false.
  if (fstat(fd, &st) == 0 && st.st_size > 0) {
    void* p = mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      data_ = p;
      size_ = static_cast<std::size_t>(st.st_size);
      mtime_seconds_ = st.st_mtim.tv_sec;
    }
  }
  // Closing the descriptor does not end the mapping.
  close(fd);
  return data_ != nullptr;
}

void MappedFile::release(std::size_t from, std::size_t to) const {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // The start is rounded up and the end rounded down, so only whole pages inside the range are
  // dropped: with 4096-byte pages, [100, 9000) drops [4096, 8192).
  const std::size_t start = (from + page - 1) / page * page;
  const std::size_t end = std::min(to, size_) / page * page;
  if (data_ != nullptr && end > start)
    madvise(static_cast<char*>(data_) + start, end - start, MADV_DONTNEED);
}

}  // namespace gitclient
