// Staging lines through the whole program: the line operations as --invoke
// and the automation socket send them (dispatch), the diff items' actions in
// the resource tree, and picking lines in the window with the pointer and
// the keyboard. Each result is checked against git.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_fixture.h"
#include "window_driver.h"

namespace gitclient {
namespace {

using Kind = shell::DispatchOutcome::Kind;
using shell::Key;
using testing::change;
using testing::WindowDriver;
using testing_support::TestRepo;

std::string numbered(int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i) out += "line " + std::to_string(i) + "\n";
  return out;
}

// Lines 4 and 5 become three new lines; line 17 changes.
const std::string kBase = numbered(1, 20);
const std::string kEdited = numbered(1, 3) + "four\nfive\nfive and a half\n" + numbered(6, 16) +
                            "SEVENTEEN\n" + numbered(18, 20);

// a.txt is committed as kBase and left edited in the working tree only, so all its changes start
// unstaged.
void edited(TestRepo& repo) {
  repo.commit_files({{"a.txt", kBase}}, "base");
  repo.write("a.txt", kEdited);
}

// Depth-first search of the resource tree for an exact id; returns nullptr when no node matches.
const shell::Resource* find(const shell::Resource& r, const std::string& id) {
  if (r.id == id) return &r;
  for (const auto& c : r.children) {
    if (const auto* f = find(c, id)) return f;
  }
  return nullptr;
}

// Returns the first action with this name, or nullptr when the item does not offer it.
const shell::ActionSpec* action(const shell::Resource& r, const std::string& name) {
  for (const auto& a : r.actions) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

// One dispatched line operation, with the expected index and working contents checked against git
// afterwards.
struct DispatchCase {
  std::string name;
  bool stage_first;  // the changes are staged before the operation
  std::string json;
  std::string index;    // the index's a.txt afterwards
  std::string working;  // the working file afterwards
};

// Gives each parameterized case its name in test output instead of a byte dump.
void PrintTo(const DispatchCase& c, std::ostream* os) {
  *os << c.name;
}

class LineDispatch : public ::testing::TestWithParam<DispatchCase> {};

// The selection must stay on a.txt even though the operation rewrites the index or the file.
TEST_P(LineDispatch, DoesWhatGitDoesWithTheHandEditedHunk) {
  const DispatchCase& c = GetParam();
  TestRepo repo;
  edited(repo);
  if (c.stage_first) repo.git({"add", "a.txt"});
  auto app = testing::app_for_repo(repo);
  ASSERT_NE(app, nullptr);
  const auto outcome = change(*app, c.json);
  ASSERT_EQ(outcome.kind, Kind::Ok) << outcome.error.message;
  EXPECT_EQ(repo.git({"show", ":a.txt"}), c.index);
  EXPECT_EQ(repo.read("a.txt"), c.working);
  // The selection stays on the file.
  ASSERT_NE(app->state().selected_change(), nullptr);
  EXPECT_EQ(app->state().selected_change()->path, "a.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineDispatch,
    ::testing::Values(
        DispatchCase{"stage", false, R"({"StageLines":{"path":"a.txt","lines":"-4,+4,+6"}})",
                     numbered(1, 3) + "line 5\nfour\nfive and a half\n" + numbered(6, 20), kEdited},
        DispatchCase{"unstage", true, R"({"UnstageLines":{"path":"a.txt","lines":"+5..6,-17"}})",
                     numbered(1, 3) + "four\n" + numbered(6, 16) + "line 17\n" + "SEVENTEEN\n" +
                         numbered(18, 20),
                     kEdited},
        DispatchCase{"discard", false, R"({"DiscardLines":{"path":"a.txt","lines":"-17, +18"}})",
                     kBase, numbered(1, 3) + "four\nfive\nfive and a half\n" + numbered(6, 20)}),
    [](const auto& info) { return info.param.name; });

// An operation that must fail with exactly this message.
struct RefusedCase {
  std::string name;
  std::string json;
  std::string message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class LineDispatchRefused : public ::testing::TestWithParam<RefusedCase> {};

// new.txt is untracked so that a discard can be tried on it. The repository state after the
// refusal must match the state taken before it.
TEST_P(LineDispatchRefused, FailsWithTheMessageAndChangesNothing) {
  TestRepo repo;
  edited(repo);
  repo.write("new.txt", "new\n");
  auto app = testing::app_for_repo(repo);
  ASSERT_NE(app, nullptr);
  const std::string before = repo.settled_fingerprint();
  const auto outcome = change(*app, GetParam().json);
  ASSERT_EQ(outcome.kind, Kind::Failed);
  EXPECT_EQ(outcome.error.message, GetParam().message);
  EXPECT_EQ(repo.state_fingerprint(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LineDispatchRefused,
    ::testing::Values(
        RefusedCase{"context_line", R"({"StageLines":{"path":"a.txt","lines":"+4,+8"}})",
                    "line +8 of a.txt is not an added line"},
        RefusedCase{"out_of_range", R"({"DiscardLines":{"path":"a.txt","lines":"-40"}})",
                    "line -40 of a.txt is not a removed line"},
        RefusedCase{"bad_text", R"({"StageLines":{"path":"a.txt","lines":"4"}})",
                    "invalid line selection `4`: expected +N, -N, +N..M or -N..M with line "
                    "numbers from 1"},
        RefusedCase{"not_staged", R"({"UnstageLines":{"path":"a.txt","lines":"+4"}})",
                    "file is no longer staged"},
        RefusedCase{"untracked_discard", R"({"DiscardLines":{"path":"new.txt","lines":"+1"}})",
                    "new.txt is untracked; discard the file instead of some of its lines"}),
    [](const auto& info) { return info.param.name; });

// The line actions depend on the side. Unstaged items offer stage-lines and a destructive
// discard-lines. Staged items offer unstage-lines only. Untracked items can stage lines but not
// discard them. s.txt is staged, a.txt unstaged and n.txt untracked.
TEST(LineResources, DiffItemsCarryTheLineActionsWithATextParameter) {
  TestRepo repo;
  edited(repo);
  repo.commit_files({{"s.txt", "s\n"}}, "more");
  repo.write("s.txt", "staged\n");
  repo.git({"add", "s.txt"});
  repo.write("n.txt", "untracked\n");
  auto app = testing::app_for_repo(repo);
  auto tree = app->resources();
  ASSERT_TRUE(tree);
  const auto* unstaged = find(*tree, "git_client.diff:unstaged:612e747874");
  const auto* staged = find(*tree, "git_client.diff:staged:732e747874");
  const auto* untracked = find(*tree, "git_client.diff:untracked:6e2e747874");
  ASSERT_TRUE(unstaged && staged && untracked);
  EXPECT_NE(action(*unstaged, "stage-lines"), nullptr);
  EXPECT_EQ(action(*unstaged, "unstage-lines"), nullptr);
  const auto* discard = action(*unstaged, "discard-lines");
  ASSERT_NE(discard, nullptr);
  EXPECT_TRUE(discard->is_destructive);
  EXPECT_EQ(discard->label, "Discard lines");
  EXPECT_NE(action(*staged, "unstage-lines"), nullptr);
  EXPECT_EQ(action(*staged, "stage-lines"), nullptr);
  EXPECT_NE(action(*untracked, "stage-lines"), nullptr);
  EXPECT_EQ(action(*untracked, "discard-lines"), nullptr);

  const auto* stage = action(*unstaged, "stage-lines");
  EXPECT_FALSE(stage->is_destructive);
  ASSERT_TRUE(stage->parameter);
  EXPECT_EQ(stage->parameter->key, "value");
  EXPECT_EQ(stage->parameter->example, "+3..5,-7");
  // build_payload trims the parameter text and wraps it with the item's path.
  const auto built = stage->build_payload(shell::ActionArgs{std::string(" -17,+18 ")});
  ASSERT_TRUE(std::holds_alternative<std::string>(built));
  EXPECT_EQ(std::get<std::string>(built), R"({"StageLines":{"path":"a.txt","lines":"-17,+18"}})");
  ASSERT_EQ(change(*app, std::get<std::string>(built)).kind, Kind::Ok);
  EXPECT_EQ(repo.git({"show", ":a.txt"}), numbered(1, 16) + "SEVENTEEN\n" + numbered(18, 20));
  EXPECT_EQ(repo.git({"show", ":s.txt"}), "staged\n");
}

// Each line operation must survive a JSON round trip, including a path with a space and one ending
// in a raw byte. Parsing must also yield the same variant index; an operation missing its lines
// field must not parse.
TEST(LineVocabulary, LineOperationsComeLastAndReadBack) {
  for (const GitClientOperation& operation :
       {GitClientOperation(op::StageLines{"a b.txt", "+1..2,-3"}),
        GitClientOperation(op::UnstageLines{"a", "+7"}),
        GitClientOperation(op::DiscardLines{std::string("x\xff"), "-1"})}) {
    auto back = parse_operation(to_json(operation));
    ASSERT_TRUE(back.ok()) << to_json(operation);
    EXPECT_EQ(to_json(*back), to_json(operation));
    EXPECT_EQ(back->index(), operation.index());
  }
  EXPECT_EQ(variant_name(GitClientOperation(op::DiscardLines{})), "DiscardLines");
  // Its index is part of its identity; later operations go after it.
  EXPECT_EQ(GitClientOperation(op::DiscardLines{}).index(), 62u);
  EXPECT_EQ(to_json(GitClientOperation(op::StageLines{"a.txt", "+4"})),
            R"({"StageLines":{"path":"a.txt","lines":"+4"}})");
  EXPECT_FALSE(parse_operation(R"({"StageLines":{"path":"a.txt"}})").ok());
}

// The window: a.txt of `edited` selected on its unstaged side.
class LinePicking : public ::testing::Test {
 protected:
  // At 1280 by 800, the first frame leaves a.txt's unstaged diff selected, so every test starts
  // with its rows drawn.
  void SetUp() override {
    edited(repo);
    app = testing::app_for_repo(repo);
    ASSERT_TRUE(app);
    window.emplace(*app, 1280, 800);
    window->frame();
    ASSERT_NE(app->state().selected_diff(), nullptr);
  }
  WindowDriver& w() { return *window; }

  // The drawn row of the added (`sign` '+') or removed ('-') line `number`.
  shell::Rect row(char sign, uint32_t number) {
    const FileDiff& diff = *app->state().selected_diff();
    for (const DiffRowHit& hit : w().last().diff_rows) {
      const DiffLine& line = diff.lines[hit.line];
      if (sign == '+' && line.kind == DiffLineKind::Added && line.new_number == number) {
        return hit.rect;
      }
      if (sign == '-' && line.kind == DiffLineKind::Removed && line.old_number == number) {
        return hit.rect;
      }
    }
    ADD_FAILURE() << "no row for " << sign << number;
    return {};
  }
  // Press and release at the same point with shift held, which extends the current pick instead of
  // replacing it.
  void shift_click(const shell::Rect& r) {
    shell::Event e;
    e.kind = shell::EventKind::PointerPress;
    e.button = shell::MouseButton::Primary;
    e.position = w().device(r.center());
    e.modifiers.shift = true;
    w().send(e);
    e.kind = shell::EventKind::PointerRelease;
    w().send(e);
  }
  // The pick is read from the accessibility name of the picked-lines control; there is no such
  // control when nothing is picked.
  std::string picked() {
    const shell::AccessNode* n = w().control(ID_PICKED_LINES);
    return n == nullptr ? "" : n->name;
  }

  TestRepo repo;
  std::unique_ptr<GitClientApp> app;
  std::optional<WindowDriver> window;
};

TEST_F(LinePicking, ClickAndShiftClickPickLinesAndStageLinesStagesOnlyThem) {
  EXPECT_EQ(w().control(ID_STAGE_LINES), nullptr);
  ASSERT_NE(w().control("git.hunk:0:Toggle"), nullptr);
  w().click(row('+', 4));
  w().frame();
  EXPECT_EQ(picked(), "Picked lines +4");
  shift_click(row('+', 5));
  w().frame();
  EXPECT_EQ(picked(), "Picked lines +4..5");
  // The hunk's buttons now act on the lines; the other hunk keeps its own.
  const shell::AccessNode* stage = w().control(ID_STAGE_LINES);
  ASSERT_NE(stage, nullptr);
  EXPECT_EQ(stage->name, "Stage lines");
  EXPECT_EQ(w().control("git.hunk:0:Toggle"), nullptr);
  EXPECT_NE(w().control("git.hunk:1:Toggle"), nullptr);
  w().click(ID_STAGE_LINES);
  w().frame();
  EXPECT_EQ(app->state().status_error, std::nullopt);
  EXPECT_EQ(repo.git({"show", ":a.txt"}), numbered(1, 5) + "four\nfive\n" + numbered(6, 20));
  EXPECT_EQ(repo.read("a.txt"), kEdited);
  EXPECT_EQ(w().control(ID_STAGE_LINES), nullptr);  // the pick is gone with the old diff
}

// The first click on Discard lines only arms a pending confirmation and leaves the file untouched;
// the second click discards.
TEST_F(LinePicking, DiscardLinesNeedsASecondClick) {
  w().click(row('-', 17));
  w().frame();
  shift_click(row('+', 18));
  w().frame();
  ASSERT_NE(w().control(ID_DISCARD_LINES), nullptr);
  EXPECT_EQ(w().control(ID_DISCARD_LINES)->name, "Discard lines");
  w().click(ID_DISCARD_LINES);
  w().frame();
  EXPECT_TRUE(app->state().pending.is_discard_lines());
  EXPECT_EQ(repo.read("a.txt"), kEdited);
  w().click(ID_DISCARD_LINES);
  w().frame();
  EXPECT_EQ(repo.read("a.txt"), numbered(1, 3) + "four\nfive\nfive and a half\n" + numbered(6, 20));
  EXPECT_EQ(repo.git({"diff", "--cached"}), "");
}

// A drag from -4 to +5 picks every row between them in drawn order: both removals and the first
// two additions. The release ends the drag, so later pointer motion is ignored.
TEST_F(LinePicking, DraggingPicksARangeAndEscapeDropsIt) {
  const shell::Rect from = row('-', 4);
  const shell::Rect to = row('+', 5);
  shell::Event e;
  e.kind = shell::EventKind::PointerPress;
  e.button = shell::MouseButton::Primary;
  e.position = w().device(from.center());
  w().send(e);
  w().move_to(to.center());
  e.kind = shell::EventKind::PointerRelease;
  e.position = w().device(to.center());
  w().send(e);
  w().frame();
  EXPECT_EQ(picked(), "Picked lines -4..5,+4..5");
  // Moving after the release changes nothing.
  w().move_to(row('+', 6).center());
  w().frame();
  EXPECT_EQ(picked(), "Picked lines -4..5,+4..5");
  w().key(Key::Escape);
  w().frame();
  EXPECT_EQ(picked(), "");
  EXPECT_EQ(w().control(ID_STAGE_LINES), nullptr);
}

TEST_F(LinePicking, KeyboardPicksStagesAndDiscards) {
  const shell::Modifiers shift{true, false, false, false};
  w().key(Key::ArrowDown, shift);
  w().frame();
  EXPECT_EQ(picked(), "Picked lines -4");
  w().key(Key::ArrowDown, shift);
  w().key(Key::ArrowDown, shift);
  w().frame();
  EXPECT_EQ(picked(), "Picked lines -4..5,+4");
  w().key(Key::Enter);
  w().frame();
  EXPECT_EQ(repo.git({"show", ":a.txt"}), numbered(1, 3) + "four\n" + numbered(6, 20));

  // Now the remaining unstaged lines: pick the first and discard it twice.
  w().key(Key::ArrowDown, shift);
  w().frame();
  const std::string first = picked();
  ASSERT_FALSE(first.empty());
  // No frame is drawn between the two presses; the first Delete arms the discard and the second
  // carries it out.
  w().key(Key::Delete);
  EXPECT_TRUE(app->state().pending.is_discard_lines());
  w().key(Key::Delete);
  w().frame();
  EXPECT_FALSE(app->state().status_error.has_value()) << *app->state().status_error;
  EXPECT_NE(repo.read("a.txt"), kEdited);
}

// With the whole file staged, the refresh keeps the selection on the staged side. Picking +6
// offers Unstage lines but no discard, and unstaging +6 removes only "five and a half" from the
// index.
TEST_F(LinePicking, StagedSideOffersUnstageLinesOnly) {
  repo.git({"add", "a.txt"});
  app->refresh();
  w().frame();
  ASSERT_EQ(app->state().selected_area, ChangeArea::Staged);
  w().click(row('+', 6));
  w().frame();
  ASSERT_NE(w().control(ID_UNSTAGE_LINES), nullptr);
  EXPECT_EQ(w().control(ID_UNSTAGE_LINES)->name, "Unstage lines");
  EXPECT_EQ(w().control(ID_DISCARD_LINES), nullptr);
  w().click(ID_UNSTAGE_LINES);
  EXPECT_EQ(repo.git({"show", ":a.txt"}),
            numbered(1, 3) + "four\nfive\n" + numbered(6, 16) + "SEVENTEEN\n" + numbered(18, 20));
}

TEST_F(LinePicking, SplitLayoutPicksLinesOfEitherSide) {
  // In the split layout, removed and added rows are drawn in separate columns; a pick may still
  // combine rows from both.
  app->state().view.split = true;
  w().frame();
  w().click(row('-', 17));
  w().frame();
  shift_click(row('+', 18));
  w().frame();
  EXPECT_EQ(picked(), "Picked lines -17,+18");
  w().click(ID_STAGE_LINES);
  EXPECT_EQ(repo.git({"show", ":a.txt"}), numbered(1, 16) + "SEVENTEEN\n" + numbered(18, 20));
}

// Moving the pick with the keyboard past the body's edge scrolls the diff so
// that the moving end stays in view.
TEST(LinePickingKeys, TheMovingEndStaysInView) {
  TestRepo repo;
  std::string changed = numbered(1, 5);
  for (int i = 6; i <= 120; ++i) changed += "changed " + std::to_string(i) + "\n";
  repo.commit_files({{"long.txt", numbered(1, 120)}}, "base");
  repo.write("long.txt", changed);
  auto app = testing::app_for_repo(repo);
  ASSERT_TRUE(app);
  WindowDriver w(*app, 1280, 600);
  w.frame();
  const shell::Modifiers shift{true, false, false, false};
  w.key(Key::ArrowDown, shift);
  // One press plus 150 more moves the cursor well past the rows that fit in a 600-pixel window.
  for (int i = 0; i < 150; ++i) {
    w.key(Key::ArrowDown, shift);
    w.frame();
  }
  ASSERT_TRUE(app->state().line_pick.has_value());
  const std::size_t cursor = app->state().line_pick->cursor;
  EXPECT_GT(app->state().diff_scroll, 0);
  bool in_view = false;
  for (const DiffRowHit& row : w.last().diff_rows) {
    if (row.line == cursor) {
      // Half a pixel of tolerance allows for rounding in row and body edges.
      in_view = row.rect.top >= w.last().diff_body.top - 0.5 &&
                row.rect.bottom <= w.last().diff_body.bottom + 0.5;
    }
  }
  EXPECT_TRUE(in_view);
  w.key(Key::Enter);
  // 151 lines picked: the removals -6..120 and the additions +6..41.
  std::string expected = numbered(1, 5);
  for (int i = 6; i <= 41; ++i) expected += "changed " + std::to_string(i) + "\n";
  EXPECT_EQ(repo.git({"show", ":long.txt"}), expected);
}

}  // namespace
}  // namespace gitclient
