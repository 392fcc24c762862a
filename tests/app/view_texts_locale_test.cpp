// The views' own texts follow the user's language: a real repository's
// changes, history and branches screens drawn under de-DE and fr-FR show
// their headings, buttons, placeholders, counts and accessible names from
// that language's catalogue, and not the English ones.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/launch.h"
#include "app/ui_texts.h"
#include "app_fixture.h"
#include "shell/catalogue.h"
#include "shell/headless.h"

namespace gitclient {
namespace {

// Every text the screen drew and every name and description of its
// accessibility tree.
void collect_tree(const shell::AccessNode& node, std::vector<std::string>& out) {
  // Empty names and descriptions are pushed too; they never match, since every searched text is
  // non-empty.
  out.push_back(node.name);
  out.push_back(node.description);
  for (const auto& child : node.children) collect_tree(child, out);
}

// Builds the named screen over the real repository with the given catalogue, renders it, and
// returns every drawn text followed by every accessible name and description.
std::vector<std::string> shown_texts(const shell::I18nManager& catalogue, const std::string& screen,
                                     const std::string& repo) {
  auto app = build_for_screen(catalogue, /*narrow=*/false, screen, repo, /*sample=*/false);
  // An EXPECT rather than an ASSERT because the function returns a value; a missing app yields an
  // empty list, so every expected text of that case fails as well.
  EXPECT_TRUE(app != nullptr) << screen;
  std::vector<std::string> out;
  if (!app) return out;
  shell::State state;
  auto harness =
      shell::FrameHarness::new_with_theme(state, *app, 1280, 800, shell::ThemeKind::Light);
  harness.with_text_log();
  harness.render();
  // Rendered twice, so the logged texts come from a frame after the very first one.
  harness.render();
  for (const auto& text : harness.drawn_texts()) out.push_back(text.text);
  collect_tree(app->accessibility(), out);
  return out;
}

// Substring search, so a fragment such as "Name des neuen Branc" matches any longer text
// containing it, and an English text found inside any drawn or accessible text fails the case.
bool shows(const std::vector<std::string>& texts, const std::string& wanted) {
  for (const auto& text : texts) {
    if (text.find(wanted) != std::string::npos) return true;
  }
  return false;
}

TEST(ViewTextsLocale, ScreensShowTheViewsTextsInTheUsersLanguage) {
  // A non-bare repository on branch main, with an author configured so commits and the tag can be
  // made.
  testing_support::TestRepo repo(true, "main");
  repo.git({"config", "user.name", "Ann"});
  repo.git({"config", "user.email", "ann@example.com"});
  repo.commit_files({{"src/main.c", "int main;\n"}, {"notes.txt", "one\n"}}, "first");
  repo.git({"tag", "v1"});
  repo.commit_files({{"src/main.c", "int main;\nint two;\n"}}, "second");
  repo.write("notes.txt", "one\nmore\n");
  // The stash takes the change to notes.txt and restores the file, so notes.txt is clean again and
  // the branches screen lists stash 0.
  repo.git({"stash", "push", "-m", "wip"});
  // After the stash: a.txt and b.txt staged, src/main.c changed but unstaged, untracked.txt new.
  // That gives "2 files" to commit and 4 pending changes (2 staged + 1 unstaged + 1 untracked).
  repo.write("a.txt", "a\n");
  repo.write("b.txt", "b\n");
  repo.git({"add", "a.txt", "b.txt"});
  repo.write("src/main.c", "int main;\nint three;\n");
  repo.write("untracked.txt", "u\n");

  struct Case {
    const char* lang;
    const char* screen;
    // Fragments that must appear on the screen in the case's language.
    std::vector<std::string> shown;    // from the language's catalogue
    // Only texts whose translation differs are listed, since a word shared by both languages, such
    // as "parents" in French, would match in either.
    std::vector<std::string> english;  // the English texts they replace
  };
  const std::vector<Case> cases = {
      {"de_DE.UTF-8",
       "changes",
       {"Bereitgestellt", "Nicht bereitgestellt", "Unversioniert", "Alle bereitstellen",
        "Alle zurücknehmen", "2 Dateien committen", "4 offene Änderungen",
        "Zusammenfassung der Änderungen…", "Alle Änderungen bereitstellen", "Letzten Commit ändern",
        "Hooks überspringen", "Änderungen", "Verlauf", "Geteilt", "Aktualisieren (F5)"},
       {"Staged Changes", "Unstaged Changes", "Stage all", "Commit 2 files", "4 pending changes",
        "Summary of changes…", "Skip hooks", "Refresh (F5)"}},
      {"de_DE.UTF-8",
       "history",
       {"Geänderte Dateien", "Datum", "Eltern", "Cherry-Pick", "Interaktiver Rebase",
        "Aktuellen Branch, Index und Dateien auf"},
       {"Changed files", "Interactive rebase", "parents"}},
      {"de_DE.UTF-8",
       "branches",
       {"Branches", "Tags", "Stashes", "Remotes", "kein Upstream", "Stash speichern",
        "Tag erstellen", "Hinzufügen", "Alle abrufen", "Name des neuen Branc", "Branch erstellen",
        "Stash 0 anwenden", "Vom Remote abrufen (Fetch)"},
       {"no upstream", "Save stash", "Create tag", "Add remote", "new branch name…",
        "Apply stash 0", "Fetch from remote"}},
      {"fr_FR.UTF-8",
       "changes",
       {"Modifications indexées", "Modifications non indexées", "Fichiers non suivis",
        "Tout indexer", "Tout désindexer", "Commiter 2 fichiers", "4 modifications en attente",
        "Résumé des modifications…", "Indexer toutes les modifications", "Ignorer les hooks",
        "Historique", "Côte à côte", "Actualiser (F5)"},
       {"Staged Changes", "Untracked Files", "Unstage all", "Commit 2 files", "4 pending changes",
        "Sign commit", "Unified"}},
      {"fr_FR.UTF-8",
       "history",
       {"Fichiers modifiés", "parents", "Rebase interactif", "Cherry-pick du commit"},
       {"Changed files", "Interactive rebase", "Cherry-pick commit"}},
      {"fr_FR.UTF-8",
       "branches",
       {"Dépôts distants", "Stashs", "pas d'amont", "Remiser (stash)", "Créer le tag", "Ajouter",
        "nom de la nouvelle bran", "Créer la branche", "Appliquer le stash 0", "sur HEAD"},
       {"Remotes", "no upstream", "Save stash", "Create branch", "on HEAD", "Fetch all"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + " " + c.screen);
    // A catalogue is installed per case from LANG alone, the way the app reads the user's
    // language.
    auto catalogue = install_catalogue(testing::env_of({{"LANG", c.lang}})).value();
    const std::vector<std::string> texts = shown_texts(catalogue, c.screen, repo.str());
    // Every translated fragment must be found somewhere among the drawn or accessible texts.
    for (const std::string& wanted : c.shown) EXPECT_TRUE(shows(texts, wanted)) << wanted;
    // The English source text must appear nowhere, which catches a view that bypasses the
    // catalogue.
    for (const std::string& english : c.english) EXPECT_FALSE(shows(texts, english)) << english;
  }
}

// The bands of the window prompts and of a running transfer, and the blame's
// groups, drawn over the changes screen.
std::vector<std::string> shown_band_texts(const shell::I18nManager& catalogue,
                                          const std::string& repo) {
  auto app = build_for_screen(catalogue, /*narrow=*/false, "changes", repo, /*sample=*/false);
  EXPECT_TRUE(app != nullptr);
  std::vector<std::string> out;
  if (!app) return out;
  EXPECT_EQ(app->blame_now("src/main.c", ""), std::nullopt);
  AppState& state = app->state();
  // The prompts are placed straight into the state, so their bands are drawn without any real
  // connection or key.
  state.host_key_prompt = HostKeyPrompt{"git.example", 2222, "ssh-ed25519", "SHA256:q_print"};
  state.sign_in_prompt = SignInPrompt{"https://git.example", /*refused=*/true};
  state.passphrase_prompt = PassphrasePrompt{"/home/q_user/.ssh/id_ed25519", /*refused=*/false};
  state.transfer.running = true;
  state.transfer.received_objects = 50;
  state.transfer.total_objects = 200;
  // 3 * 1024 * 1024 / 2 is 1572864 bytes, shown as 1.5 MiB; with 2048 bytes per second (2 KiB/s)
  // and 50 of 200 objects (25%) this yields "50/200 (25%), 1.5 MiB | 2 KiB/s".
  state.transfer.received_bytes = 3 * 1024 * 1024 / 2;
  state.transfer.bytes_per_second = 2048;
  shell::State shell_state;
  auto harness =
      shell::FrameHarness::new_with_theme(shell_state, *app, 1280, 1000, shell::ThemeKind::Light);
  harness.with_text_log();
  harness.render();
  harness.render();
  for (const auto& text : harness.drawn_texts()) out.push_back(text.text);
  collect_tree(app->accessibility(), out);
  return out;
}

TEST(ViewTextsLocale, PromptBandsProgressAndBlameShowTheUsersLanguage) {
  testing_support::TestRepo repo(true, "main");
  repo.git({"config", "user.name", "Ann"});
  repo.git({"config", "user.email", "ann@example.com"});
  // One commit of a two-line file is enough for the blame and the changes screen.
  repo.commit_files({{"src/main.c", "int main;\nint two;\n"}}, "first");

  struct Case {
    const char* lang;
    std::vector<std::string> shown;
    std::vector<std::string> english;
  };
  // Numbers follow each language's rules: a comma decimal and a space before the percent sign in
  // German and French, Mio and Kio in French.
  const std::vector<Case> cases = {
      {"de_DE.UTF-8",
       {"Die Anmeldung bei https://git.example wurde abgelehnt", "Anmelden", "Merken",
        "Benutzername", "Mit diesem Benutzernamen und Passwort oder Token anmelden",
        "Passphrase für den SSH-Schlüssel /home/q_user/.ssh/id_ed25519", "Entsperren",
        "Unbekannter Host-Schlüssel für git.example Port 2222: ssh-ed25519 SHA256:q_print",
        "Vertrauen und verbinden", "Empfange Objekte: 50/200 (25 %), 1,5 MiB | 2 KiB/s",
        "Den Remote-Vorgang abbrechen", ", Zeilen 1–2"},
       {"Sign in", "Remember", "User name", "Passphrase for", "Unlock", "Unknown host key",
        "Trust and connect", "Receiving objects", "Cancel the remote operation", ", lines"}},
      {"fr_FR.UTF-8",
       {"La connexion à https://git.example a été refusée", "Se connecter", "Mémoriser",
        "Nom d'utilisateur", "Phrase secrète de la clé SSH /home/q_user/.ssh/id_ed25519",
        "Déverrouiller",
        "Clé d'hôte inconnue pour git.example port 2222 : ssh-ed25519 SHA256:q_print",
        "Faire confiance et se connecter",
        "Réception des objets : 50/200 (25 %), 1,5 Mio | 2 Kio/s", "Annuler l'opération distante",
        ", lignes 1–2"},
       {"Sign in", "Remember", "User name", "Passphrase for", "Unlock", "Unknown host key",
        "Trust and connect", "Receiving objects", "Cancel the remote operation", ", lines"}},
      {"en_US.UTF-8",
       {"Sign-in to https://git.example was refused: check the user name and password or token",
        "Passphrase for SSH key /home/q_user/.ssh/id_ed25519",
        "Unknown host key for git.example port 2222: ssh-ed25519 SHA256:q_print",
        "Trust and connect", "Receiving objects: 50/200 (25%), 1.5 MiB | 2 KiB/s",
        "Cancel the remote operation", ", lines 1–2"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lang);
    auto catalogue = install_catalogue(testing::env_of({{"LANG", c.lang}})).value();
    const std::vector<std::string> texts = shown_band_texts(catalogue, repo.str());
    for (const std::string& wanted : c.shown) EXPECT_TRUE(shows(texts, wanted)) << wanted;
    for (const std::string& english : c.english) EXPECT_FALSE(shows(texts, english)) << english;
  }
}

// What changed in a submodule, as the diff area and the change's name say
// it: the engine's words in the user's language, in the same order.
TEST(ViewTextsLocale, SubmoduleDescriptionsTakeTheUsersWords) {
  // Each expected line keeps the engine's three items in their order; q_other is not one of the
  // known words and passes through unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {"en_US.UTF-8", "Submodule: new commits, modified content, q_other"},
      {"de_DE.UTF-8", "Submodul: neue Commits, geänderter Inhalt, q_other"},
      {"fr_FR.UTF-8", "Sous-module : nouveaux commits, contenu modifié, q_other"},
  };
  for (const auto& [lang, expected] : cases) {
    const UiTexts texts =
        ui_texts_from(install_catalogue(testing::env_of({{"LANG", lang}})).value());
    // The engine's English words go in unchanged and come out in the catalogue's language.
    const std::string description =
        submodule_description("new commits, modified content, q_other", texts);
    // The translated description is put into the language's submodule heading through its
    // description placeholder, so separators and spacing, such as the French space before the
    // colon, come from the catalogue.
    EXPECT_EQ(shell::fill_placeholders(texts.diff_submodule, {{"description", description}}),
              expected)
        << lang;
  }
}

}  // namespace
}  // namespace gitclient
