// The colour of a person's avatar, the same for the same text everywhere.
#pragma once

#include <cstdint>
#include <string_view>

#include "shell/theme.h"

namespace gitclient {

// SipHash-1-3 with the given 128-bit key (k0, k1) over `bytes`.
uint64_t siphash13(uint64_t k0, uint64_t k1, std::string_view bytes);

// Index 0..5 of the categorical colour for `text`: SipHash-1-3 with the zero
// key over the text's UTF-8 bytes followed by one 0xFF byte, modulo 6.
std::size_t avatar_color_index(std::string_view text);

shell::Color avatar_color(const shell::Theme& theme, std::string_view text);

}  // namespace gitclient
