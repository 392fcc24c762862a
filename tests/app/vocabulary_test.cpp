/*
 * Checks how the client's operations and display actions are written to and read from JSON, and
 * what the code knows about each operation. Every operation in a table must write as one exact
 * compact string, and parsing that string and writing it again must give the same text. The reader
 * must accept members in any order and skip unknown ones, and it must reject bad input with a
 * message that names the problem. Paths that are not UTF-8 travel as hex bytes. Each operation's
 * class, marks, remote flag and variant index are pinned to fixed values.
 */
#include "app/vocabulary.h"

#include <gtest/gtest.h>

namespace gitclient {
namespace {

// A unit variant writes as a bare string. Any other variant writes as a one-member object named
// after the variant, with its fields inside and no spaces. Empty strings, index 0 and a
// false-looking default are still written, so no field is left out for holding an empty value.
TEST(VocabularyTest, WritesCompactExternallyTaggedJson) {
  struct Case {
    GitClientOperation op;
    const char* json;
  };
  // Embedded quotes, backslashes and newlines (StageFile, CreateTag, InteractiveRebase) must come
  // out as JSON escapes and be read back to the same bytes.
  const Case cases[] = {
      {op::ShowChanges{}, R"("ShowChanges")"},
      {op::OpenChange{"staged", "docs/rendering.md"},
       R"({"OpenChange":{"area":"staged","path":"docs/rendering.md"}})"},
      {op::ApplyStash{0}, R"({"ApplyStash":{"index":0}})"},
      {op::Commit{""}, R"({"Commit":{"message":""}})"},
      {op::Push{"origin"}, R"({"Push":{"remote":"origin"}})"},
      {op::StageFile{"a \"b\"\n"}, R"({"StageFile":{"path":"a \"b\"\n"}})"},
      {op::TakeOurs{"f.txt"}, R"({"TakeOurs":{"path":"f.txt"}})"},
      {op::TakeTheirs{"f.txt"}, R"({"TakeTheirs":{"path":"f.txt"}})"},
      {op::MarkResolved{"f.txt"}, R"({"MarkResolved":{"path":"f.txt"}})"},
      {op::AbortMerge{}, R"("AbortMerge")"},
      {op::ForceDeleteBranch{"feature/x"}, R"({"ForceDeleteBranch":{"name":"feature/x"}})"},
      {op::StageTracked{}, R"("StageTracked")"},
      {op::StageUntracked{}, R"("StageUntracked")"},
      {op::AmendCommit{""}, R"({"AmendCommit":{"message":""}})"},
      {op::UndoCommit{}, R"("UndoCommit")"},
      {op::SaveStashUntracked{"wip"}, R"({"SaveStashUntracked":{"message":"wip"}})"},
      {op::PopStash{1}, R"({"PopStash":{"index":1}})"},
      {op::DropStash{2}, R"({"DropStash":{"index":2}})"},
      {op::CreateTag{"v1", "", "notes\nmore"},
       R"({"CreateTag":{"name":"v1","target":"","message":"notes\nmore"}})"},
      {op::DeleteTag{"v1"}, R"({"DeleteTag":{"name":"v1"}})"},
      {op::OpenStash{0}, R"({"OpenStash":{"index":0}})"},
      {op::OpenRepository{"/srv/r"}, R"({"OpenRepository":{"path":"/srv/r"}})"},
      {op::CloneRepository{"https://h/r.git", "/srv/r"},
       R"({"CloneRepository":{"url":"https://h/r.git","destination":"/srv/r"}})"},
      {op::InitRepository{"/srv/n", "trunk"},
       R"({"InitRepository":{"path":"/srv/n","branch":"trunk"}})"},
      {op::RemoveRecentRepository{"/srv/r"}, R"({"RemoveRecentRepository":{"path":"/srv/r"}})"},
      {op::MergeBranch{"origin/x"}, R"({"MergeBranch":{"name":"origin/x"}})"},
      {op::CherryPick{"abc", true}, R"({"CherryPick":{"id":"abc","note":true}})"},
      {op::RevertCommit{"abc"}, R"({"RevertCommit":{"id":"abc"}})"},
      {op::ResetBranch{"abc", "hard"}, R"({"ResetBranch":{"id":"abc","mode":"hard"}})"},
      {op::PullMerge{"origin"}, R"({"PullMerge":{"remote":"origin"}})"},
      {op::PullRebase{""}, R"({"PullRebase":{"remote":""}})"},
      // Rebasing
      {op::RebaseOnto{"origin/main"}, R"({"RebaseOnto":{"name":"origin/main"}})"},
      {op::ContinueRebase{}, R"("ContinueRebase")"},
      {op::SkipRebaseCommit{}, R"("SkipRebaseCommit")"},
      {op::AbortRebase{}, R"("AbortRebase")"},
      {op::InteractiveRebase{"1a2b3c4", "pick 5d6e7f8\nfixup 9a0b1c2\n"},
       R"({"InteractiveRebase":{"base":"1a2b3c4","todo":"pick 5d6e7f8\nfixup 9a0b1c2\n"}})"},
      // Remote management and push/fetch options.
      {op::AddRemote{"up", "https://h/r.git"},
       R"({"AddRemote":{"name":"up","url":"https://h/r.git"}})"},
      {op::RemoveRemote{"up"}, R"({"RemoveRemote":{"name":"up"}})"},
      {op::RenameRemote{"up", "down"}, R"({"RenameRemote":{"name":"up","new_name":"down"}})"},
      {op::SetRemoteUrl{"up", "ssh://h/r"}, R"({"SetRemoteUrl":{"name":"up","url":"ssh://h/r"}})"},
      {op::PushSetUpstream{"up"}, R"({"PushSetUpstream":{"remote":"up"}})"},
      {op::PushTags{"up"}, R"({"PushTags":{"remote":"up"}})"},
      {op::ForcePush{"up"}, R"({"ForcePush":{"remote":"up"}})"},
      {op::FetchRemotes{"", true}, R"({"FetchRemotes":{"remote":"","prune":true}})"},
  };
  // Each case is checked three ways: the written text, a successful parse, and the text written
  // from the parsed value. A field the reader drops or misreads shows up in the third check even
  // when the first passes.
  for (const auto& c : cases) {
    EXPECT_EQ(to_json(c.op), c.json);
    auto back = parse_operation(c.json);
    // ASSERT ends the test here, so `*back` is never read from a failed result.
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(to_json(*back), c.json);
  }
  // Display actions are only written in this test; their reading is covered by parse_action in the
  // next two tests.
  EXPECT_EQ(to_json(GitClientAction(act::SetShowWhitespace{true})),
            R"({"SetShowWhitespace":{"on":true}})");
  EXPECT_EQ(to_json(GitClientAction(act::SetDiffLayout{"unified"})),
            R"({"SetDiffLayout":{"layout":"unified"}})");
}

TEST(VocabularyTest, ReadsAnyMemberOrderAndSkipsUnknownMembers) {
  // The members are in reverse order, and an unknown member holding an array comes first, so the
  // reader must skip a whole nested value before it finds the known fields.
  auto r = parse_operation(R"({"OpenChange":{"extra":[1,2],"path":"p","area":"unstaged"}})");
  ASSERT_TRUE(r.ok()) << r.error().text();
  const auto& o = std::get<op::OpenChange>(*r);
  EXPECT_EQ(o.area, "unstaged");
  EXPECT_EQ(o.path, "p");
  // Whitespace around every token and an unknown member holding null must both be accepted by the
  // action reader.
  auto a = parse_action(R"( { "SetWrapLines" : { "x": null, "on": false } } )");
  ASSERT_TRUE(a.ok());
  EXPECT_FALSE(std::get<act::SetWrapLines>(*a).on);
}

// Each message is matched as a substring, so wording around the quoted part may change without
// breaking the test.
TEST(VocabularyTest, RejectsWithClearMessages) {
  struct Case {
    const char* json;
    const char* message_part;
  };
  // Note the exact rules: -1 is not an unsigned integer, the string "0" is not converted to a
  // number, and [1] is not an empty unit value. A bare number such as 42 gets the same message as
  // an object with two members.
  const Case cases[] = {
      {R"("Frobnicate")", "unknown variant `Frobnicate`"},
      {R"({"StageFile":{}})", "missing field `path` of `StageFile`"},
      {R"({"StageFile":{"path":3}})", "expected a string, found an integer"},
      {R"({"ApplyStash":{"index":-1}})", "expected an unsigned integer"},
      {R"({"ApplyStash":{"index":"0"}})", "expected an unsigned integer, found a string"},
      {R"("StageFile")", "expected an object of fields"},
      {R"({"ShowChanges":{},"StageAll":{}})", "exactly one member"},
      {R"({"ShowChanges":[1]})", "expected a unit variant"},
      {"{not json", "invalid operation JSON"},
      {"42", "exactly one member"},
  };
  for (const auto& c : cases) {
    auto r = parse_operation(c.json);
    // The input is printed on failure so the case that parsed can be found in the table.
    ASSERT_FALSE(r.ok()) << c.json;
    EXPECT_NE(r.error().text().find(c.message_part), std::string::npos)
        << c.json << " -> " << r.error().text();
  }
  // The action reader applies the same type checks as the operation reader, so "yes" is not taken
  // as a boolean.
  auto a = parse_action(R"({"SetSyntaxHighlight":{"on":"yes"}})");
  ASSERT_FALSE(a.ok());
  EXPECT_NE(a.error().text().find("expected a boolean"), std::string::npos);
}

// A path that is not UTF-8 cannot be JSON text: it travels as its bytes
// under "path_bytes", with "path" escaped for reading, and comes back whole.
TEST(VocabularyTest, PathsThatAreNotUtf8RoundTrip) {
  // The single byte \xe9 after "caf" is not valid UTF-8 on its own.
  const std::string raw = "dir/caf\xe9.txt";
  const std::string json = to_json(GitClientOperation(op::StageFile{raw}));
  // "path" holds a readable escape, a real backslash followed by xe9, and "path_bytes" holds every
  // byte of raw as two lower-case hex digits. The 12 bytes of raw give 24 digits.
  EXPECT_EQ(json,
            R"({"StageFile":{"path":"dir/caf\\xe9.txt","path_bytes":"6469722f636166e92e747874"}})");
  // Four operations with a path field are checked, including OpenChange, whose path is its second
  // field after the area.
  for (const GitClientOperation& operation :
       {GitClientOperation(op::StageFile{raw}), GitClientOperation(op::UnstageFile{raw}),
        GitClientOperation(op::DiscardFile{raw}),
        GitClientOperation(op::OpenChange{"unstaged", raw})}) {
    auto parsed = parse_operation(to_json(operation));
    ASSERT_TRUE(parsed.ok()) << parsed.error().chain();
    EXPECT_EQ(to_json(*parsed), to_json(operation));
  }
  // When both members are present, path_bytes decides the path: the "x" in path is ignored and the
  // result is the single byte 0xff.
  auto parsed = parse_operation(R"({"DiscardFile":{"path":"x","path_bytes":"ff"}})");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(std::get<op::DiscardFile>(*parsed).path, "\xff");
  // A path_bytes value that is not hex fails with this exact text, which names both the field and
  // the variant.
  EXPECT_EQ(parse_operation(R"({"StageFile":{"path_bytes":"zz"}})").error().text(),
            "invalid value for field `path_bytes` of `StageFile`: expected hexadecimal bytes");
  // UTF-8 paths keep their form.
  EXPECT_EQ(to_json(GitClientOperation(op::StageFile{"caf\xc3\xa9"})),
            "{\"StageFile\":{\"path\":\"caf\xc3\xa9\"}}");
}

// The pairs first/second and destructive are read only as the expectations below state them. For
// example, StageFile sets first but not second, Commit sets second, and Fetch sets neither.
TEST(VocabularyTest, ClassesAndMarks) {
  EXPECT_EQ(operation_class(op::OpenCommit{"x"}), shell::ActionClass::View);
  EXPECT_EQ(operation_class(op::StageAll{}), shell::ActionClass::Change);
  EXPECT_EQ(operation_class(op::Fetch{"o"}), shell::ActionClass::Change);
  // The parameter is a GitClientOperation taken by value, so each op struct passed in is converted
  // to the variant before its marks are read.
  const auto m = [](GitClientOperation o) { return operation_marks(o); };
  EXPECT_TRUE(m(op::StageFile{"a"}).first);
  EXPECT_FALSE(m(op::StageFile{"a"}).second);
  EXPECT_TRUE(m(op::Commit{"m"}).second);
  EXPECT_FALSE(m(op::Fetch{"o"}).first || m(op::Fetch{"o"}).second);
  EXPECT_FALSE(m(op::CheckoutBranch{"b"}).second);
  EXPECT_TRUE(m(op::DeleteBranch{"b"}).destructive);
  EXPECT_TRUE(m(op::ForceDeleteBranch{"b"}).destructive);
  EXPECT_TRUE(m(op::StageTracked{}).first);
  EXPECT_TRUE(m(op::StageUntracked{}).first);
  EXPECT_EQ(operation_class(op::StageUntracked{}), shell::ActionClass::Change);
  EXPECT_TRUE(m(op::DiscardFile{"b"}).destructive);
  EXPECT_FALSE(m(op::Commit{"m"}).destructive);
  // Taking a side or aborting throws away the working file's edits.
  EXPECT_TRUE(m(op::TakeOurs{"f"}).destructive && m(op::TakeTheirs{"f"}).destructive);
  EXPECT_TRUE(m(op::AbortMerge{}).destructive);
  EXPECT_TRUE(m(op::MarkResolved{"f"}).first && !m(op::MarkResolved{"f"}).destructive);
  // Appended: the operations before them keep their indexes.
  EXPECT_EQ(GitClientOperation(op::Push{"o"}).index(), 18u);
  EXPECT_EQ(GitClientOperation(op::AbortMerge{}).index(), 22u);
  EXPECT_EQ(GitClientOperation(op::StageUntracked{}).index(), 25u);
  EXPECT_EQ(GitClientOperation(op::UndoCommit{}).index(), 27u);
  EXPECT_TRUE(m(op::AmendCommit{""}).second && m(op::UndoCommit{}).second);
  // Stashes and tags: dropping and deleting are destructive, showing is a view.
  EXPECT_TRUE(m(op::DropStash{0}).destructive && m(op::DeleteTag{"t"}).destructive);
  // A default-constructed CreateTag is enough here, because the marks must not depend on the tag's
  // fields.
  EXPECT_FALSE(m(op::PopStash{0}).destructive || m(op::CreateTag{}).destructive);
  EXPECT_EQ(operation_class(op::OpenStash{0}), shell::ActionClass::View);
  EXPECT_EQ(operation_class(op::PopStash{0}), shell::ActionClass::Change);
  // These indexes leave gaps for operations not named here, so adding a variant anywhere but at
  // the end shifts them and fails these checks.
  EXPECT_EQ(GitClientOperation(op::SaveStashUntracked{}).index(), 28u);
  EXPECT_EQ(GitClientOperation(op::OpenStash{}).index(), 33u);
  EXPECT_EQ(GitClientOperation(op::OpenRepository{"p"}).index(), 34u);
  EXPECT_EQ(GitClientOperation(op::RemoveRecentRepository{"p"}).index(), 37u);
  EXPECT_TRUE(is_remote_operation(op::CloneRepository{"u", "d"}));
  EXPECT_TRUE(m(op::CloneRepository{"u", "d"}).second && m(op::InitRepository{"p", ""}).second);
  EXPECT_TRUE(is_remote_operation(op::Pull{"o"}));
  EXPECT_FALSE(is_remote_operation(op::Commit{"m"}));
  // Rebasing: appended after the pull choices; skipping and aborting lose work.
  EXPECT_EQ(GitClientOperation(op::RebaseOnto{"b"}).index(), 45u);
  EXPECT_EQ(GitClientOperation(op::InteractiveRebase{}).index(), 49u);
  EXPECT_TRUE(m(op::SkipRebaseCommit{}).destructive && m(op::AbortRebase{}).destructive);
  EXPECT_FALSE(m(op::RebaseOnto{"b"}).destructive || m(op::ContinueRebase{}).destructive);
  EXPECT_TRUE(m(op::RebaseOnto{"b"}).second && m(op::InteractiveRebase{}).second);
  // Remote management and push/fetch options.
  EXPECT_EQ(GitClientOperation(op::Refresh{}).index(), 38u);
  EXPECT_EQ(GitClientOperation(op::AddRemote{}).index(), 50u);
  EXPECT_EQ(GitClientOperation(op::FetchRemotes{}).index(), 57u);
  EXPECT_TRUE(m(op::RemoveRemote{"o"}).destructive && m(op::ForcePush{"o"}).destructive);
  // Renaming a remote only changes local configuration, while pushing tags and fetching count as
  // remote.
  EXPECT_FALSE(is_remote_operation(op::RenameRemote{"o", "p"}));
  EXPECT_TRUE(is_remote_operation(op::PushTags{"o"}) && is_remote_operation(op::FetchRemotes{}));
}

// ResetBranch's marks depend on its mode string and not only on its variant: "hard" is destructive
// and "mixed" is not.
TEST(VocabularyTest, OnlyAHardResetIsDestructiveAndPullChoicesAreRemote) {
  EXPECT_TRUE(operation_marks(op::ResetBranch{"abc", "hard"}).destructive);
  EXPECT_FALSE(operation_marks(op::ResetBranch{"abc", "mixed"}).destructive);
  EXPECT_FALSE(operation_marks(op::MergeBranch{"x"}).destructive);
  EXPECT_TRUE(operation_marks(op::CherryPick{}).second);
  EXPECT_TRUE(is_remote_operation(op::PullMerge{}));
  EXPECT_TRUE(is_remote_operation(op::PullRebase{}));
  EXPECT_FALSE(is_remote_operation(op::MergeBranch{}));
  // CherryPick's "note" field is required, so leaving it out fails the parse, even though unknown
  // members are skipped.
  EXPECT_FALSE(parse_operation(R"({"CherryPick":{"id":"abc"}})").ok());
}

}  // namespace
}  // namespace gitclient
