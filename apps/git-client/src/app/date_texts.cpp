/*
 * Turns commit times into catalogue texts. Relative ages come from relative_age and become a
 * just-now text or a plural count per unit. Absolute dates shift UTC seconds by the zone offset,
 * split them into whole days and seconds within the day, and turn the days into a calendar date.
 * The catalogue's digits and clock keys then choose padding and the 12- or 24-hour form.
 * relative_date_format returns null for the default locale when pseudo-locale mode is off, and
 * localize_commit_dates then leaves commits untouched. Otherwise it fills each commit's relative
 * date.
 */
#include "app/date_texts.h"

#include <array>
#include <string_view>

namespace gitclient {
namespace {

constexpr std::string_view kJustNow = "git-date-just-now";
constexpr std::string_view kAbsolute = "git-date-absolute";
constexpr std::string_view kNumeric = "git-date-numeric";
constexpr std::string_view kDigits = "git-date-digits";
constexpr std::string_view kClock = "git-date-clock";
constexpr std::string_view kMorning = "git-date-time-am";
constexpr std::string_view kAfternoon = "git-date-time-pm";

// Any unit not listed, in practice Year, gets the years key. JustNow never reaches here, because
// relative_date_text handles it first.
std::string_view unit_key(AgeUnit unit) {
  switch (unit) {
    case AgeUnit::Minute:
      return "git-date-minutes-ago";
    case AgeUnit::Hour:
      return "git-date-hours-ago";
    case AgeUnit::Day:
      return "git-date-days-ago";
    case AgeUnit::Week:
      return "git-date-weeks-ago";
    case AgeUnit::Month:
      return "git-date-months-ago";
    default:
      return "git-date-years-ago";
  }
}

// Days since 1970-01-01 as a proleptic Gregorian date.
struct CivilDate {
  int64_t year = 1970;
  unsigned month = 1;
  unsigned day = 1;
};

// Moves day 0 to a 1 March so the leap day falls at the end of a year, then counts in 400-year
// eras of 146097 days. Trace of z=0: z=719468, era 4, doe 135080, yoe 369, doy 306, mp 10, day 1,
// month 1, year 369+1600+1=1970.
CivilDate civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned day = doy - (153 * mp + 2) / 5 + 1;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  return {static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::string two_digits(unsigned n) {
  return n < 10 ? "0" + std::to_string(n) : std::to_string(n);
}

// Rounds toward minus infinity. -1 / 86400 gives -1, not 0, so one second before 1970 falls on the
// previous day.
int64_t floor_div(int64_t a, int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

std::string relative_date_text(const shell::I18nManager& catalogue, int64_t then_seconds,
                               int64_t now_seconds) {
  const RelativeAge age = relative_age(then_seconds, now_seconds);
  if (age.unit == AgeUnit::JustNow) return catalogue.lookup(kJustNow);
  return catalogue.plural(unit_key(age.unit), static_cast<uint64_t>(age.count));
}

std::string absolute_date_text(const shell::I18nManager& catalogue, int64_t seconds,
                               int offset_minutes) {
  // An offset of +120 minutes adds 7200 seconds before the split into days.
  const int64_t local = seconds + int64_t{offset_minutes} * 60;
  const int64_t days = floor_div(local, 86400);
  // Because days is floored, this is always in 0..86399, even for times before 1970.
  const auto in_day = static_cast<unsigned>(local - days * 86400);
  const CivilDate date = civil_from_days(days);
  const unsigned hour = in_day / 3600;
  const unsigned minute = in_day / 60 % 60;
  // The catalogue's data keys (marked in the pseudo-locale): "2" digits of
  // day and month, a "12"-hour clock.
  const bool two = catalogue.lookup(kDigits).find('2') != std::string::npos;
  const bool twelve = catalogue.lookup(kClock).find("12") != std::string::npos;
  const auto digits = [two](unsigned n) { return two ? two_digits(n) : std::to_string(n); };
  const std::string day_text = digits(date.day);
  const std::string month_text = digits(date.month);
  const std::string year_text = std::to_string(date.year);
  const std::string day_part =
      catalogue.format(kNumeric, {{"day", day_text}, {"month", month_text}, {"year", year_text}});
  const std::string hour_text =
      twelve ? std::to_string(hour % 12 == 0 ? 12 : hour % 12) : two_digits(hour);
  const std::string minute_text = two_digits(minute);
  // Hours 0 to 11 use the morning key and 12 to 23 the afternoon key, in both clock forms.
  const std::string time_part = catalogue.format(hour < 12 ? kMorning : kAfternoon,
                                                 {{"hour", hour_text}, {"minute", minute_text}});
  return catalogue.format(kAbsolute, {{"date", day_part}, {"time", time_part}});
}

RelativeDateFormatPtr relative_date_format(const shell::I18nManager& catalogue) {
  // Null means commits keep the relative date they already have.
  if (!catalogue.pseudo() && catalogue.locale() == catalogue.default_locale()) return nullptr;
  auto format = std::make_shared<RelativeDateFormat>();
  // The lambda captures the catalogue by value, so the format holds its own copy and does not
  // depend on the caller's catalogue.
  format->text = [catalogue](int64_t then_seconds, int64_t now_seconds) {
    return relative_date_text(catalogue, then_seconds, now_seconds);
  };
  return format;
}

void localize_commit_dates(std::vector<CommitInfo>& commits, const RelativeDateFormat* format,
                           int64_t now_seconds) {
  if (format == nullptr) return;
  // Overwrites every commit's relative date, all measured against the same now.
  for (CommitInfo& c : commits) c.relative_date = format->text(c.time, now_seconds);
}

}  // namespace gitclient
