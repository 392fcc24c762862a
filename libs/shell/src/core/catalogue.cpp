/*
 * Message catalogues for localisation: parses "key = text" resources, picks a locale from the
 * POSIX environment, looks texts up with a fallback to the default locale, and fills "{name}"
 * placeholders. Plural forms are chosen by a per-language rule and looked up under the key plus a
 * category suffix. Each catalogue's messages are kept sorted by key, so lookups can use binary
 * search.
 */
#include "shell/catalogue.h"

#include <algorithm>
#include <memory>
#include <unordered_set>

namespace shell {

namespace {

// ASCII letters only; other bytes, UTF-8 ones included, compare as they are.
char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// The language part of a tag: "de-DE" -> "de".
std::string_view language_of(std::string_view tag) {
  // Without a hyphen, find gives npos and the whole tag is kept.
  return tag.substr(0, tag.find('-'));
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

}  // namespace

// Languages are matched on the lowercased part before the first hyphen, except pt-BR, which needs
// the whole tag; a language without a rule here gets One for exactly 1 and Other otherwise.
PluralCategory plural_category(std::string_view locale, uint64_t n) {
  std::string language(language_of(locale));
  std::transform(language.begin(), language.end(), language.begin(), lower);
  const uint64_t mod10 = n % 10;
  const uint64_t mod100 = n % 100;
  // Last digit 2 to 4 but not 12 to 14: 23 has a few ending, 13 does not.
  const bool few_ending = mod10 >= 2 && mod10 <= 4 && !(mod100 >= 12 && mod100 <= 14);
  if (language == "ja" || language == "zh" || language == "ko") return PluralCategory::Other;
  if (language == "fr" || (iequal(locale, "pt-BR"))) {
    // French and Brazilian Portuguese count 0 as One too.
    return n <= 1 ? PluralCategory::One : PluralCategory::Other;
  }
  if (language == "ru" || language == "uk") {
    // E.g. 21 gives One, 11 gives Many (last digit 1 but ends in 11), 22 gives Few and 25 gives
    // Many.
    if (mod10 == 1 && mod100 != 11) return PluralCategory::One;
    return few_ending ? PluralCategory::Few : PluralCategory::Many;
  }
  if (language == "pl") {
    // Only exactly 1 is One here, so 21 gives Many, unlike Russian.
    if (n == 1) return PluralCategory::One;
    return few_ending ? PluralCategory::Few : PluralCategory::Many;
  }
  if (language == "cs" || language == "sk") {
    if (n == 1) return PluralCategory::One;
    // Few covers only 2 to 4 themselves, so 22 gives Other.
    return n >= 2 && n <= 4 ? PluralCategory::Few : PluralCategory::Other;
  }
  return n == 1 ? PluralCategory::One : PluralCategory::Other;
}

std::string_view plural_suffix(PluralCategory category) {
  switch (category) {
    case PluralCategory::Zero:
      return ".zero";
    case PluralCategory::One:
      return ".one";
    case PluralCategory::Two:
      return ".two";
    case PluralCategory::Few:
      return ".few";
    case PluralCategory::Many:
      return ".many";
    case PluralCategory::Other:
      return ".other";
  }
  return ".other";
}

namespace {

using Arg = std::pair<std::string_view, std::string_view>;

// One pass: a doubled brace gives a single literal brace, "{name}" with a known name gives its
// value, and anything else is copied byte by byte. E.g. "{{n}} {n}" with n=3 gives "{n} 3".
std::string fill(std::string_view text, const Arg* first, const Arg* last) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out += c;
      i += 2;
      continue;
    }
    if (c == '{') {
      const std::size_t close = text.find('}', i + 1);
      if (close != std::string_view::npos) {
        const std::string_view name = text.substr(i + 1, close - i - 1);
        const Arg* it =
            std::find_if(first, last, [&](const Arg& arg) { return arg.first == name; });
        if (it != last) {
          out += it->second;
          i = close + 1;
          continue;
        }
      }
    }
    // An unknown name or an unclosed brace copies only the "{" here; the name and "}" follow as
    // plain bytes.
    out += c;
    ++i;
  }
  return out;
}

}  // namespace

std::string fill_placeholders(std::string_view text, MessageArgs args) {
  return fill(text, args.begin(), args.end());
}

