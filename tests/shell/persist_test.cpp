/*
 * Exercises the settings document store inside a temporary config directory: each case builds a
 * Store that opens the store for one application id and collects its notices, plants or links a
 * document.json, then checks what load and save do. Load never fails: a missing file, damaged
 * bytes, a file over 1 MiB or one nested too deep all give an empty object, and anything
 * unparsable is moved beside the file under a damaged- name with one notice. Save keeps the
 * directory at 0700 and the file at 0600, writes through symbolic links, and refuses to replace
 * what could not be read. Forked writers check that concurrent updates lose no key.
 */
#include "shell/persist.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "support/repo_fixture.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::TempDir;

// Parent directories are made first so a file can be planted before the store has made its own
// directory; binary mode keeps bytes such as \xFF as given.
void write_file(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Sorted, so listings compare without depending on directory order; copies named
// document.json.damaged-… sort before document.lock.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// stat follows symbolic links, and the mask keeps only the permission and special bits, so 0700
// and 0600 compare directly.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 07777;
}

// Members initialise in declaration order: the temporary directory exists before the store opens
// under it, and the notice callback captures this, so its lines land in this object's notices.
struct Store {
  TempDir dir{"gc-persist"};
  std::vector<std::string> notices;
  std::unique_ptr<shell::persist::DocumentStore> store =
      shell::persist::open_in(dir.path() / "config", "so.example.app",
                              [this](std::string_view line) { notices.emplace_back(line); });
  // The application's directory sits below config under the id passed to open_in.
  fs::path app_dir() const { return dir.path() / "config" / "so.example.app"; }
  fs::path file() const { return app_dir() / "document.json"; }
};

