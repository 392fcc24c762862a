#include "app/error_texts.h"

#include <cstdint>

#include "engine/conflict_ops.h"

namespace gitclient {

namespace {

std::string filled(const std::string& text,
                   const std::vector<std::pair<std::string, std::string>>& args) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out += c;
      ++i;
      continue;
    }
    if (c == '{') {
      const std::size_t close = text.find('}', i + 1);
      if (close != std::string::npos) {
        const std::string_view name(text.data() + i + 1, close - i - 1);
        bool filled = false;
        for (const auto& [arg, value] : args) {
          if (arg != name) continue;
          out += value;
          filled = true;
          break;
        }
        if (filled) {
          i = close;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

}  // namespace

std::string message_with_args(const shell::I18nManager& catalogue, std::string_view key,
                              const std::vector<std::pair<std::string, std::string>>& args) {
  return filled(catalogue.lookup(key), args);
}

std::string words_text(const shell::I18nManager& catalogue, const Error::Words& words) {
  for (const auto& [name, value] : words.args) {
    if (name != "count") continue;
    uint64_t count = 0;
    for (const char digit : value) count = count * 10 + static_cast<uint64_t>(digit - '0');
    return filled(catalogue.plural(words.key, count), words.args);
  }
  return message_with_args(catalogue, words.key, words.args);
}

std::string error_part_text(const shell::I18nManager& catalogue, const Error& error) {
  if (const Error::Words* words = error.words())
    return message_with_args(catalogue, words->key, words->args);
  return error.plain();
}

std::string error_reason(const shell::I18nManager& catalogue, const Error& error) {
  if (!catalogue.pseudo() && catalogue.locale() == catalogue.default_locale())
    return error.reason();
  const Error* inner = &error;
  while (inner->cause() != nullptr) inner = inner->cause();
  if (inner == &error) return error_part_text(catalogue, error);
  return error_part_text(catalogue, error) + ": " + error_part_text(catalogue, *inner);
}

std::string resolve_first_message(const shell::I18nManager& catalogue, std::size_t conflicts,
                                  std::string_view doing) {
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"committing", "git-text-resolve-before-committing"},
      {"amending", "git-text-resolve-before-amending"},
      {"stashing", "git-text-resolve-before-stashing"},
      {"checking out", "git-text-resolve-before-checking-out"},
      {"staging all changes", "git-text-resolve-before-staging-all"},
  };
  for (const auto& [words, key] : kKeys) {
    if (words == doing) return catalogue.plural(key, conflicts);
  }
  return resolve_first_text(conflicts, doing);
}

}  // namespace gitclient
