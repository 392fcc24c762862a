// Lower-case hexadecimal encoding.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gitclient {

// Two lower-case hexadecimal digits per byte ("main" -> "6d61696e").
std::string hex_encode(std::string_view bytes);

// The bytes of hexadecimal text (either case); nothing when `text` has an
// odd length or a character that is not a hexadecimal digit.
std::optional<std::string> hex_decode(std::string_view text);

}  // namespace gitclient
