#include "shell/catalogue.h"

#include <algorithm>

namespace shell {

namespace {

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// The language part of a tag: "de-DE" -> "de".
std::string_view language_of(std::string_view tag) {
  return tag.substr(0, tag.find('-'));
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

std::optional<std::string> locale_tag_from_posix(std::string_view value) {
  // language[_territory][.codeset][@modifier]
  value = value.substr(0, value.find_first_of(".@"));
  if (value.empty() || value == "C" || value == "POSIX") return std::nullopt;
  std::string tag;
  for (char c : value) {
    if (c == '_' || c == '-') {
      tag += '-';
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      tag += c;
    } else {
      return std::nullopt;  // not a locale name
    }
  }
  if (tag.front() == '-' || tag.back() == '-') return std::nullopt;
  return tag;
}

Expected<std::vector<std::pair<std::string, std::string>>> parse_catalogue_resource(
    std::string_view locale, std::string_view text) {
  std::vector<std::pair<std::string, std::string>> messages;
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    ++number;
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    auto fail = [&](std::string why) {
      return Failure{"message catalogue " + std::string(locale) + ", line " +
                     std::to_string(number) + ": " + why};
    };
    if (std::all_of(line.begin(), line.end(), is_space) || line.front() == '#') continue;

    std::size_t sep = line.find(" =");
    if (sep == std::string_view::npos || sep == 0) {
      return fail("expected \"key = text\"");
    }
    std::string_view key = line.substr(0, sep);
    std::string_view rest = line.substr(sep + 2);
    if (!rest.empty()) {
      if (rest.front() != ' ') return fail("expected \"key = text\"");
      rest.remove_prefix(1);
    }
    if (std::any_of(key.begin(), key.end(), is_space) || key.find('=') != std::string_view::npos) {
      return fail("the key \"" + std::string(key) + "\" contains white space or \"=\"");
    }
    for (const auto& [k, v] : messages) {
      if (k == key) return fail("the key \"" + std::string(key) + "\" appears twice");
    }
    messages.emplace_back(std::string(key), std::string(rest));
  }
  return messages;
}

Expected<I18nManager> I18nManager::install_system(std::string default_locale,
                                                  std::vector<LocaleResource> resources,
                                                  const EnvLookup& env) {
  I18nManager manager;
  manager.default_locale_ = std::move(default_locale);
  for (auto& resource : resources) {
    if (resource.locale.empty()) return Failure{"message catalogue: a resource has no locale"};
    if (manager.find(resource.locale) != nullptr) {
      return Failure{"message catalogue: the locale " + resource.locale + " is given twice"};
    }
    auto parsed = parse_catalogue_resource(resource.locale, resource.text);
    if (!parsed) return parsed.error();
    manager.catalogues_.push_back(Catalogue{std::move(resource.locale), std::move(parsed).value()});
  }
  const Catalogue* fallback = manager.find(manager.default_locale_);
  if (fallback == nullptr) {
    return Failure{"message catalogue: the default locale " + manager.default_locale_ +
                   " has no resource"};
  }
  manager.default_locale_ = fallback->locale;
  manager.locale_ = fallback->locale;

  // POSIX precedence: the first of these that is set and not empty decides,
  // even when it names a locale without a resource.
  std::optional<std::string> chosen;
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    auto v = env ? env(name) : std::nullopt;
    if (v && !v->empty()) {
      chosen = locale_tag_from_posix(*v);
      break;
    }
  }
  if (chosen) {
    if (const Catalogue* exact = manager.find(*chosen)) {
      manager.locale_ = exact->locale;
    } else {
      // Same language, preferring the default locale when it matches.
      std::string_view language = language_of(*chosen);
      if (iequal(language_of(fallback->locale), language)) {
        manager.locale_ = fallback->locale;
      } else {
        for (const auto& c : manager.catalogues_) {
          if (iequal(language_of(c.locale), language)) {
            manager.locale_ = c.locale;
            break;
          }
        }
      }
    }
  }
  return manager;
}

const I18nManager::Catalogue* I18nManager::find(std::string_view locale) const {
  for (const auto& c : catalogues_) {
    if (iequal(c.locale, locale)) return &c;
  }
  return nullptr;
}

std::string I18nManager::lookup(std::string_view key) const {
  for (const std::string* locale : {&locale_, &default_locale_}) {
    if (const Catalogue* c = find(*locale)) {
      for (const auto& [k, v] : c->messages) {
        if (k == key) return v;
      }
    }
  }
  return std::string(key);
}

}  // namespace shell
