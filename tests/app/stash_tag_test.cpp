// Stashes and tags from the window and through the resource actions:
// save (with untracked files), pop, drop (armed), create lightweight and
// annotated tags on HEAD or a commit, delete tags (armed). Cross-checked
// with git stash list and git tag.
#include <gtest/gtest.h>

#include <algorithm>

#include "app_fixture.h"
#include "draw/branches_view.h"
#include "draw/window_controls.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using testing::change;
using testing::WindowDriver;
using testing_support::trim_newlines;
using Kind = shell::DispatchOutcome::Kind;

// Searches depth first, testing the node itself before its children in order, and returns the
// first node whose id matches, or nullptr when none does. The pointer points into `r`, so it stays
// valid only while that tree is alive.
const shell::Resource* find(const shell::Resource& r, const std::string& id) {
  if (r.id == id) return &r;
  for (const auto& c : r.children) {
    if (const auto* f = find(c, id)) return f;
  }
  return nullptr;
}

// Looks only at `r`'s own actions, not at its children's, and returns the first one with that
// name, or nullptr.
const shell::ActionSpec* action(const shell::Resource& r, const std::string& name) {
  for (const auto& a : r.actions) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// The payload a text action builds from `text`.
std::string payload(const shell::ActionSpec& spec, const std::string& text) {
  // build_payload yields a variant. A JSON string is passed on, and any other alternative becomes
  // an empty string, so a refused build reaches `change` as an empty payload instead of throwing
  // from std::get.
  auto built = spec.build_payload(shell::ActionArgs{text});
  const auto* json = std::get_if<std::string>(&built);
  return json ? *json : std::string();
}

// Two commits on a.txt, so HEAD~1 ("first") exists for tagging a commit other than HEAD, and the
// app is built only after both are made.
class StashTagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    repo.commit_files({{"a.txt", "one\n"}}, "first");
    repo.commit_files({{"a.txt", "two\n"}}, "second");
    app = testing::app_for_repo(repo);
    ASSERT_TRUE(app);
  }
  // Rebuilds the app from the repository as it is now, so files written through `repo` after SetUp
  // are part of what it offers.
  void reload() { app = testing::app_for_repo(repo); }
  // %gs prints each stash's reflog subject, one per line, newest first, so two saves read as "On
  // main: <second>\nOn main: <first>\n".
  std::string stashes() const { return repo.git({"stash", "list", "--format=%gs"}); }
  // Returns a copy of the tree. The pointers from find and action point into that copy, so each
  // test keeps it in a named local, and takes a new one after an action changes the repository.
  shell::Resource tree() const { return *app->resources(); }

  testing_support::TestRepo repo;
  std::unique_ptr<GitClientApp> app;
};

TEST_F(StashTagTest, StashActionsThroughResources) {
  repo.write("a.txt", "edited\n");
  repo.write("new.txt", "untracked\n");
  // The app must see the edit and the untracked file before the root offers its stash actions.
  reload();
  const shell::Resource root = tree();
  const shell::ActionSpec* save = action(root, "save-stash-untracked");
  ASSERT_NE(save, nullptr);
  ASSERT_EQ(change(*app, payload(*save, "with new")).kind, Kind::Ok);
  EXPECT_EQ(stashes(), "On main: with new\n");
  // Saving with untracked files removes new.txt as well, and the clean porcelain v2 output shows
  // that nothing is left over.
  EXPECT_FALSE(repo.exists("new.txt"));
  EXPECT_EQ(repo.git({"status", "--porcelain=v2"}), "");

  repo.write("a.txt", "second edit\n");
  reload();
  const shell::Resource with_untracked = tree();
  // The root's plain "save-stash" leaves untracked files alone; only a.txt's second edit is
  // stashed. The action is dereferenced without a check, so a missing action crashes the test
  // instead of failing it.
  ASSERT_EQ(change(*app, payload(*action(with_untracked, "save-stash"), "tracked only")).kind,
            Kind::Ok);
  EXPECT_EQ(stashes(), "On main: tracked only\nOn main: with new\n");

  // "pop" applies stash@{1} and drops it, like git stash pop.
  const shell::Resource listed = tree();
  // Stash items are indexed like stash@{n}, so index 1 is the older "with new" entry holding a.txt
  // "edited" and new.txt.
  const shell::Resource* older = find(listed, "git_client.stash:1");
  ASSERT_NE(older, nullptr);
  const shell::ActionSpec* pop = action(*older, "pop");
  ASSERT_NE(pop, nullptr);
  EXPECT_FALSE(pop->is_destructive);
  // Pop carries a fixed payload, not one built from text. Restoring the older stash brings back
  // both its tracked edit and its untracked file.
  ASSERT_EQ(change(*app, pop->payload_json).kind, Kind::Ok);
  EXPECT_EQ(stashes(), "On main: tracked only\n");
  EXPECT_EQ(repo.read("new.txt"), "untracked\n");
  EXPECT_EQ(repo.read("a.txt"), "edited\n");

  // "drop" is destructive and removes the entry without applying it.
  const shell::Resource relisted = tree();
  // After the pop only "tracked only" remains, so it is now index 0.
  const shell::Resource* newest = find(relisted, "git_client.stash:0");
  ASSERT_NE(newest, nullptr);
  const shell::ActionSpec* drop = action(*newest, "drop");
  ASSERT_NE(drop, nullptr);
  EXPECT_TRUE(drop->is_destructive);
  EXPECT_EQ(drop->payload_json, R"({"DropStash":{"index":0}})");
  // The short hash has to be read before the drop, because stash@{0} no longer resolves
  // afterwards, and the notice is expected to name it.
  const std::string dropped = trim_newlines(repo.git({"rev-parse", "--short=7", "stash@{0}"}));
  ASSERT_EQ(change(*app, drop->payload_json).kind, Kind::Ok);
  EXPECT_EQ(stashes(), "");
  // a.txt keeps "edited", which shows that the drop did not apply the dropped "second edit".
  EXPECT_EQ(repo.read("a.txt"), "edited\n");
  EXPECT_EQ(app->state().status_notice, "Dropped stash@{0} (" + dropped + ")");

  // A stash that is gone is refused.
  const auto gone = change(*app, R"({"PopStash":{"index":0}})");
  EXPECT_EQ(gone.kind, Kind::Failed);
}

