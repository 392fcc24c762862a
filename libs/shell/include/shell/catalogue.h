// The message catalogue: one resource text per locale, "key = text" lines.
//
// Resource format: one message per line, the key, " = ", then the text; every
// line ends in "\n" (a last line without one is accepted). Blank lines and
// lines starting with "#" are skipped. Keys hold no white space and appear
// once per locale.
//
// The user's locale is the first non-empty of LC_ALL, LC_MESSAGES and LANG,
// as POSIX orders them. "de_DE.UTF-8" and "de_DE@euro" read as "de-DE"; a
// locale without a resource falls back to one of the same language
// ("de_AT" -> "de-DE"), else to the default. "C" and "POSIX" use the default.
#pragma once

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

  const std::string& locale() const { return locale_; }
  const std::string& default_locale() const { return default_locale_; }

 private:
  struct Catalogue {
    std::string locale;
    std::vector<std::pair<std::string, std::string>> messages;
  };
  const Catalogue* find(std::string_view locale) const;

  std::string default_locale_;
  std::string locale_;
  std::vector<Catalogue> catalogues_;
};

}  // namespace shell
