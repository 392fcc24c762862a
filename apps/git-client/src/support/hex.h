// Lower-case hexadecimal encoding.
#pragma once

#include <string>
#include <string_view>

namespace gitclient {

// Two lower-case hexadecimal digits per byte ("main" -> "6d61696e").
std::string hex_encode(std::string_view bytes);

}  // namespace gitclient
