// Whole objects read out of pack files without mapping them: every object
// of a repository packed by git with deep delta chains reads back with its
// own id, and a damaged entry reads as nothing rather than as wrong bytes.
#include "engine/pack_files.h"

#include <git2.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/git_handles.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

using testing_support::TestRepo;

// A history whose trees and blobs git stores mostly as deltas.
void make_deltified_history(TestRepo& repo) {
  std::vector<std::string> lines;
  for (int i = 0; i < 300; ++i) lines.push_back("line " + std::to_string(i) + " of a long file\n");
  for (int c = 0; c < 40; ++c) {
    // Each version differs from the next in one line, from far ones in many.
    lines[static_cast<std::size_t>(c * 7 % 300)] = "changed in commit " + std::to_string(c) + "\n";
    std::string text;
    for (const auto& line : lines) text += line;
    repo.commit_files({{"a.txt", text},
                       {"dir/b.txt", text + std::to_string(c)},
                       {"dir/sub/c.txt", std::to_string(c % 3)}},
                      "commit " + std::to_string(c));
  }
  repo.git({"repack", "-a", "-d", "-f", "--depth=50", "--window=50", "-q"});
}

// The repository's one pack file.
std::string only_pack(const TestRepo& repo) {
  std::string name;
  for (const auto& e : std::filesystem::directory_iterator(repo.path() / ".git/objects/pack")) {
    if (e.path().extension() == ".pack") name = e.path().string();
  }
  EXPECT_FALSE(name.empty());
  return name;
}

git_repository* open_repo(const TestRepo& repo) {
  git_repository* raw = nullptr;
  EXPECT_EQ(git_repository_open(&raw, repo.str().c_str()), 0);
  return raw;
}

TEST(PackObjectReader, EveryPackedObjectReadsBackWithItsOwnId) {
  git_libgit2_init();
  TestRepo repo;
  make_deltified_history(repo);
  // Deltas, some of them chained, are what the reader must resolve.
  const std::string pack = only_pack(repo);
  const std::string verify = repo.git({"verify-pack", "-v", pack});
  EXPECT_NE(verify.find("chain length = 3:"), std::string::npos) << verify;

  RepositoryPtr handle(open_repo(repo));
  const std::vector<PackFile> packs = load_packs(handle.get());
  ASSERT_EQ(packs.size(), 1u);
  // A cache too small for most bases makes the reader rebuild chains.
  for (const std::size_t cache : {PackObjectReader::DEFAULT_CACHE_BYTES, std::size_t{4096}}) {
    PackObjectReader reader(packs, cache);
    std::istringstream all(repo.git({"cat-file", "--batch-all-objects", "--batch-check"}));
    std::string hex, type, size;
    int objects = 0;
    while (all >> hex >> type >> size) {
      git_oid id;
      ASSERT_EQ(git_oid_fromstr(&id, hex.c_str()), 0);
      const auto object = reader.read(id);
      ASSERT_TRUE(object.has_value()) << hex;
      EXPECT_EQ(git_object_type2string(object->type), type) << hex;
      EXPECT_EQ(std::to_string(object->data->size()), size) << hex;
      git_oid hashed;
      ASSERT_EQ(git_odb_hash(&hashed, object->data->data(), object->data->size(), object->type), 0);
      EXPECT_TRUE(git_oid_equal(&hashed, &id)) << hex;
      ++objects;
    }
    EXPECT_GT(objects, 100);
  }
  // An id no pack holds.
  PackObjectReader reader(packs);
  git_oid missing;
  ASSERT_EQ(git_oid_fromstr(&missing, "0123456789012345678901234567890123456789"), 0);
  EXPECT_FALSE(reader.read(missing).has_value());
}

TEST(PackObjectReader, ADamagedEntryReadsAsNothing) {
  git_libgit2_init();
  TestRepo repo;
  make_deltified_history(repo);
  const std::string head_tree =
      testing_support::trim_newlines(repo.git({"rev-parse", "HEAD^{tree}"}));
  // Overwrite the pack's entries (past its header) with zeros.
  const std::string pack_name = only_pack(repo);
  std::string bytes = testing_support::read_bytes(pack_name);
  std::filesystem::permissions(pack_name, std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  for (std::size_t i = 12; i < bytes.size() - 20; ++i) bytes[i] = 0;
  testing_support::write_bytes(pack_name, bytes);

  RepositoryPtr handle(open_repo(repo));
  const std::vector<PackFile> packs = load_packs(handle.get());
  ASSERT_EQ(packs.size(), 1u);
  PackObjectReader reader(packs);
  git_oid id;
  ASSERT_EQ(git_oid_fromstr(&id, head_tree.c_str()), 0);
  EXPECT_FALSE(reader.read(id).has_value());
}

}  // namespace
}  // namespace gitclient
