// Overwriting secrets before their memory is released.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace gitclient {

// Overwrites `size` bytes at `data` with zeros in a way the compiler keeps.
void secure_wipe(void* data, std::size_t size);

// Zeroes the whole capacity of `s` and clears it.
void secure_wipe(std::string& s);
void secure_wipe(std::vector<char>& v);
void secure_wipe(std::vector<unsigned char>& v);

// A string that zeroes its memory when destroyed.
class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string s) : s_(std::move(s)) {}
  SecretString(const SecretString&) = delete;
  SecretString& operator=(const SecretString&) = delete;
  SecretString(SecretString&& o) noexcept : s_(std::move(o.s_)) { secure_wipe(o.s_); }
  SecretString& operator=(SecretString&& o) noexcept {
    if (this != &o) {
      secure_wipe(s_);
      s_ = std::move(o.s_);
      secure_wipe(o.s_);
    }
    return *this;
  }
  ~SecretString() { secure_wipe(s_); }
  const std::string& str() const { return s_; }
  std::string& mut() { return s_; }
  bool empty() const { return s_.empty(); }

 private:
  std::string s_;
};

}  // namespace gitclient
