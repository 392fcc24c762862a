#include "engine/history_find.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing_support::TestRepo;

std::vector<std::string> words_of(const std::string& line) {
  std::vector<std::string> out;
  std::istringstream in(line);
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// "commit parent…" lines (git rev-list --parents) as commit -> parents.
std::map<std::string, std::vector<std::string>> parents_of(const std::string& text) {
  std::map<std::string, std::vector<std::string>> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    auto w = words_of(line);
    if (w.empty()) continue;
    out[w[0]] = std::vector<std::string>(w.begin() + 1, w.end());
  }
  return out;
}

std::map<std::string, std::vector<std::string>> parents_of(const FoundHistory& found) {
  std::map<std::string, std::vector<std::string>> out;
  for (const CommitInfo& c : found.commits) out[c.id] = c.parents;
  return out;
}

// a.txt changes on main around a side branch that changes only b.txt:
// a file's history runs straight down main, as git's simplified history.
TEST(HistoryFind, RowsCarryTheirParentsRewrittenToTheRowsShownAsGitDoes) {
  TestRepo repo;
  repo.commit_files({{"a.txt", "1\n"}}, "Add the parser");
  repo.commit_files({{"b.txt", "1\n"}}, "Docs");
  repo.git({"checkout", "-q", "-b", "side"});
  repo.commit_files({{"c.txt", "2\n"}}, "Side docs");
  repo.git({"checkout", "-q", "main"});
  repo.commit_files({{"a.txt", "2\n"}}, "Fix the parser");
  repo.commit_files({{"b.txt", "3\n"}}, "Docs again");
  repo.git({"merge", "-q", "--no-edit", "side"});
  repo.commit_files({{"a.txt", "3\n"}}, "Parser tweak");
  const auto id = [&](const std::string& rev) { return words_of(repo.git({"rev-parse", rev}))[0]; };

  // The file's rows and parents are git rev-list's for the path.
  auto file = find_file_history(repo.str(), "a.txt");
  ASSERT_TRUE(file.ok()) << file.error().chain();
  const auto git_file = parents_of(repo.git({"rev-list", "--parents", "HEAD", "--", "a.txt"}));
  EXPECT_EQ(parents_of(*file), git_file);
  EXPECT_EQ(file->paths, std::vector<std::string>(3, "a.txt"));
  // Matching the same three commits by their messages gives the same graph.
  auto search = find_in_history(repo.str(), "PARSER");
  ASSERT_TRUE(search.ok()) << search.error().chain();
  EXPECT_EQ(parents_of(*search), git_file);
  EXPECT_TRUE(search->paths.empty());

  // Two matches reached from one: both lead to it, in lanes of their own.
  auto docs = find_in_history(repo.str(), "docs");
  ASSERT_TRUE(docs.ok()) << docs.error().chain();
  const std::map<std::string, std::vector<std::string>> expected = {
      {id("main~1^1"), {id("main~4")}},  // Docs again -> Docs
      {id("side"), {id("main~4")}},      // Side docs -> Docs
      {id("main~4"), {}}};
  EXPECT_EQ(parents_of(*docs), expected);
  EXPECT_EQ(docs->graph.edges.size(), 2u);
  EXPECT_EQ(docs->graph.width, 2u);
}

}  // namespace
}  // namespace gitclient
