// relative_time on any pair of 64-bit times, against the table computed in
// 128-bit arithmetic (so that the saturating difference is checked too).
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "engine/snapshot.h"
#include "fuzz_check.h"

using namespace gitclient;

namespace {

// Builds the reference text independently of the code under test, doing the subtraction in 128
// bits so that now minus commit cannot overflow before it is clamped.
std::string expected(int64_t commit, int64_t now) {
  __int128 d = static_cast<__int128>(now) - commit;
  // Clamping to the int64_t range mirrors a saturating difference: commit INT64_MIN with now
  // INT64_MAX gives 2^64-1, which becomes INT64_MAX.
  if (d > std::numeric_limits<int64_t>::max()) d = std::numeric_limits<int64_t>::max();
  if (d < std::numeric_limits<int64_t>::min()) d = std::numeric_limits<int64_t>::min();
  struct Row {
    __int128 below;
    __int128 unit;
    const char* name;
  };
  static const Row kRows[] = {{3600, 60, "minute"},
                              {86400, 3600, "hour"},
                              {604800, 86400, "day"},
                              {2592000, 604800, "week"},
                              {31536000, 2592000, "month"}};
  // Negative differences, where commit is after now, also land here.
  if (d < 60) return "just now";
  __int128 unit = 31536000;
  const char* name = "year";
  // The first row whose bound exceeds d picks the unit. For d = 7200, the rows give unit 3600, so
  // the text is "2 hours ago".
  for (const Row& row : kRows) {
    if (d < row.below) {
      unit = row.unit;
      name = row.name;
      break;
    }
  }
  const auto n = static_cast<long long>(d / unit);
  return std::to_string(n) + " " + name + (n == 1 ? "" : "s") + " ago";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 16) return 0;
  int64_t commit = 0;
  int64_t now = 0;
  std::memcpy(&commit, data, 8);
  std::memcpy(&now, data + 8, 8);
  // Also land near the table's boundaries, where small values matter.
  if (size > 16) {
    static const int64_t kEdges[] = {0, 60, 3600, 86400, 604800, 2592000, 31536000};
    const int64_t edge = kEdges[data[16] % 7];
    // A signed byte, so now lands within -128..127 seconds of commit plus the edge.
    const int64_t delta = static_cast<int8_t>(size > 17 ? data[17] : 0);
    int64_t shifted = 0;
    // On overflow, now equals commit, which expects "just now".
    now = __builtin_add_overflow(commit, edge + delta, &shifted) ? commit : shifted;
  }
  const std::string text = relative_time(commit, now);
  FUZZ_CHECK(text == expected(commit, now), std::to_string(commit) + " at " + std::to_string(now) +
                                                ": " + text + " instead of " +
                                                expected(commit, now));
  return 0;
}
