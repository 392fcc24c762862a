#include "core/secure_wipe.h"

namespace shell::detail {

void wipe_bytes(void* data, std::size_t size) {
  if (data == nullptr || size == 0) return;
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
  asm volatile("" : : "r"(data) : "memory");
}

void wipe_string(std::string& s) {
  // Bytes between size() and capacity() may hold earlier contents too.
  s.resize(s.capacity());
  wipe_bytes(s.data(), s.size());
  s.clear();
}

}  // namespace shell::detail
