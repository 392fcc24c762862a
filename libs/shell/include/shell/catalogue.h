// The message catalogue: one resource text per locale, "key = text" lines.
//
// Resource format: one message per line, the key, " = ", then the text; every
// line ends in "\n" (a last line without one is accepted). Blank lines and
// lines starting with "#" are skipped. Keys hold no white space and appear
// once per locale.
//
// Texts may hold named placeholders, "{name}", filled by `format`; a
// translation places them in any order ("{{" and "}}" are literal braces).
// A text that depends on a count has one key per plural category of the
// language, the base key with ".zero", ".one", ".two", ".few", ".many" or
// ".other" appended (as Unicode's plural rules name them; ".other" is always
// needed), and `plural` picks the one the count calls for.
//
// The user's locale is the first non-empty of LC_ALL, LC_MESSAGES and LANG,
// as POSIX orders them. "de_DE.UTF-8" and "de_DE@euro" read as "de-DE"; a
// locale without a resource falls back to one of the same language
// ("de_AT" -> "de-DE"), else to the default. "C" and "POSIX" use the default.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/environment.h"
#include "shell/expected.h"

namespace shell {

struct LocaleResource {
  std::string locale;  // a tag such as "en-US"
  std::string text;    // the resource text
};

// A plural category of Unicode's plural rules.
enum class PluralCategory : uint8_t { Zero = 0, One = 1, Two = 2, Few = 3, Many = 4, Other = 5 };

// The category a count of `n` takes in `locale`'s language (integer counts,
// the cardinal rules): English, German and most others "one" for 1; French
// and Portuguese (Brazil) "one" for 0 and 1; Russian, Ukrainian and Polish
// "one", "few", "many"; Czech and Slovak "one", "few"; Japanese, Chinese and
// Korean "other" only.
PluralCategory plural_category(std::string_view locale, uint64_t n);

// The key suffix of a category: ".one", ".other", ...
std::string_view plural_suffix(PluralCategory category);

// `text` with every "{name}" of `args` replaced by its value; placeholders
// without a value stay as they are; "{{" and "}}" become "{" and "}".
using MessageArgs = std::initializer_list<std::pair<std::string_view, std::string_view>>;
std::string fill_placeholders(std::string_view text, MessageArgs args);

// "de_DE.UTF-8" -> "de-DE"; nothing for "", "C", "POSIX" and their variants.
std::optional<std::string> locale_tag_from_posix(std::string_view value);

// The parsed "key = text" pairs of one resource, in file order, or a failure
// naming the line.
Expected<std::vector<std::pair<std::string, std::string>>> parse_catalogue_resource(
    std::string_view locale, std::string_view text);

class I18nManager {
 public:
  // Parses every resource and chooses the user's locale. Fails when a
  // resource is malformed, a locale appears twice, or the default locale has
  // no resource.
  static Expected<I18nManager> install_system(std::string default_locale,
                                              std::vector<LocaleResource> resources,
                                              const EnvLookup& env = process_env);

  // The text of `key` in the chosen locale, else in the default locale, else
  // the key itself.
  std::string lookup(std::string_view key) const;

  // lookup(key) with its placeholders filled.
  std::string format(std::string_view key, MessageArgs args = {}) const;

  // The text for `count` of the plural message `key`: the chosen locale's
  // key for the count's category (falling back to its ".other"), else the
  // default locale's, with "{count}" and `args` filled.
  std::string plural(std::string_view key, uint64_t count, MessageArgs args = {}) const;

  const std::string& locale() const { return locale_; }
  const std::string& default_locale() const { return default_locale_; }
  // Chosen by the pseudo-locale: every text found in the catalogue comes
  // back between PSEUDO_OPEN and PSEUDO_CLOSE, so that a text on screen
  // without the marks shows it never went through the catalogue.
  bool pseudo() const { return pseudo_; }

  static constexpr std::string_view PSEUDO_LOCALE = "en-XA";
  static constexpr std::string_view PSEUDO_OPEN = "\u27E6";   // ⟦
  static constexpr std::string_view PSEUDO_CLOSE = "\u27E7";  // ⟧

 private:
  struct Catalogue {
    std::string locale;
    std::vector<std::pair<std::string, std::string>> messages;
  };
  const Catalogue* find(std::string_view locale) const;
  static const std::string* message(const Catalogue& c, std::string_view key);
  std::string marked(std::string text) const;

  std::string default_locale_;
  std::string locale_;
  // Shared by every copy: the catalogues never change once installed, and
  // the program hands copies of its manager to each of its parts.
  std::shared_ptr<const std::vector<Catalogue>> catalogues_;
  bool pseudo_ = false;
};

}  // namespace shell
