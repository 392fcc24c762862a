/*
 * Checks avatar colour choice. `siphash13` over a text's bytes plus a trailing 0xFF must give the
 * listed reference values, and `avatar_color_index` must give the listed palette index for each
 * text. `avatar_color` must be the same for the same text and equal the theme's categorical colour
 * at that index.
 */
#include "draw/avatar_color.h"

#include <gtest/gtest.h>

#include <string>

namespace gitclient {
namespace {

// Reference values from an independent SipHash-1-3 implementation (zero key,
// the text's bytes followed by 0xFF).
TEST(AvatarColorTest, MatchesSipHash13Vectors) {
  struct Case {
    std::string text;
    uint64_t hash;
    std::size_t index;
  };
  const Case cases[] = {
      {"", 3476900567878811119ULL, 1},
      {"a", 8186225505942432243ULL, 3},
      {"ada@example.com", 9815480008756037138ULL, 2},
      {"Zo\xC3\xAB <z@x.org>", 3433505162729721214ULL, 4},
  };
  for (const auto& c : cases) {
    std::string bytes = c.text;
    // The reference hashes are of the text followed by 0xFF, so that byte is appended only for
    // `siphash13`. `avatar_color_index` is given the bare text.
    bytes.push_back(static_cast<char>(0xFF));
    EXPECT_EQ(siphash13(0, 0, bytes), c.hash) << c.text;
    EXPECT_EQ(avatar_color_index(c.text), c.index) << c.text;
  }
}

TEST(AvatarColorTest, SameTextSameColour) {
  const shell::Theme theme = shell::Theme::light();
  EXPECT_EQ(avatar_color(theme, "ada@example.com"), avatar_color(theme, "ada@example.com"));
  EXPECT_EQ(avatar_color(theme, "ada@example.com"), theme.colors.categorical(2));
}

}  // namespace
}  // namespace gitclient
