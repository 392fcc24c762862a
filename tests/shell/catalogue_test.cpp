/*
 * Tests the message catalogue: choosing a locale from environment variables, parsing "key = text"
 * resources, looking up and formatting messages with named placeholders, and choosing plural forms
 * per language. install_system takes a default locale, a list of locale and resource pairs and an
 * environment lookup. It either fails with an error naming the catalogue and line, or yields an
 * I18nManager whose lookup, format and plural try the chosen locale, then the default locale, then
 * fall back to the key itself. env_of gives each case a fixed environment instead of the process's
 * own.
 */
#include "shell/catalogue.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Holds a key the German resource lacks, so fallback to the default locale can be observed.
const char* const kEnglish =
    "git-remote-running = Working with remote\xE2\x80\xA6\n"
    "git-remote-busy = Wait for the current remote operation to finish.\n"
    "only-english = Only here\n";
const char* const kGerman =
    "git-remote-running = Remote-Vorgang l\xC3\xA4uft\xE2\x80\xA6\n"
    "git-remote-busy = Warte, bis der aktuelle Remote-Vorgang abgeschlossen ist.\n";

shell::EnvLookup env_of(std::map<std::string, std::string> vars) {
  // Looks names up in a copied map; a name not in the map yields nullopt, which differs from a
  // present but empty value.
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// Default locale en-US, with English and German resources and the given environment.
shell::Expected<shell::I18nManager> install(std::map<std::string, std::string> vars) {
  return shell::I18nManager::install_system("en-US", {{"en-US", kEnglish}, {"de-DE", kGerman}},
                                            env_of(std::move(vars)));
}

TEST(Catalogue, ChoosesTheLocaleFromTheEnvironment) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string locale;
  };
  // Encoding and modifier suffixes are dropped; a bare language or another region of a known
  // language matches by language; C, POSIX, an unknown language or a path-like value gives the
  // default.
  const Case cases[] = {
      {{}, "en-US"},
      {{{"LANG", "de_DE.UTF-8"}}, "de-DE"},
      {{{"LANG", "de_DE"}}, "de-DE"},
      {{{"LANG", "de_DE@euro"}}, "de-DE"},
      {{{"LANG", "de"}}, "de-DE"},
      {{{"LANG", "de_AT.UTF-8"}}, "de-DE"},  // same language
      {{{"LANG", "en_GB.UTF-8"}}, "en-US"},
      {{{"LANG", "fr_FR.UTF-8"}}, "en-US"},  // unknown: the default
      {{{"LANG", "C"}}, "en-US"},
      {{{"LANG", "C.UTF-8"}}, "en-US"},
      {{{"LANG", "POSIX"}}, "en-US"},
      {{{"LANG", "../../etc"}}, "en-US"},
      // LC_ALL over LC_MESSAGES over LANG; empty values do not count.
      {{{"LC_ALL", "en_US.UTF-8"}, {"LC_MESSAGES", "de_DE"}, {"LANG", "de_DE"}}, "en-US"},
      {{{"LC_ALL", "de_DE.UTF-8"}, {"LANG", "en_US.UTF-8"}}, "de-DE"},
      {{{"LC_ALL", ""}, {"LC_MESSAGES", "de_DE.UTF-8"}, {"LANG", "en_US"}}, "de-DE"},
      {{{"LC_MESSAGES", ""}, {"LANG", "de_DE.UTF-8"}}, "de-DE"},
      // The first non-empty one decides, even when it has no resource.
      {{{"LC_MESSAGES", "fr_FR.UTF-8"}, {"LANG", "de_DE.UTF-8"}}, "en-US"},
      {{{"LC_ALL", "C"}, {"LANG", "de_DE.UTF-8"}}, "en-US"},
  };
  for (const auto& c : cases) {
    auto manager = install(c.env);
    ASSERT_TRUE(manager) << manager.error().text();
    std::string described;
    // Builds a description of the case's environment for the failure message.
    for (const auto& [k, v] : c.env) described += k + "=" + v + " ";
    EXPECT_EQ(manager->locale(), c.locale) << described;
  }
}