TEST(DocumentStore, ConfigHomeFollowsXdgThenHome) {
  // Builds a lookup over a fixed map; names not in it answer nullopt, as an unset variable would.
  auto env = [](std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  EXPECT_EQ(shell::persist::config_home(env({{"XDG_CONFIG_HOME", "/x/cfg"}, {"HOME", "/h"}})),
            fs::path("/x/cfg"));
  // Relative or empty XDG_CONFIG_HOME is ignored, as the XDG rules say.
  EXPECT_EQ(shell::persist::config_home(env({{"XDG_CONFIG_HOME", "cfg"}, {"HOME", "/h"}})),
            fs::path("/h/.config"));
  // An empty value falls back to HOME just as a relative one does: /h gives /h/.config.
  EXPECT_EQ(shell::persist::config_home(env({{"XDG_CONFIG_HOME", ""}, {"HOME", "/h"}})),
            fs::path("/h/.config"));
  // Without HOME the password database answers (some home, ending in .config).
  auto fallback = shell::persist::config_home(env({}));
  // The fallback may be absent, for instance with no password entry, so it is checked only when
  // present.
  if (fallback) {
    EXPECT_EQ(fallback->filename(), ".config");
  }
}

TEST(DocumentStore, MissingFileGivesAnEmptyObjectSilently) {
  Store s;
  shell::Document doc = s.store->load();
  EXPECT_TRUE(doc.root().is_object());
  EXPECT_TRUE(doc.root().empty());
  EXPECT_TRUE(s.notices.empty());
  EXPECT_FALSE(fs::exists(s.app_dir())) << "loading creates nothing";
}

TEST(DocumentStore, SaveAndLoadKeepValuesAndFieldOrder) {
  Store s;
  shell::Document doc;
  doc.root()["settings"]["zeta"] = true;
  doc.root()["settings"]["alpha"] = "split";
  doc.root()["b"] = 1;
  // Non-ASCII text written as raw UTF-8 must come back unchanged in the dump below.
  doc.root()["a"] = "ä \xE2\x80\xA6";
  ASSERT_TRUE(s.store->save(doc));

  EXPECT_EQ(mode_of(s.app_dir()), 0700);
  EXPECT_EQ(mode_of(s.file()), 0600);
  // The lock file remains after saving; a temporary file would show up as a third name.
  EXPECT_EQ(names_in(s.app_dir()), (std::vector<std::string>{"document.json", "document.lock"}))
      << "no temporary file is left behind";

  shell::Document loaded = s.store->load();
  // Keys come back in insertion order (zeta before alpha, b before a), not sorted.
  EXPECT_EQ(loaded.root().dump(), R"({"settings":{"zeta":true,"alpha":"split"},"b":1,"a":"ä …"})");
  EXPECT_TRUE(s.notices.empty());
}

TEST(DocumentStore, DamagedFileIsKeptBesideAndTheStoreStartsEmpty) {
  // Each is a file that cannot be read as an object root; an empty file counts as damaged, unlike
  // a missing one.
  const std::string cases[] = {
      "",                      // empty
      "{\"settings\":{\"dif",  // truncated
      "not json at all",
      "[1,2,3]",  // not an object
      "\"text\"",
      "{\"a\":\"\xFF\"}",  // not UTF-8
  };
  for (const auto& bytes : cases) {
    // A fresh Store per case, so the notice count and damaged copies start from nothing.
    Store s;
    write_file(s.file(), bytes);
    shell::Document doc = s.store->load();
    EXPECT_TRUE(doc.root().is_object());
    EXPECT_TRUE(doc.root().empty());

    ASSERT_EQ(s.notices.size(), 1u) << bytes;
    EXPECT_NE(s.notices[0].find("document.json is damaged"), std::string::npos) << s.notices[0];
    EXPECT_FALSE(fs::exists(s.file()));
    // The copy's suffix is not fixed here, so it is found by its prefix.
    auto names = names_in(s.app_dir());
    auto kept = std::find_if(names.begin(), names.end(), [](const std::string& n) {
      return n.starts_with("document.json.damaged-");
    });
    ASSERT_NE(kept, names.end()) << bytes;
    EXPECT_EQ(read_bytes(s.app_dir() / *kept), bytes) << "the damaged bytes are kept as they were";
    EXPECT_NE(s.notices[0].find(*kept), std::string::npos) << "the notice names the copy";

    // Saving now writes a fresh document; the damaged copy stays.
    shell::Document fresh;
    fresh.root()["k"] = 1;
    ASSERT_TRUE(s.store->save(fresh));
    EXPECT_EQ(s.store->load().root().dump(), R"({"k":1})");
    EXPECT_TRUE(fs::exists(s.app_dir() / *kept));
  }
}

TEST(DocumentStore, DeeplyNestedFileIsDamagedInsteadOfOverflowingTheStack) {
  const auto nested = [](int levels) {
    return "{\"a\":" + std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']') + "}";
  };
  {
    // As deep as a hand-edited document could sensibly be: kept as it is.
    Store s;
    // 400 levels is under the 512-level limit named in the notice below, so the file loads and
    // dumps unchanged.
    write_file(s.file(), nested(400));
    shell::Document doc = s.store->load();
    EXPECT_TRUE(s.notices.empty());
    EXPECT_EQ(doc.root().dump(), nested(400));
  }
  // Copying or saving this one used to recurse a hundred thousand levels and
  // crash; now it is moved aside like any other damaged file.
  Store s;
  // 100000 levels is far past 512, so the file must be set aside instead of being parsed into the
  // document.
  const std::string bytes = nested(100000);
  write_file(s.file(), bytes);
  shell::Document doc = s.store->load();
  EXPECT_TRUE(doc.root().empty());
  ASSERT_EQ(s.notices.size(), 1u);
  EXPECT_NE(s.notices[0].find("nests values more than 512 levels deep"), std::string::npos)
      << s.notices[0];
  EXPECT_FALSE(fs::exists(s.file()));
  for (const auto& n : names_in(s.app_dir())) {
    if (n.starts_with("document.json.damaged-")) {
      EXPECT_EQ(read_bytes(s.app_dir() / n), bytes);
    }
  }
  // The empty result must copy and save normally once the deep file is gone.
  shell::Document copy = doc;
  copy.root()["k"] = 1;
  ASSERT_TRUE(s.store->save(copy));
  EXPECT_EQ(s.store->load().root().dump(), R"({"k":1})");
}

TEST(DocumentStore, FileLargerThanOneMebibyteIsMovedAsideUnread) {
  // A valid object padded to the size: only the size decides.
  const auto object_of_size = [](std::size_t size) {
    const std::string head = "{\"pad\":\"";
    const std::string tail = "\"}";
    // The braces, key and quotes take 10 bytes, so the padding is size - 10 x's: 1048566 for the 1
    // MiB case, as checked below.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  struct Case {
    std::size_t size;
    bool damaged;
  } cases[] = {{std::size_t{1} << 20, false}, {(std::size_t{1} << 20) + 1, true}};
  for (const Case& c : cases) {
    Store s;
    const std::string bytes = object_of_size(c.size);
    write_file(s.file(), bytes);
    const shell::Document doc = s.store->load();
    if (!c.damaged) {
      EXPECT_EQ(doc.root()["pad"].get<std::string>().size(), c.size - 10);
      EXPECT_TRUE(s.notices.empty());
      continue;
    }
    EXPECT_TRUE(doc.root().empty());
    ASSERT_EQ(s.notices.size(), 1u);
    EXPECT_NE(s.notices[0].find("is damaged (the file is larger than 1 MiB)"), std::string::npos)
        << s.notices[0];
    EXPECT_FALSE(fs::exists(s.file()));
    const auto names = names_in(s.app_dir());
    // Exactly one entry besides the damaged copy, which sorts first by name.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(names[0].starts_with("document.json.damaged-")) << names[0];
    EXPECT_EQ(read_bytes(s.app_dir() / names[0]), bytes);
  }

  // Nor is a document that large ever written.
  Store s;
  shell::Document big;
  // The padding alone is 1 MiB, so the serialised document with key, quotes and braces is over the
  // limit and save refuses.
  big.root()["pad"] = std::string(std::size_t{1} << 20, 'x');
  auto saved = s.store->save(big);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "the settings document would be larger than 1 MiB");
}

