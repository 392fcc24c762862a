// Which texts of the window do not come from the message catalogue: every
// screen of a repository (whose own names all carry "q_") is drawn and its
// accessibility tree read under the pseudo-locale, which marks every
// catalogue text; what is left unmarked once the repository's names and
// commit ids are taken out never went through the catalogue. Such texts
// are listed in catalogue_coverage.txt while they are moved over: a new one
// fails the test, and so does one that no longer appears (take it out of
// the list). GC_UPDATE_CATALOGUE_LIST=1 rewrites the list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "shell/catalogue.h"
#include "shell/headless.h"

namespace gitclient {
namespace {

const char* const kList = GC_SOURCE_DIR "/tests/app/catalogue_coverage.txt";

bool is_hex_id(std::string token) {
  while (!token.empty() &&
         (token.back() == ',' || token.back() == '.' || token.back() == ':' || token.back() == ')'))
    token.pop_back();
  return token.size() >= 4 && token.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// `text` without the repository's own names and ids; empty when nothing
// else is left that a translation could change.
std::string without_data(const std::string& text, const std::string& repository_name) {
  std::istringstream words(text);
  std::string word;
  std::string rest;
  while (words >> word) {
    // Names and ids, status letters, Git's own words and options.
    if (word.find("q_") != std::string::npos || word.find(repository_name) != std::string::npos ||
        is_hex_id(word) || word.size() == 1 || word.starts_with("HEAD") || word.starts_with("-"))
      continue;
    if (!rest.empty()) rest += ' ';
    rest += word;
  }
  const bool has_letter =
      rest.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
      std::string::npos;
  return has_letter ? rest : std::string();
}

void collect(const std::string& text, const std::string& repository_name,
             std::set<std::string>& out) {
  if (text.find(shell::I18nManager::PSEUDO_OPEN) != std::string::npos) return;
  std::string rest = without_data(text, repository_name);
  if (rest.empty()) return;
  for (std::size_t at = 0; (at = rest.find('\n', at)) != std::string::npos;)
    rest.replace(at, 1, "\\n");
  out.insert(rest);
}

void collect_tree(const shell::AccessNode& node, const std::string& repository_name,
                  std::set<std::string>& out) {
  collect(node.name, repository_name, out);
  collect(node.description, repository_name, out);
  for (const auto& child : node.children) collect_tree(child, repository_name, out);
}

std::set<std::string> read_list() {
  std::set<std::string> out;
  std::ifstream in(kList);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] != '#') out.insert(line);
  }
  return out;
}

TEST(CatalogueCoverage, EveryTextShownComesFromTheCatalogueOrIsListed) {
  testing_support::TestRepo repo(true, "q_main");
  repo.git({"config", "user.name", "q_Ann"});
  repo.git({"config", "user.email", "q_ann@q_example"});
  repo.commit_files({{"q_src/q_main.c", "int q_main;\n"}, {"q_notes.txt", "q_one\n"}}, "q_first");
  repo.git({"branch", "q_topic"});
  repo.git({"tag", "q_v1"});
  repo.commit_files({{"q_src/q_main.c", "int q_main;\nint q_two;\n"}}, "q_second");
  repo.write("q_notes.txt", "q_one\nq_more\n");
  repo.git({"stash", "push", "-m", "q_wip"});
  repo.write("q_src/q_main.c", "int q_main;\nint q_three;\n");
  repo.write("q_staged.txt", "q_new\n");
  repo.git({"add", "q_staged.txt"});
  repo.write("q_untracked.txt", "q_u\n");
  const std::string repository_name = repo.path().filename().string();

  auto catalogue = install_catalogue(testing::env_of({{"LANG", "en_XA.UTF-8"}})).value();
  ASSERT_TRUE(catalogue.pseudo());
  std::set<std::string> unmarked;
  for (const char* screen : {"changes", "split", "history", "branches"}) {
    auto app = build_for_screen(catalogue, /*narrow=*/false, std::string(screen), repo.str(),
                                /*sample=*/false);
    shell::State state;
    auto harness =
        shell::FrameHarness::new_with_theme(state, *app, 1280, 800, shell::ThemeKind::Light);
    harness.with_text_log();
    harness.render();
    harness.render();
    for (const auto& text : harness.drawn_texts()) {
      if (text.style.family == shell::FontFamily::Ui) collect(text.text, repository_name, unmarked);
    }
    collect_tree(app->accessibility(), repository_name, unmarked);
  }

  if (std::getenv("GC_UPDATE_CATALOGUE_LIST") != nullptr) {
    std::ofstream out(kList);
    out << "# Texts the window shows that do not come from the message catalogue yet\n"
           "# (see catalogue_coverage_test.cpp); one per line, the repository's names\n"
           "# and ids left out.\n";
    for (const auto& text : unmarked) out << text << "\n";
    return;
  }
  const std::set<std::string> listed = read_list();
  std::string added;
  for (const auto& text : unmarked) {
    if (listed.count(text) == 0) added += "\n  " + text;
  }
  std::string gone;
  for (const auto& text : listed) {
    if (unmarked.count(text) == 0) gone += "\n  " + text;
  }
  EXPECT_TRUE(added.empty()) << "shown without going through the message catalogue:" << added;
  EXPECT_TRUE(gone.empty()) << "no longer shown unmarked (take them out of " << kList
                            << "):" << gone;
}

}  // namespace
}  // namespace gitclient
