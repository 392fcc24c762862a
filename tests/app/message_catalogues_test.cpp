// The built-in catalogues: every language carries every message of the
// default one, with the plural forms its own rules need and the same
// placeholders, and the user's locale picks it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/launch.h"
#include "app/message_catalogues.h"
#include "app_fixture.h"
#include "shell/catalogue.h"

namespace gitclient {
namespace {

using Messages = std::map<std::string, std::string>;

// Parses one catalogue into a key-to-text map. A parse error is recorded as a non-fatal failure
// with its message, and the map comes back empty, so every key of that catalogue is then reported
// missing.
Messages parse(const MessageCatalogueFile& file) {
  auto parsed = shell::parse_catalogue_resource(file.locale, file.text);
  EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().message);
  Messages out;
  if (parsed) {
    // If the parsed entries repeat a key, the last one wins because the map entry is assigned.
    for (auto& [key, text] : parsed.value()) out[key] = text;
  }
  return out;
}

// Strips a plural suffix: "git-history-loading.one" sets base to "git-history-loading" and returns
// true. The size check keeps a bare ".one" from giving an empty base. base is written only on
// success.
bool is_plural_key(const std::string& key, std::string* base) {
  for (const char* suffix : {".zero", ".one", ".two", ".few", ".many", ".other"}) {
    const std::string s(suffix);
    if (key.size() > s.size() && key.ends_with(s)) {
      *base = key.substr(0, key.size() - s.size());
      return true;
    }
  }
  return false;
}

// The "{name}" placeholders of a text ("{{" is a brace, not a placeholder).
std::set<std::string> placeholders(const std::string& text) {
  std::set<std::string> out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A doubled brace is skipped as a pair by moving i onto its second character. Traced on
    // "{{x}}", this yields no placeholder at all.
    if (text.compare(i, 2, "{{") == 0 || text.compare(i, 2, "}}") == 0) {
      ++i;
      continue;
    }
    if (text[i] != '{') continue;
    const std::size_t end = text.find('}', i);
    // An unclosed '{' ends the scan, so nothing after it counts.
    if (end == std::string::npos) break;
    // "Hello {name}!" inserts "name". i then jumps to the closing brace, so the name's characters
    // are not scanned again.
    out.insert(text.substr(i + 1, end - i - 1));
    i = end;
  }
  return out;
}

// The plural categories a language's rules give for counts it will meet.
std::set<std::string> categories_of(std::string_view locale) {
  std::set<std::string> out;
  // Only counts 0 to 1000 are sampled, so a form that a rule reaches only above 1000 is not
  // demanded of the catalogue.
  for (uint64_t n = 0; n <= 1000; ++n)
    out.insert(std::string(shell::plural_suffix(shell::plural_category(locale, n))));
  return out;
}

TEST(MessageCatalogues, EveryLanguageCarriesEveryMessageWithTheSamePlaceholders) {
  const auto& files = message_catalogue_files();
  const MessageCatalogueFile* english = nullptr;
  std::set<std::string> locales;
  for (const auto& file : files) {
    locales.insert(std::string(file.locale));
    if (file.locale == "en-US") english = &file;
  }
  // Without en-US there is no reference to check against, so the test stops here.
  ASSERT_NE(english, nullptr);
  EXPECT_TRUE(locales.count("de-DE") && locales.count("fr-FR"));

  // The default catalogue's messages, plural ones by their base key.
  const Messages reference = parse(*english);
  std::map<std::string, std::set<std::string>> wanted;  // key -> placeholders
  std::set<std::string> plural_bases;
  for (const auto& [key, text] : reference) {
    std::string base;
    if (is_plural_key(key, &base)) {
      plural_bases.insert(base);
      auto names = placeholders(text);
      // The names from all of en-US's forms of one message are merged. A translated form is then
      // checked against any name that some English form uses.
      wanted[base].insert(names.begin(), names.end());
    } else {
      wanted[key] = placeholders(text);
    }
  }

  for (const auto& file : files) {
    SCOPED_TRACE(std::string(file.locale));
    const Messages messages = parse(file);
    for (const auto& [key, names] : wanted) {
      if (plural_bases.count(key) != 0) {
        // The forms required are those the translation's own rules produce, not English's. A
        // language with more categories needs more keys, and English-only forms are not required
        // of it.
        for (const std::string& suffix : categories_of(file.locale)) {
          auto it = messages.find(key + suffix);
          if (it == messages.end()) {
            ADD_FAILURE() << "missing " << key << suffix;
            continue;
          }
          // A form may leave the count out ("one commit"), never add a name.
          for (const auto& name : placeholders(it->second))
            EXPECT_TRUE(names.count(name) != 0) << key << suffix << ": {" << name << "}";
        }
        continue;
      }
      auto it = messages.find(key);
      if (it == messages.end()) {
        ADD_FAILURE() << "missing " << key;
        continue;
      }
      // A plain message must carry exactly en-US's placeholder set, and its text must not be
      // empty.
      EXPECT_EQ(placeholders(it->second), names) << key;
      EXPECT_FALSE(it->second.empty()) << key;
    }
    for (const auto& [key, text] : messages) {
      std::string base;
      const bool known =
          is_plural_key(key, &base) ? plural_bases.count(base) != 0 : wanted.count(key) != 0;
      EXPECT_TRUE(known) << "not in en-US: " << key;
    }
  }
}

TEST(MessageCatalogues, TheUsersLocaleChoosesTheLanguage) {
  struct Case {
    const char* lang;
    const char* expected;
  };
  for (const Case& c : {Case{"fr_FR.UTF-8", "Affichage"}, Case{"de_DE.UTF-8", "Ansicht"},
                        Case{"fr_CA.UTF-8", "Affichage"}, Case{"C", "View"}}) {
    auto catalogue = install_catalogue(testing::env_of({{"LANG", c.lang}}));
    ASSERT_TRUE(catalogue) << c.lang;
    EXPECT_EQ(catalogue->lookup("git-view-menu"), c.expected) << c.lang;
  }
  auto french = install_catalogue(testing::env_of({{"LANG", "fr_FR.UTF-8"}})).value();
  // In French, zero takes the singular form, as "0 commit" shows.
  EXPECT_EQ(french.plural("git-history-loading", 0), "Chargement de l'historique… 0 commit");
  EXPECT_EQ(french.plural("git-history-loading", 2400), "Chargement de l'historique… 2400 commits");
}

}  // namespace
}  // namespace gitclient