TEST(DocumentStore, SymbolicLinkIsWrittenThroughToItsTarget) {
  // The document kept elsewhere (say, a dotfiles checkout), reached through
  // a relative link, an absolute one, a chain of two, and a dangling one.
  enum class Link { Relative, Absolute, Chain, Dangling };
  for (Link kind : {Link::Relative, Link::Absolute, Link::Chain, Link::Dangling}) {
    Store s;
    const fs::path elsewhere = s.dir.path() / "dotfiles";
    fs::create_directories(elsewhere);
    fs::create_directories(s.app_dir());
    const fs::path target = elsewhere / "git-client.json";
    if (kind != Link::Dangling) write_file(target, R"({"kept":1})");
    switch (kind) {
      case Link::Relative:
      case Link::Dangling:
        // The relative link resolves from config/so.example.app, so two levels up reaches the
        // temporary root and then dotfiles; the dangling case uses the same link with no target
        // written.
        fs::create_symlink("../../dotfiles/git-client.json", s.file());
        break;
      case Link::Absolute:
        fs::create_symlink(target, s.file());
        break;
      case Link::Chain:
        fs::create_symlink(target, elsewhere / "middle.json");
        fs::create_symlink(elsewhere / "middle.json", s.file());
        break;
    }
    shell::Document doc = s.store->load();
    EXPECT_EQ(doc.root().dump(), kind == Link::Dangling ? "{}" : R"({"kept":1})");
    doc.root()["k"] = 2;
    ASSERT_TRUE(s.store->save(doc));

    EXPECT_TRUE(fs::is_symlink(s.file())) << "the link stays a link";
    // Saved pretty-printed with two-space indent and a trailing newline; an existing key stays
    // ahead of the new one, and the dangling case creates the target.
    EXPECT_EQ(read_bytes(target),
              kind == Link::Dangling ? "{\n  \"k\": 2\n}\n" : "{\n  \"kept\": 1,\n  \"k\": 2\n}\n");
    EXPECT_EQ(s.store->load().root()["k"], 2);
    // The chain adds middle.json, so two entries; otherwise only the target, showing no temporary
    // file was left where the write landed.
    EXPECT_EQ(names_in(elsewhere).size(), kind == Link::Chain ? 2u : 1u)
        << "no temporary file is left beside the target";
    EXPECT_TRUE(s.notices.empty());
  }

  // A damaged target is moved aside where it lies; the link is left alone.
  Store s;
  const fs::path elsewhere = s.dir.path() / "dotfiles";
  write_file(elsewhere / "git-client.json", "not json");
  fs::create_directories(s.app_dir());
  fs::create_symlink(elsewhere / "git-client.json", s.file());
  // The damaged target is moved aside in dotfiles, not in the application's directory.
  EXPECT_TRUE(s.store->load().root().empty());
  EXPECT_TRUE(fs::is_symlink(s.file()));
  const auto names = names_in(elsewhere);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(names[0].starts_with("git-client.json.damaged-")) << names[0];
}

TEST(DocumentStore, SaysSoOnceAndNeverReplacesAnEarlierDamagedCopy) {
  Store s;
  write_file(s.file(), "garbage one");
  (void)s.store->load();
  write_file(s.file(), "garbage two");
  (void)s.store->load();
  // Two damaged loads on one store give one notice, yet each gets its own copy, so both contents
  // survive.
  EXPECT_EQ(s.notices.size(), 1u);
  std::vector<std::string> contents;
  for (const auto& n : names_in(s.app_dir())) {
    if (n.starts_with("document.json.damaged-")) contents.push_back(read_bytes(s.app_dir() / n));
  }
  std::sort(contents.begin(), contents.end());
  EXPECT_EQ(contents, (std::vector<std::string>{"garbage one", "garbage two"}));
}

TEST(DocumentStore, RefusesARootThatIsNotAnObject) {
  Store s;
  shell::Document good;
  good.root()["keep"] = true;
  ASSERT_TRUE(s.store->save(good));
  shell::Document bad;
  // The good file saved before must stay as it was after this refused save.
  bad.root() = nlohmann::ordered_json::array();
  auto saved = s.store->save(bad);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().text(), "the document root must be a JSON object");
  EXPECT_EQ(s.store->load().root().dump(), R"({"keep":true})");
}