// The stashed and local edits both touch a.txt, so the pop would overwrite local work. The refusal
// must leave the stash entry and the local text as they were.
TEST_F(StashTagTest, PopThatWouldConflictKeepsTheStash) {
  repo.write("a.txt", "stashed\n");
  repo.git({"stash", "push", "-q", "-m", "keep"});
  repo.write("a.txt", "local\n");
  reload();
  const auto refused = change(*app, R"({"PopStash":{"index":0}})");
  ASSERT_EQ(refused.kind, Kind::Failed);
  EXPECT_EQ(stashes(), "On main: keep\n");
  EXPECT_EQ(repo.read("a.txt"), "local\n");
}

TEST_F(StashTagTest, TagActionsThroughResources) {
  // Full hash of the "first" commit, which the commit item's id uses as its suffix.
  const std::string first = trim_newlines(repo.git({"rev-parse", "HEAD~1"}));
  const shell::Resource root = tree();
  const shell::ActionSpec* tag_head = action(root, "create-tag");
  ASSERT_NE(tag_head, nullptr);
  // Plain text gives a lightweight tag, so cat-file reports the object as a commit.
  ASSERT_EQ(change(*app, payload(*tag_head, "v2")).kind, Kind::Ok);
  EXPECT_EQ(repo.git({"cat-file", "-t", "v2"}), "commit\n");
  EXPECT_EQ(repo.git({"rev-parse", "v2"}), repo.git({"rev-parse", "HEAD"}));

  // On a commit item, with a message: annotated, on that commit.
  const shell::Resource history = tree();
  const shell::Resource* commit = find(history, "git_client.commit:" + first);
  ASSERT_NE(commit, nullptr);
  const shell::ActionSpec* tag_commit = action(*commit, "create-tag");
  ASSERT_NE(tag_commit, nullptr);
  // The first line is the tag name and the rest is the message, so the tag becomes an annotated
  // tag object on the chosen commit.
  ASSERT_EQ(change(*app, payload(*tag_commit, "v1\nFirst release\n\nNotes")).kind, Kind::Ok);
  EXPECT_EQ(repo.git({"cat-file", "-t", "v1"}), "tag\n");
  EXPECT_EQ(trim_newlines(repo.git({"rev-parse", "v1^{commit}"})), first);
  const std::string object = repo.git({"cat-file", "-p", "v1"});
  EXPECT_NE(object.find("tag v1\ntagger Test User <test@example.com>"), std::string::npos)
      << object;
  EXPECT_NE(object.find("\n\nFirst release\n\nNotes\n"), std::string::npos) << object;
  // git tag -n shows an annotated tag's message but a lightweight tag's commit subject, so v2
  // shows "second".
  EXPECT_EQ(repo.git({"tag", "-n"}), "v1              First release\nv2              second\n");

  // An existing name is refused as git refuses it; a bad one too.
  const auto again = change(*app, payload(*tag_head, "v2"));
  ASSERT_EQ(again.kind, Kind::Failed);
  // Error messages name the step ("create tag v2") before git's reason.
  EXPECT_EQ(again.error.message, "create tag v2: tag 'v2' already exists");
  EXPECT_EQ(change(*app, payload(*tag_head, "bad..name")).kind, Kind::Failed);
  EXPECT_EQ(change(*app, payload(*tag_head, "")).kind, Kind::Failed);

  // "delete" on a tag item is destructive.
  const shell::Resource tagged = tree();
  // The final check that only v2 remains is what ties this item id to v1.
  const shell::Resource* v1 = find(tagged, "git_client.tag:7631");
  ASSERT_NE(v1, nullptr);
  const shell::ActionSpec* del = action(*v1, "delete");
  ASSERT_NE(del, nullptr);
  EXPECT_TRUE(del->is_destructive);
  ASSERT_EQ(change(*app, del->payload_json).kind, Kind::Ok);
  EXPECT_EQ(repo.git({"tag"}), "v2\n");
}

