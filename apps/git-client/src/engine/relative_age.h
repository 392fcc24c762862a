// How long ago a time was, as a count of one unit: what the history, blame
// and stash lists say of a commit's date ("just now", "3 hours ago"). The
// engine measures; the words come from whoever shows them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace gitclient {

enum class AgeUnit : uint8_t {
  JustNow = 0,  // under a minute, or in the future (a clock behind the committer's)
  Minute = 1,
  Hour = 2,
  Day = 3,
  Week = 4,
  Month = 5,  // 30 days
  Year = 6,   // 365 days
};

struct RelativeAge {
  AgeUnit unit = AgeUnit::JustNow;
  int64_t count = 0;  // whole units, at least 1 unless JustNow
  friend bool operator==(const RelativeAge&, const RelativeAge&) = default;
};

// The age of `then_seconds` at `now_seconds`, rounded down to whole units of
// the largest unit that fits.
RelativeAge relative_age(int64_t then_seconds, int64_t now_seconds);

// The words for a relative date in the user's language: the text of
// `then_seconds` seen at `now_seconds`. Held by a shared pointer so that the
// lists holding it stay comparable.
struct RelativeDateFormat {
  std::function<std::string(int64_t then_seconds, int64_t now_seconds)> text;
};
using RelativeDateFormatPtr = std::shared_ptr<const RelativeDateFormat>;

}  // namespace gitclient
