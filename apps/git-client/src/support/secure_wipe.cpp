#include "support/secure_wipe.h"

#include <cstring>

namespace gitclient {

void secure_wipe(void* data, std::size_t size) {
  if (data == nullptr || size == 0) return;
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
  // Keep the stores from being treated as dead.
  asm volatile("" : : "r"(data) : "memory");
}

void secure_wipe(std::string& s) {
  // Wipe the whole buffer, including bytes past size() left by earlier contents.
  s.resize(s.capacity());
  secure_wipe(s.data(), s.size());
  s.clear();
}

void secure_wipe(std::vector<char>& v) {
  v.resize(v.capacity());
  secure_wipe(v.data(), v.size());
  v.clear();
}

void secure_wipe(std::vector<unsigned char>& v) {
  v.resize(v.capacity());
  secure_wipe(v.data(), v.size());
  v.clear();
}

}  // namespace gitclient
