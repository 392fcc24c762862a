// A whole file mapped read-only, unmapped when the owner goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gitclient {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the file at `path`; false (nothing mapped) when it cannot be
  // opened or mapped, or is empty.
  bool map(const std::string& path);

  const uint8_t* data() const { return static_cast<const uint8_t*>(data_); }
  std::size_t size() const { return size_; }
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }
  // The file's modification time (seconds) when it was mapped.
  int64_t mtime_seconds() const { return mtime_seconds_; }
  // Gives back the pages wholly inside [from, to): they are read again
  // from the file if touched.
  void release(std::size_t from, std::size_t to) const;

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
  int64_t mtime_seconds_ = 0;
};

}  // namespace gitclient