TEST_F(StashTagTest, StashControlsInTheWindow) {
  repo.write("a.txt", "edited\n");
  repo.write("new.txt", "untracked\n");
  reload();
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.screen.branches");
  w.frame();
  ASSERT_NE(w.control(ID_STASH_MESSAGE), nullptr);
  w.click(ID_STASH_MESSAGE);
  // Typed one character at a time, as key events.
  for (const char* ch : {"w", "i", "p"}) w.type(ch);
  w.click(ID_STASH_UNTRACKED);
  w.frame();
  EXPECT_TRUE(w.control(ID_STASH_UNTRACKED)->selected);
  w.click(ID_SAVE_STASH);
  w.frame();
  EXPECT_EQ(stashes(), "On main: wip\n");
  EXPECT_FALSE(repo.exists("new.txt"));
  // A successful save clears the message input.
  EXPECT_EQ(app->state().stash_input.text(), "");

  // Pop brings everything back and drops the entry.
  w.click("git.stash.pop:0");
  w.frame();
  EXPECT_EQ(stashes(), "");
  EXPECT_EQ(repo.read("new.txt"), "untracked\n");
  EXPECT_EQ(repo.read("a.txt"), "edited\n");

  // Enter in the message saves (untracked still chosen); drop needs a
  // second click on the same control.
  w.click(ID_STASH_MESSAGE);
  w.type("x");
  w.key(shell::Key::Enter);
  w.frame();
  EXPECT_EQ(stashes(), "On main: x\n");
  const std::string drop = "git.stash.drop:0";
  // The first click only arms the drop: the control's name turns into the confirmation prompt, and
  // the stash list stays the same.
  w.click(drop);
  w.frame();
  EXPECT_EQ(stashes(), "On main: x\n");
  EXPECT_EQ(w.control(drop)->name, "Drop stash 0? Click again to drop");
  w.click(drop);
  w.frame();
  EXPECT_EQ(stashes(), "");
  // With no stash left, its row and drop control are gone.
  EXPECT_EQ(w.control(drop), nullptr);
}

TEST_F(StashTagTest, TagControlsInTheWindow) {
  const std::string first = trim_newlines(repo.git({"rev-parse", "HEAD~1"}));
  WindowDriver w(*app, 1280, 800);
  w.frame();
  w.click("git.screen.branches");
  w.frame();
  ASSERT_NE(w.control(ID_CREATE_TAG), nullptr);
  // Disabled while the tag name is empty.
  EXPECT_TRUE(w.control(ID_CREATE_TAG)->disabled);
  // Lightweight on HEAD.
  w.click(ID_TAG_NAME);
  for (const char* ch : {"v", "2"}) w.type(ch);
  w.frame();
  EXPECT_FALSE(w.control(ID_CREATE_TAG)->disabled);
  w.click(ID_CREATE_TAG);
  w.frame();
  EXPECT_EQ(repo.git({"cat-file", "-t", "v2"}), "commit\n");
  EXPECT_EQ(repo.git({"rev-parse", "v2"}), repo.git({"rev-parse", "HEAD"}));

  // Annotated on the commit selected in the history.
  w.click("git.screen.history");
  w.frame();
  w.click("git.commit:" + first);
  w.frame();
  w.click("git.screen.branches");
  w.frame();
  // Selecting a commit in the history and then this toggle makes the tag target that commit
  // instead of HEAD.
  w.click(ID_TAG_TARGET);
  w.frame();
  EXPECT_TRUE(w.control(ID_TAG_TARGET)->selected);
  w.click(ID_TAG_NAME);
  for (const char* ch : {"v", "1"}) w.type(ch);
  w.click(ID_TAG_MESSAGE);
  for (const char* ch : {"O", "l", "d"}) w.type(ch);
  // Enter in the message field creates the tag, and because there is a message it is annotated.
  w.key(shell::Key::Enter);
  w.frame();
  EXPECT_EQ(repo.git({"cat-file", "-t", "v1"}), "tag\n");
  EXPECT_EQ(trim_newlines(repo.git({"rev-parse", "v1^{commit}"})), first);
  EXPECT_EQ(repo.git({"tag", "-n"}), "v1              Old\nv2              second\n");

  // Delete: a cross on each tag row until armed by the first click.
  const std::string del = "git.tag.delete:v1";
  ASSERT_NE(w.control(del), nullptr);
  // The text log is switched on before the frame so that drawn_texts records that frame's glyphs.
  w.harness().with_text_log();
  w.frame();
  const auto& drawn = w.harness().drawn_texts();
  const auto inside = [&](const shell::DrawnText& d) {
    // A cross counts only if its center lies inside this tag's delete control.
    return d.text == "\u2715" && w.control(del)->bounds.contains(d.box.center());
  };
  EXPECT_TRUE(std::any_of(drawn.begin(), drawn.end(), inside));
  w.click(del);
  w.frame();
  EXPECT_EQ(repo.git({"tag"}), "v1\nv2\n");
  EXPECT_EQ(w.control(del)->name, "Delete tag v1? Click again to delete");
  w.click(del);
  w.frame();
  EXPECT_EQ(repo.git({"tag"}), "v2\n");
}

