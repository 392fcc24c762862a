// Overwriting buffers that held secrets before their memory is released.
#pragma once

#include <cstddef>
#include <string>

namespace shell::detail {

// Overwrites `size` bytes at `data` with zeros in a way the compiler keeps.
void wipe_bytes(void* data, std::size_t size);
// Zeroes the whole capacity of `s` and clears it.
void wipe_string(std::string& s);

}  // namespace shell::detail
