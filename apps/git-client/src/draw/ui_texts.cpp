/*
 * Builds the English plural functions used as defaults, translates the engine's comma-separated
 * submodule words into the texts' language, and hands out one shared English UiTexts.
 */
#include "draw/ui_texts.h"

#include <string_view>
#include <utility>

#include "shell/catalogue.h"

namespace gitclient {

CountText english_count_text(std::string one, std::string other) {
  // The lambda owns both strings. A count of 1 picks one and every other count, 0 included, picks
  // other, so 0 gives "0 pending changes".
  return [one = std::move(one), other = std::move(other)](uint64_t count) {
    const std::string number = std::to_string(count);
    return shell::fill_placeholders(count == 1 ? one : other, {{"count", number}});
  };
}

std::string submodule_description(const std::string& words, const UiTexts& texts) {
  const std::pair<std::string_view, const std::string*> known[] = {
      {"new submodule", &texts.submodule_new},
      {"removed submodule", &texts.submodule_removed},
      {"new commits", &texts.submodule_new_commits},
      {"modified content", &texts.submodule_modified_content},
      {"untracked content", &texts.submodule_untracked_content},
      {"submodule", &texts.submodule_plain}};
  std::string out;
  std::size_t start = 0;
  // The test is <= so an empty input still makes one empty part. For "new commits, modified
  // content", the first part ends at 11 and start becomes 13; the second part ends at the size and
  // start becomes size+2, which ends the loop.
  while (start <= words.size()) {
    std::size_t end = words.find(", ", start);
    if (end == std::string::npos) end = words.size();
    const std::string_view part(words.data() + start, end - start);
    std::string shown(part);
    for (const auto& [english, text] : known) {
      // A part matching no known entry keeps its original words.
      if (part == english) shown = *text;
    }
    out += (out.empty() ? "" : ", ") + shown;
    start = end + 2;
  }
  return out;
}

const UiTexts& default_ui_texts() {
  // A function-local static, built once on the first call and shared by every caller afterwards.
  static const UiTexts texts;
  return texts;
}

}  // namespace gitclient