TEST_F(StashTagTest, StashChangesShowReadOnly) {
  repo.write("a.txt", "edited\n");
  repo.write("new.txt", "untracked\n");
  repo.git({"stash", "push", "-q", "-u", "-m", "look"});
  reload();
  // Through the resource: "open" on the stash item shows its files.
  const shell::Resource stashed = tree();
  const shell::Resource* stash = find(stashed, "git_client.stash:0");
  ASSERT_NE(stash, nullptr);
  const shell::ActionSpec* open = action(*stash, "open");
  ASSERT_NE(open, nullptr);
  // "open" is a View action, so it goes through testing::view rather than change.
  EXPECT_EQ(open->action_class, shell::ActionClass::View);
  ASSERT_EQ(testing::view(*app, open->payload_json).kind, Kind::Ok);
  ASSERT_TRUE(app->state().stash_view);
  EXPECT_EQ(app->state().screen, Screen::Branches);
  std::string paths;
  for (const auto& f : app->state().stash_view->files) paths += f.path + "\n";
  // The listed files match git's own list, untracked file included, in git's order.
  EXPECT_EQ(paths, repo.git({"stash", "show", "--include-untracked", "--name-only", "stash@{0}"}));

  WindowDriver w(*app, 1280, 800);
  w.frame();
  ASSERT_NE(w.control("git.stash.file:a.txt"), nullptr);
  // The first file is selected when the stash view opens.
  EXPECT_TRUE(w.control("git.stash.file:a.txt")->selected);
  // While a stash is shown, the save controls are covered, and no hunk controls are offered.
  EXPECT_EQ(w.control(ID_SAVE_STASH), nullptr) << "the cards lie under the stash's changes";
  for (const auto& n : w.last().controls) {
    EXPECT_FALSE(n.id.starts_with("git.hunk:")) << "read-only: " << n.id;
  }
  w.click("git.stash.file:new.txt");
  w.frame();
  EXPECT_TRUE(w.control("git.stash.file:new.txt")->selected);
  w.click("git.stash.close");
  w.frame();
  EXPECT_EQ(w.control("git.stash.file:a.txt"), nullptr);
  // From the window: the stash's reference opens it; Escape closes it.
  w.click("git.stash.view:0");
  w.frame();
  EXPECT_NE(w.control("git.stash.file:a.txt"), nullptr);
  w.key(shell::Key::Escape);
  w.frame();
  EXPECT_EQ(w.control("git.stash.file:a.txt"), nullptr);
  // Opening and closing the view leave the stash untouched.
  EXPECT_EQ(stashes(), "On main: look\n") << "viewing changes nothing";
}

TEST_F(StashTagTest, CommitMessageIsAMultiLineInput) {
  WindowDriver w(*app, 1280, 800);
  w.frame();
  const shell::AccessNode* input = w.control("git.commit-message");
  ASSERT_NE(input, nullptr);
  EXPECT_TRUE(input->multiline);
  // Checks that the multiline input is drawn at least 100 units tall.
  EXPECT_GE(input->bounds.height(), 100);
}

}  // namespace
}  // namespace gitclient
