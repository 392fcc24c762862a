#include <gtest/gtest.h>

#include <limits>

#include "engine/snapshot.h"

namespace gitclient {
namespace {

TEST(RelativeTime, Table) {
  constexpr int64_t now = 1'700'000'000;
  struct Case {
    int64_t age;
    const char* text;
  };
  const Case cases[] = {
      {-5, "just now"},
      {0, "just now"},
      {59, "just now"},
      {60, "1 minute ago"},
      {90, "1 minute ago"},
      {119, "1 minute ago"},
      {120, "2 minutes ago"},
      {3599, "59 minutes ago"},
      {3600, "1 hour ago"},
      {7200, "2 hours ago"},
      {86399, "23 hours ago"},
      {86400, "1 day ago"},
      {604799, "6 days ago"},
      {604800, "1 week ago"},
      {2591999, "4 weeks ago"},
      {2592000, "1 month ago"},
      {31535999, "12 months ago"},
      {31536000, "1 year ago"},
      {10 * 31536000LL, "10 years ago"},
  };
  for (const Case& c : cases) EXPECT_EQ(relative_time(now - c.age, now), c.text) << c.age;
}

TEST(RelativeTime, ExtremesSaturate) {
  constexpr int64_t lo = std::numeric_limits<int64_t>::min();
  constexpr int64_t hi = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(relative_time(lo, hi), relative_time(0, hi));
  EXPECT_EQ(relative_time(lo, hi), std::to_string(hi / 31536000) + " years ago");
  EXPECT_EQ(relative_time(hi, lo), "just now");
}

TEST(ShortId, FirstSevenCharacters) {
  EXPECT_EQ(short_id("0123456789abcdef0123456789abcdef01234567"), "0123456");
  EXPECT_EQ(short_id("abc"), "abc");
  EXPECT_EQ(SHORT_ID_LENGTH, 7u);
}

}  // namespace
}  // namespace gitclient