std::optional<std::string> locale_tag_from_posix(std::string_view value) {
  // language[_territory][.codeset][@modifier]
  value = value.substr(0, value.find_first_of(".@"));
  // Codeset and modifier are cut first, so "de_DE.UTF-8" becomes "de_DE" and then "de-DE"; "C" and
  // "POSIX" give no tag.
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
  std::unordered_set<std::string_view> keys;  // views into `text`
  std::size_t start = 0;
  int number = 0;
  while (start < text.size()) {
    ++number;
    // The last line need not end in a newline; a trailing "\r" from CRLF text is dropped.
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    auto fail = [&](std::string why) {
      return Failure{"message catalogue " + std::string(locale) + ", line " +
                     std::to_string(number) + ": " + why};
    };
    // Blank and '#' lines are skipped; all_of is true for an empty line, so front() is never read
    // on one.
    if (std::all_of(line.begin(), line.end(), is_space) || line.front() == '#') continue;

    // The separator is a blank and "=", found after at least one key byte; the text, if any, must
    // start with one blank, which is dropped. E.g. "a = b" gives key "a" and text "b", "a =" gives
    // an empty text, and "a =b" fails.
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
    if (!keys.insert(key).second) return fail("the key \"" + std::string(key) + "\" appears twice");
    messages.emplace_back(std::string(key), std::string(rest));
  }
  return messages;
}

// Any resource with an empty or repeated locale, any parse error, or a default locale without a
// resource fails the whole installation.
Expected<I18nManager> I18nManager::install_system(std::string default_locale,
                                                  std::vector<LocaleResource> resources,
                                                  const EnvLookup& env) {
  I18nManager manager;
  auto catalogues = std::make_shared<std::vector<Catalogue>>();
  manager.catalogues_ = catalogues;
  manager.default_locale_ = std::move(default_locale);
  for (auto& resource : resources) {
    if (resource.locale.empty()) return Failure{"message catalogue: a resource has no locale"};
    if (manager.find(resource.locale) != nullptr) {
      return Failure{"message catalogue: the locale " + resource.locale + " is given twice"};
    }
    auto parsed = parse_catalogue_resource(resource.locale, resource.text);
    if (!parsed) return parsed.error();
    auto messages = std::move(parsed).value();
    std::sort(messages.begin(), messages.end());  // looked up by binary search
    catalogues->push_back(Catalogue{std::move(resource.locale), std::move(messages)});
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
      // A value that gives no tag, such as "C", still ends the search and leaves the default
      // locale in place.
      chosen = locale_tag_from_posix(*v);
      break;
    }
  }
  // The pseudo locale only turns on marking when no resource has that name; the locale then stays
  // the default.
  if (chosen && iequal(*chosen, PSEUDO_LOCALE) && manager.find(*chosen) == nullptr) {
    manager.pseudo_ = true;
  } else if (chosen) {
    if (const Catalogue* exact = manager.find(*chosen)) {
      manager.locale_ = exact->locale;
    } else {
      // Same language, preferring the default locale when it matches.
      std::string_view language = language_of(*chosen);
      // E.g. "de-AT" without a resource picks a default of "de-DE" first, else the first catalogue
      // whose language is "de"; with neither, the default stays.
      if (iequal(language_of(fallback->locale), language)) {
        manager.locale_ = fallback->locale;
      } else {
        for (const auto& c : *catalogues) {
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
  if (catalogues_ == nullptr) return nullptr;
  for (const auto& c : *catalogues_) {
    if (iequal(c.locale, locale)) return &c;
  }
  return nullptr;
}

const std::string* I18nManager::message(const Catalogue& c, std::string_view key) {
  const auto it = std::lower_bound(
      c.messages.begin(), c.messages.end(), key,
      [](const std::pair<std::string, std::string>& m, std::string_view k) { return m.first < k; });
  if (it == c.messages.end() || it->first != key) return nullptr;
  return &it->second;
}

std::string I18nManager::marked(std::string text) const {
  if (!pseudo_) return text;
  return std::string(PSEUDO_OPEN) + text + std::string(PSEUDO_CLOSE);
}

std::string I18nManager::lookup(std::string_view key) const {
  // The chosen locale is tried first, then the default; a key found in neither comes back as it
  // is, unmarked.
  for (const std::string* locale : {&locale_, &default_locale_}) {
    if (const Catalogue* c = find(*locale)) {
      if (const std::string* text = message(*c, key)) return marked(*text);
    }
  }
  return std::string(key);
}

std::string I18nManager::format(std::string_view key, MessageArgs args) const {
  return fill_placeholders(lookup(key), args);
}

std::string I18nManager::plural(std::string_view key, uint64_t count, MessageArgs args) const {
  const std::string number = std::to_string(count);
  // count comes first, so it shadows any caller argument of the same name.
  std::vector<Arg> all{{"count", number}};
  all.insert(all.end(), args.begin(), args.end());
  const std::string base(key);
  // In each locale the suffix for that catalogue's own category is tried, then ".other"; e.g.
  // English with count 1 tries "files.one" first. If neither locale has a text, the bare key is
  // returned.
  for (const std::string* locale : {&locale_, &default_locale_}) {
    const Catalogue* c = find(*locale);
    if (c == nullptr) continue;
    const std::string* text =
        message(*c, base + std::string(plural_suffix(plural_category(c->locale, count))));
    if (text == nullptr) text = message(*c, base + ".other");
    if (text == nullptr) continue;
    return marked(fill(*text, all.data(), all.data() + all.size()));
  }
  return base;
}

}  // namespace shell
