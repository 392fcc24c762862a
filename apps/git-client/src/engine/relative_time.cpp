// Short ids and the relative dates of the history list.
#include <chrono>
#include <limits>
#include <string>

#include "engine/relative_age.h"
#include "engine/snapshot.h"

namespace gitclient {

std::string short_id(std::string_view id) {
  // substr clamps to the id's length, so an id shorter than SHORT_ID_LENGTH comes back whole.
  return std::string(id.substr(0, SHORT_ID_LENGTH));
}

int64_t system_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

RelativeAge relative_age(int64_t then_seconds, int64_t now_seconds) {
  int64_t d = 0;
  // On overflow the difference saturates. A time far in the future saturates low and lands in
  // JustNow; one far in the past saturates high and lands in Year.
  if (__builtin_sub_overflow(now_seconds, then_seconds, &d)) {
    d = now_seconds < then_seconds ? std::numeric_limits<int64_t>::min()
                                   : std::numeric_limits<int64_t>::max();
  }
  // Each threshold is the next unit's size in seconds, and the count is rounded down. For example,
  // d = 7200 gives {Hour, 2}, and d = 3599 gives {Minute, 59}.
  if (d < 60) return {AgeUnit::JustNow, 0};
  if (d < 3600) return {AgeUnit::Minute, d / 60};
  if (d < 86400) return {AgeUnit::Hour, d / 3600};
  if (d < 604800) return {AgeUnit::Day, d / 86400};
  // Weeks cover 7 to 29 days, so the count runs from 1 to 4 before Month takes over.
  if (d < 2592000) return {AgeUnit::Week, d / 604800};
  if (d < 31536000) return {AgeUnit::Month, d / 2592000};
  return {AgeUnit::Year, d / 31536000};
}

std::string relative_time(int64_t commit_seconds, int64_t now_seconds) {
  const RelativeAge age = relative_age(commit_seconds, now_seconds);
  const auto ago = [&age](const char* unit) {
    // The plural "s" is added only from 2 on. Outside JustNow the count is at least 1, so "1 hour
    // ago" never gets an "s".
    return std::to_string(age.count) + " " + unit + (age.count >= 2 ? "s" : "") + " ago";
  };
  switch (age.unit) {
    case AgeUnit::JustNow:
      return "just now";
    case AgeUnit::Minute:
      return ago("minute");
    case AgeUnit::Hour:
      return ago("hour");
    case AgeUnit::Day:
      return ago("day");
    case AgeUnit::Week:
      return ago("week");
    case AgeUnit::Month:
      return ago("month");
    default:
      return ago("year");
  }
}

}  // namespace gitclient
