// Dates in the user's language: relative dates ("vor 5 Minuten") with the
// language's plural rules, and absolute dates in the locale's order
// ("13.12.2026 21:30"), the words and patterns from the message catalogue.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/relative_age.h"
#include "engine/snapshot.h"
#include "shell/catalogue.h"

namespace gitclient {

// The relative date of `then_seconds` seen at `now_seconds`: "just now",
// "3 hours ago", "vor 3 Stunden", "il y a 3 heures".
std::string relative_date_text(const shell::I18nManager& catalogue, int64_t then_seconds,
                               int64_t now_seconds);

// `seconds` (since the epoch) as a date and time of day at `offset_minutes`
// east of UTC, in the locale's pattern: "12/13/2026 9:30 PM",
// "13.12.2026 21:30", "13/12/2026 21:30".
std::string absolute_date_text(const shell::I18nManager& catalogue, int64_t seconds,
                               int offset_minutes);

// The relative dates of the lists in the catalogue's language (a copy of it
// goes with the format); nothing in the default locale, whose words the
// engine writes itself.
RelativeDateFormatPtr relative_date_format(const shell::I18nManager& catalogue);

// Every commit's relative date written again by `format` at `now_seconds`;
// nothing changes without a format.
void localize_commit_dates(std::vector<CommitInfo>& commits, const RelativeDateFormat* format,
                           int64_t now_seconds);

}  // namespace gitclient