TEST(DocumentStore, WhatCannotBeReadIsNeitherMovedNorSavedOver) {
  enum class Make { Unreadable, Directory, Fifo };
  for (Make make : {Make::Unreadable, Make::Directory, Make::Fifo}) {
    // root is not bound by permission bits, so an unreadable file cannot be made.
    if (make == Make::Unreadable && ::geteuid() == 0) continue;  // permissions do not bind root
    Store s;
    if (make == Make::Directory) {
      // A directory with a child where the file should be.
      fs::create_directories(s.file() / "inside");
    } else if (make == Make::Fifo) {
      fs::create_directories(s.app_dir());
      ASSERT_EQ(::mkfifo(s.file().c_str(), 0600), 0);
    } else {
      write_file(s.file(), R"({"precious":1})");
      fs::permissions(s.file(), fs::perms::none);
    }
    // Opening a FIFO for reading would wait for a writer; load must return regardless.
    shell::Document doc = s.store->load();  // a FIFO must not block here
    EXPECT_TRUE(doc.root().empty());
    ASSERT_EQ(s.notices.size(), 1u);
    EXPECT_NE(s.notices[0].find("could not read"), std::string::npos) << s.notices[0];
    doc.root()["x"] = 1;
    auto saved = s.store->save(doc);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().text().find("refusing to replace"), std::string::npos);
    // The listing is unchanged: nothing was moved aside and no temporary file remains.
    EXPECT_EQ(names_in(s.app_dir()), (std::vector<std::string>{"document.json", "document.lock"}));
    if (make == Make::Unreadable) {
      fs::permissions(s.file(), fs::perms::owner_read | fs::perms::owner_write);
      EXPECT_EQ(read_bytes(s.file()), R"({"precious":1})");
    }
  }
}

TEST(DocumentStore, StoresWithoutALocationLoadEmptyAndRefuseToSave) {
  TempDir dir;
  // Ids that are empty, a dot entry, or contain a slash cannot name one directory under the root.
  for (const char* bad_id : {"", ".", "..", "../escape", "a/b"}) {
    auto store = shell::persist::open_in(dir.path(), bad_id, [](std::string_view) {});
    EXPECT_FALSE(store->file()) << bad_id;
    EXPECT_TRUE(store->load().root().empty());
    auto saved = store->save(shell::Document());
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.error().text().find("is not a valid directory name"), std::string::npos);
  }
  // None of these stores created anything under the root.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Several processes changing their own key at the same time: every change
// survives, and no reader ever meets a half-written file (which it would move
// aside as damaged).
TEST(DocumentStore, ConcurrentWritersNeverCorruptOrLoseChanges) {
  // The parent's Store only reads the result; each child opens its own store on the same path
  // after fork, so separate processes contend.
  Store s;
  constexpr int kWriters = 4;
  constexpr int kRounds = 25;
  std::vector<pid_t> children;
  for (int w = 0; w < kWriters; ++w) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failures = 0;
      std::vector<std::string> notices;
      auto store = shell::persist::open_in(s.dir.path() / "config", "so.example.app",
                                           [&](std::string_view l) { notices.emplace_back(l); });
      for (int r = 0; r < kRounds; ++r) {
        // Each round sets this writer's key to the round number; the 2000-character padding makes
        // each write several kilobytes, so writers and readers in other processes overlap.
        auto done = store->update([&](shell::Document& d) {
          d.root()["writer" + std::to_string(w)] = r;
          d.root()["padding" + std::to_string(w)] = std::string(2000, 'x');
        });
        if (!done) ++failures;
        if (!store->load().root().is_object()) ++failures;
      }
      ::_exit(failures == 0 && notices.empty() ? 0 : 1);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  shell::Document final_doc = s.store->load();
  for (int w = 0; w < kWriters; ++w) {
    // Each of the 4 writers must show its last round, 24, so no update was overwritten by another
    // writer's older copy.
    EXPECT_EQ(final_doc.root().value("writer" + std::to_string(w), -1), kRounds - 1);
  }
  EXPECT_EQ(names_in(s.app_dir()), (std::vector<std::string>{"document.json", "document.lock"}));
  EXPECT_TRUE(s.notices.empty());
}

TEST(Document, CopiesAreIndependentAndMovedFromDocumentsStayUsable) {
  shell::Document a;
  a.root()["k"] = 1;
  shell::Document b = a;
  b.root()["k"] = 2;
  EXPECT_EQ(a.root()["k"], 1);
  shell::Document c = std::move(a);
  EXPECT_EQ(c.root()["k"], 1);
  // Read through a const reference: a moved-from document must still hold an object.
  const shell::Document& moved = a;  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(moved.root().is_object());
  // The moved-from document starts from an empty object, so only the new key appears.
  a.root()["again"] = true;
  EXPECT_EQ(a.root().dump(), R"({"again":true})");
}

}  // namespace
