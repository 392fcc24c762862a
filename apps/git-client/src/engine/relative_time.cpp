// Short ids and the relative dates of the history list.
#include <chrono>
#include <limits>
#include <string>

#include "engine/snapshot.h"

namespace gitclient {

std::string short_id(std::string_view id) {
  return std::string(id.substr(0, SHORT_ID_LENGTH));
}

int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string relative_time(int64_t commit_seconds, int64_t now_seconds) {
  int64_t d = 0;
  if (__builtin_sub_overflow(now_seconds, commit_seconds, &d)) {
    d = now_seconds < commit_seconds ? std::numeric_limits<int64_t>::min()
                                     : std::numeric_limits<int64_t>::max();
  }
  if (d < 60) return "just now";
  const auto ago = [](int64_t n, const char* unit) {
    return std::to_string(n) + " " + unit + (n >= 2 ? "s" : "") + " ago";
  };
  if (d < 3600) return ago(d / 60, "minute");
  if (d < 86400) return ago(d / 3600, "hour");
  if (d < 604800) return ago(d / 86400, "day");
  if (d < 2592000) return ago(d / 604800, "week");
  if (d < 31536000) return ago(d / 2592000, "month");
  return ago(d / 31536000, "year");
}

}  // namespace gitclient