TEST(Catalogue, LookupFallsBackToTheDefaultThenTheKey) {
  auto german = install({{"LANG", "de_DE.UTF-8"}});
  ASSERT_TRUE(german);
  EXPECT_EQ(german->lookup("git-remote-busy"),
            "Warte, bis der aktuelle Remote-Vorgang abgeschlossen ist.");
  EXPECT_EQ(german->lookup("git-remote-running"), "Remote-Vorgang l\xC3\xA4uft\xE2\x80\xA6");
  // German lacks this key, so the English text is returned; a key no resource has comes back
  // unchanged.
  EXPECT_EQ(german->lookup("only-english"), "Only here");
  EXPECT_EQ(german->lookup("no-such-key"), "no-such-key");

  auto english = install({});
  ASSERT_TRUE(english);
  EXPECT_EQ(english->lookup("git-remote-running"), "Working with remote\xE2\x80\xA6");
}

TEST(Catalogue, MalformedResourcesNameTheLine) {
  struct Case {
    std::string resource;
    std::string message;
  };
  const Case cases[] = {
      {"a = one\nbroken line\n", "message catalogue de-DE, line 2: expected \"key = text\""},
      {"a=one\n", "message catalogue de-DE, line 1: expected \"key = text\""},
      {"a =one\n", "message catalogue de-DE, line 1: expected \"key = text\""},
      {" = one\n", "message catalogue de-DE, line 1: expected \"key = text\""},
      {"a = one\n\nb c = two\n",
       "message catalogue de-DE, line 3: the key \"b c\" contains white space or \"=\""},
      {"a = one\na = two\n", "message catalogue de-DE, line 2: the key \"a\" appears twice"},
  };
  for (const auto& c : cases) {
    auto manager = shell::I18nManager::install_system(
        "en-US", {{"en-US", kEnglish}, {"de-DE", c.resource}}, env_of({}));
    ASSERT_FALSE(manager) << c.resource;
    EXPECT_EQ(manager.error().text(), c.message);
  }
}

TEST(Catalogue, AcceptsBlankLinesCommentsEmptyTextsAndAMissingLastNewline) {
  // Lines starting with # and blank lines are skipped; "empty =" gives an empty text; only the
  // first " = " splits, so "a = b " keeps its inner separator and trailing space while the "\r" is
  // removed; the unterminated last line still counts.
  auto parsed = shell::parse_catalogue_resource(
      "en-US", "# comment\n\nempty =\nspaced = a = b \r\nlast = end");
  ASSERT_TRUE(parsed) << parsed.error().text();
  const std::vector<std::pair<std::string, std::string>> expected{
      {"empty", ""}, {"spaced", "a = b "}, {"last", "end"}};
  EXPECT_EQ(parsed.value(), expected);
}

TEST(Catalogue, RefusesInconsistentInstallations) {
  // The default locale must have a resource, and each locale may appear only once.
  auto no_default = shell::I18nManager::install_system("en-US", {{"de-DE", kGerman}}, env_of({}));
  ASSERT_FALSE(no_default);
  EXPECT_EQ(no_default.error().text(),
            "message catalogue: the default locale en-US has no resource");

  auto twice = shell::I18nManager::install_system(
      "en-US", {{"en-US", kEnglish}, {"en-US", kEnglish}}, env_of({}));
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().text(), "message catalogue: the locale en-US is given twice");
}

TEST(Catalogue, PosixLocaleNamesBecomeTags) {
  // Keeps language and region joined by a hyphen, dropping the encoding or modifier; C, POSIX,
  // empty and path-like values give no tag.
  EXPECT_EQ(shell::locale_tag_from_posix("de_DE.UTF-8"), "de-DE");
  EXPECT_EQ(shell::locale_tag_from_posix("sr_RS@latin"), "sr-RS");
  EXPECT_EQ(shell::locale_tag_from_posix("C"), std::nullopt);
  EXPECT_EQ(shell::locale_tag_from_posix("POSIX"), std::nullopt);
  EXPECT_EQ(shell::locale_tag_from_posix(""), std::nullopt);
  EXPECT_EQ(shell::locale_tag_from_posix("/usr/share/locale"), std::nullopt);
}

}  // namespace

