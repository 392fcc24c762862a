#include "draw/ui_texts.h"

#include <utility>

#include "shell/catalogue.h"

namespace gitclient {

CountText english_count_text(std::string one, std::string other) {
  return [one = std::move(one), other = std::move(other)](uint64_t count) {
    const std::string number = std::to_string(count);
    return shell::fill_placeholders(count == 1 ? one : other, {{"count", number}});
  };
}

const UiTexts& default_ui_texts() {
  static const UiTexts texts;
  return texts;
}

}  // namespace gitclient
