#include "support/utf8.h"
#include "support/hex.h"
#include "support/secure_wipe.h"

#include <gtest/gtest.h>

namespace gitclient {
namespace {

TEST(Utf8Test, Validation) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"caf\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},   // U+1F600
      {"\xC3", false},              // truncated
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"a\xFF"
       "b",
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << c.bytes;
}

TEST(Utf8Test, LossyReplacesMaximalSubparts) {
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  // A truncated three-byte sequence is one replacement character.
  EXPECT_EQ(utf8_lossy("\xE2\x82"
                       "x"),
            "\xEF\xBF\xBD"
            "x");
  EXPECT_EQ(utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST(Utf8Test, NextDecodesScalars) {
  const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80";
  std::size_t pos = 0;
  EXPECT_EQ(utf8_next(s, pos), U'a');
  EXPECT_EQ(utf8_next(s, pos), U'\u00E9');
  EXPECT_EQ(utf8_next(s, pos), U'\U0001F600');
  EXPECT_EQ(pos, s.size());
  std::string round;
  utf8_append(round, U'a');
  utf8_append(round, U'\u00E9');
  utf8_append(round, U'\U0001F600');
  EXPECT_EQ(round, s);
}

TEST(Utf8Test, TrimWhitespace) {
  EXPECT_EQ(trim_whitespace("  \t hello world\n "), "hello world");
  EXPECT_EQ(trim_whitespace("\xE3\x80\x80x\xC2\xA0"), "x");  // ideographic space, NBSP
  EXPECT_EQ(trim_whitespace("   "), "");
}

TEST(HexTest, EncodesLowerCase) {
  EXPECT_EQ(hex_encode("main"), "6d61696e");
  EXPECT_EQ(hex_encode("a b"), "612062");
  EXPECT_EQ(hex_encode(std::string("\xFF\x00", 2)), "ff00");
}

TEST(Utf8Test, EscapeShowsInvalidBytesVisibly) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain/a b.txt", "plain/a b.txt"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},       // valid UTF-8 stays
      {"caf\xe9.txt", "caf\\xe9.txt"},      // ISO-8859-1
      {"\xff\xfe", "\\xff\\xfe"},           // never valid
      {"\xe2\x82", "\\xe2\\x82"},           // truncated sequence
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // surrogate
      {"a\xc3\xa9\xff\xc3\xa9", "a\xc3\xa9\\xff\xc3\xa9"},
  };
  for (const Case& c : cases) {
    const std::string shown = escape_invalid_utf8(c.in);
    EXPECT_EQ(shown, c.out);
    EXPECT_TRUE(is_valid_utf8(shown));
  }
}

TEST(HexTest, DecodesWhatItEncodes) {
  const std::string bytes("a\xff\x00Z", 4);
  EXPECT_EQ(hex_decode(hex_encode(bytes)), bytes);
  EXPECT_EQ(hex_decode("61FF"), std::string("a\xff"));
  EXPECT_EQ(hex_decode("6"), std::nullopt);
  EXPECT_EQ(hex_decode("6g"), std::nullopt);
}

TEST(SecureWipeTest, ZeroesWholeCapacity) {
  std::string secret = "password=hunter2-and-some-longer-text-to-force-heap";
  const char* data = secret.data();
  const std::size_t cap = secret.capacity();
  secure_wipe(secret);
  EXPECT_TRUE(secret.empty());
  for (std::size_t i = 0; i < cap; ++i) ASSERT_EQ(data[i], '\0');
}

}  // namespace
}  // namespace gitclient