namespace {

TEST(Catalogue, PlaceholdersFollowTheTranslationsOrder) {
  // Doubled braces give a literal brace, and a placeholder without a value is left as written.
  const char* en = "moved = Moved {file} from {from} to {to}\nbraces = {{literal}} {missing}\n";
  const char* de = "moved = Von {from} nach {to} verschoben: {file}\n";
  auto german = shell::I18nManager::install_system("en-US", {{"en-US", en}, {"de-DE", de}},
                                                   env_of({{"LANG", "de_DE.UTF-8"}}));
  ASSERT_TRUE(german);
  // Values are matched by name, so the German sentence can use them in its own order.
  EXPECT_EQ(german->format("moved", {{"file", "a.txt"}, {"from", "src"}, {"to", "lib"}}),
            "Von src nach lib verschoben: a.txt");
  EXPECT_EQ(german->format("braces", {{"literal", "x"}}), "{literal} {missing}");
  // A value is never read as a placeholder itself.
  EXPECT_EQ(shell::fill_placeholders("{a}{b}", {{"a", "{b}"}, {"b", "!"}}), "{b}!");
}

TEST(Catalogue, PluralsTakeEachLanguagesCategories) {
  struct Case {
    const char* locale;
    uint64_t n;
    shell::PluralCategory expected;
  };
  using P = shell::PluralCategory;
  // Expected categories: English and German use One only for 1; French also for 0; Russian gives
  // One for 21, Few for 23, and Many for 11 and 13; Polish gives Few for 22 and Many for 21; Czech
  // gives Few for 3; Japanese gives Other for 1.
  for (const Case& c :
       {Case{"en-US", 0, P::Other}, Case{"en-US", 1, P::One}, Case{"en-US", 2, P::Other},
        Case{"de-DE", 1, P::One}, Case{"de-DE", 21, P::Other}, Case{"fr-FR", 0, P::One},
        Case{"fr-FR", 1, P::One}, Case{"fr-FR", 2, P::Other}, Case{"ru-RU", 21, P::One},
        Case{"ru-RU", 11, P::Many}, Case{"ru-RU", 23, P::Few}, Case{"ru-RU", 13, P::Many},
        Case{"pl-PL", 22, P::Few}, Case{"pl-PL", 21, P::Many}, Case{"cs-CZ", 3, P::Few},
        Case{"cs-CZ", 5, P::Other}, Case{"ja-JP", 1, P::Other}}) {
    EXPECT_EQ(shell::plural_category(c.locale, c.n), c.expected) << c.locale << " " << c.n;
  }

  // Plural forms are stored as "<key>.<category>" entries, and {count} receives the number.
  const char* en = "files.one = {count} file in {dir}\nfiles.other = {count} files in {dir}\n";
  const char* fr =
      "files.one = {count} fichier dans {dir}\nfiles.other = {count} fichiers dans {dir}\n";
  const char* de = "files.other = {count} Dateien\n";
  auto install_for = [&](const char* lang) {
    return shell::I18nManager::install_system(
        "en-US", {{"en-US", en}, {"fr-FR", fr}, {"de-DE", de}}, env_of({{"LANG", lang}}));
  };
  auto french = install_for("fr_FR.UTF-8");
  ASSERT_TRUE(french);
  // French puts 0 in category One, so "files.one" is used.
  EXPECT_EQ(french->plural("files", 0, {{"dir", "src"}}), "0 fichier dans src");
  EXPECT_EQ(french->plural("files", 2, {{"dir", "src"}}), "2 fichiers dans src");
  auto english = install_for("en_US.UTF-8");
  ASSERT_TRUE(english);
  EXPECT_EQ(english->plural("files", 0, {{"dir", "src"}}), "0 files in src");
  EXPECT_EQ(english->plural("files", 1, {{"dir", "src"}}), "1 file in src");
  // A language without the count's own key uses its ".other"; a message it
  // lacks entirely comes from the default locale.
  auto german = install_for("de_DE.UTF-8");
  ASSERT_TRUE(german);
  // German has no "files.one", so its own "files.other" is used before the English entry; a key no
  // locale has comes back unchanged.
  EXPECT_EQ(german->plural("files", 1), "1 Dateien");
  EXPECT_EQ(german->plural("no-such", 1), "no-such");
}

}  // namespace
