// The multi-line mode of the text input: line breaks, moving between lines,
// scrolling both ways, pointer placement and long texts.
#include <gtest/gtest.h>

#include "shell/headless.h"
#include "shell/raster.h"
#include "shell/text_input.h"
#include "ui_test_support.h"

namespace {

using namespace std::chrono_literals;
using shell::Event;
using shell::EventKind;
using shell::Key;
using shell::Modifiers;
using shell::TextInput;

// Shift is the first field and control the second; the other two stay false.
constexpr Modifiers kShift{true, false, false, false};
constexpr Modifiers kCtrl{false, true, false, false};

// Each test starts with a focused multi-line field spanning (20,10)–(320,110) inside a 360×130
// raster. Tests draw before checking the caret or clicking, since the field lays its text out and
// scrolls when drawn.
class TextEditorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_test::use_offscreen_platform(); }

  TextEditorTest() {
    input.apply_layout_external(shell::Rect{20, 10, 320, 110});
    input.set_focused(true);
  }

  // Scale 1, so event positions are raster pixels; the time is the fixture's fixed now, so no time
  // passes between events.
  shell::EventContext ctx() { return shell::EventContext{1.0, doc, &clip, now}; }
  bool key(Key k, Modifiers m = {}) {
    Event e;
    e.kind = EventKind::KeyPress;
    e.key = k;
    e.modifiers = m;
    auto c = ctx();
    return input.handle_event(e, c);
  }
  bool type(const std::string& text, Modifiers m = {}) {
    Event e;
    e.kind = EventKind::KeyPress;
    e.text = text;
    e.modifiers = m;
    auto c = ctx();
    return input.handle_event(e, c);
  }
  // Sends the release at the same point right after the press, so no drag stays active; returns
  // whether the press itself was used.
  bool press(shell::Point at) {
    Event e;
    e.kind = EventKind::PointerPress;
    e.button = shell::MouseButton::Primary;
    e.position = at;
    e.click_count = 1;
    auto c = ctx();
    const bool used = input.handle_event(e, c);
    e.kind = EventKind::PointerRelease;
    input.handle_event(e, c);
    return used;
  }
  bool wheel(double lines) {
    Event e;
    e.kind = EventKind::Wheel;
    e.position = input.rect().center();
    e.line_delta = shell::Point{0, lines};
    auto c = ctx();
    return input.handle_event(e, c);
  }
  // Clears first because the same raster is reused across draws.
  void draw() {
    raster.clear(shell::Color{255, 255, 255, 255});
    input.draw(raster.canvas(), raster.text(), shell::Theme::light(), now);
  }
  // The extra 1.01 on the right lets a caret about one pixel wide sit at the inner right edge; no
  // caret rect counts as outside.
  bool caret_inside() {
    const auto caret = input.caret_rect();
    const shell::Rect r = input.rect();
    return caret && caret->top >= r.top && caret->bottom <= r.bottom &&
           caret->left >= r.left + TextInput::PADDING - 0.01 &&
           caret->right <= r.right - TextInput::PADDING + 1.01;
  }

  // The guides at columns 50 and 72 produce the summary tint and body guide checked below.
  TextInput input = TextInput::local()
                        .with_id("git.commit-message")
                        .with_label("Commit message")
                        .with_multiline()
                        .with_guides(50, 72);
  shell::Raster raster{360, 130};
  shell::Document doc;
  shell::MemoryClipboard clip;
  shell::Clock::time_point now = shell::Clock::time_point{} + 1000s;
};

// The first undo removes "Body" and the second removes one line break, so each Enter is its own
// undo step.
TEST_F(TextEditorTest, EnterBreaksTheLineAndCtrlEnterIsLeftToTheOwner) {
  type("Summary");
  EXPECT_TRUE(key(Key::Enter));
  EXPECT_TRUE(key(Key::Enter));
  type("Body");
  EXPECT_EQ(input.text(), "Summary\n\nBody");
  EXPECT_FALSE(key(Key::Enter, kCtrl));
  EXPECT_EQ(input.text(), "Summary\n\nBody");
  type("z", kCtrl);
  type("z", kCtrl);
  EXPECT_EQ(input.text(), "Summary\n");
  // The program's own text and pasted text keep their line breaks; CR LF and
  // lone CR become LF, tabs blanks, other controls vanish.
  input.set_text("a\r\nb\rc\td\x07");
  EXPECT_EQ(input.text(), "a\nb\nc d");
  clip.set_text("x\r\ny");
  type("v", kCtrl);
  EXPECT_EQ(input.text(), "a\nb\nc dx\ny");
  // Setting the value through an action keeps its line break too.
  shell::ActionRequest set{shell::SemanticAction::SetValue, "one\ntwo"};
  EXPECT_TRUE(input.perform(set));
  EXPECT_EQ(input.text(), "one\ntwo");
}

TEST_F(TextEditorTest, ArrowsHomeAndEndMoveWithinAndBetweenLines) {
  input.set_text("first line\nab\nthird line");
  draw();
  // From the end of "third line" up to "ab" (shorter: its end), up again to
  // the same x in the first line as where the walk began.
  EXPECT_TRUE(key(Key::ArrowUp));
  EXPECT_EQ(input.caret(), 13u);
  EXPECT_TRUE(key(Key::ArrowUp));
  EXPECT_EQ(input.caret(), 10u);
  EXPECT_TRUE(key(Key::ArrowUp));
  EXPECT_EQ(input.caret(), 0u) << "up on the first line goes to its start";
  key(Key::End);
  EXPECT_EQ(input.caret(), 10u);
  // From offset 10 (end of "first line") down to the end of "ab" at 13 selects bytes 10–12.
  key(Key::ArrowDown, kShift);
  EXPECT_EQ(input.selected_text(), "\nab");
  // Home goes to the start of the caret's line, offset 11, and drops the selection.
  key(Key::Home);
  EXPECT_EQ(input.caret(), 11u);
  key(Key::End, kCtrl);
  EXPECT_EQ(input.caret(), input.text().size());
  key(Key::Home, kCtrl);
  EXPECT_EQ(input.caret(), 0u);
  // From 0 the first two presses reach the starts of "ab" (11) and "third line" (14); the third is
  // on the last line.
  key(Key::ArrowDown);
  key(Key::ArrowDown);
  key(Key::ArrowDown);
  EXPECT_EQ(input.caret(), input.text().size()) << "down on the last line goes to its end";
  // Tab and Escape stay the owner's.
  EXPECT_FALSE(key(Key::Tab));
  EXPECT_FALSE(key(Key::Escape));
}

TEST_F(TextEditorTest, ManyLinesScrollToKeepTheCaretInViewAndTheWheelScrolls) {
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
  input.set_text(text);
  draw();
  EXPECT_TRUE(caret_inside());
  for (int i = 0; i < 120; ++i) {
    key(Key::ArrowUp);
    draw();
    ASSERT_TRUE(caret_inside()) << i;
  }
  key(Key::PageUp);
  draw();
  EXPECT_TRUE(caret_inside());
  key(Key::Home, kCtrl);
  draw();
  EXPECT_TRUE(caret_inside());
  EXPECT_EQ(input.caret(), 0u);
  // The wheel scrolls the text away from the caret; a key brings it back.
  EXPECT_TRUE(wheel(-10));
  draw();
  EXPECT_FALSE(caret_inside());
  // A click lands on the row it hits: the first row now shows line 10.
  press(shell::Point{input.rect().left + TextInput::PADDING + 1, input.rect().top + 10});
  EXPECT_EQ(input.caret(), text.find("line 10\n"));
  draw();
  EXPECT_TRUE(caret_inside());
  key(Key::ArrowDown);
  EXPECT_EQ(input.caret(), text.find("line 11\n"));
}

TEST_F(TextEditorTest, AccessNodeIsAMultiLineTextInput) {
  input.set_text("a\nb");
  const shell::AccessNode n = input.access_node();
  EXPECT_EQ(n.role, shell::Role::TextInput);
  EXPECT_TRUE(n.multiline);
  EXPECT_EQ(n.value, "a\nb");
  // Only a field built with with_multiline() reports itself multi-line.
  EXPECT_FALSE(TextInput::local().access_node().multiline);
}

// About a mebibyte of short lines with multibyte UTF-8 characters, then one mebibyte line with no
// breaks at all.
TEST_F(TextEditorTest, MegabyteOfLinesAndOneLongLineStayUsable) {
  std::string lines;
  while (lines.size() < (std::size_t{1} << 20))
    lines += "Flush the blur pass \u00fcber \u6f22\u5b57\n";
  std::string long_line(std::size_t{1} << 20, 'x');
  for (const std::string* text : {&lines, &long_line}) {
    clip.set_text(*text);
    // set_text adds no undo step, so the single undo at the end can only remove the typed "!", not
    // the paste.
    input.set_text("");
    draw();
    ASSERT_TRUE(type("v", kCtrl));
    EXPECT_EQ(input.text(), *text);
    draw();
    EXPECT_TRUE(caret_inside());
    type("!");
    draw();
    EXPECT_TRUE(caret_inside());
    for (int i = 0; i < 50; ++i) key(Key::ArrowLeft);
    draw();
    EXPECT_TRUE(caret_inside());
    key(Key::Home, kCtrl);
    draw();
    EXPECT_TRUE(caret_inside());
    type("z", kCtrl);
    EXPECT_EQ(input.text(), *text);
  }
}

TEST_F(TextEditorTest, DrawsTheBodyGuideAndMarksALongSummary) {
  input.set_text(std::string(60, 'a') + "\n\nbody");
  // Widened to 700 so column 72 falls inside the field; with the field at x 0, columns map
  // straight to PADDING plus a multiple of the code-font column width.
  input.apply_layout_external(shell::Rect{0, 0, 700, 110});
  shell::Raster wide(720, 120);
  input.draw(wide.canvas(), wide.text(), shell::Theme::light(), now);
  auto text = shell::make_text_renderer();
  const double column = text->measure_styled("0", shell::TextStyle::code(12.5)).width;
  const int guide_x = static_cast<int>(std::round(TextInput::PADDING + 72 * column));
  // The guide runs down the body rows (below the first row).
  int guide = 0;
  // Counts non-white pixels on the guide column over 60 body rows; most of them must be inked.
  for (int y = 40; y < 100; ++y) guide += wide.pixel(guide_x, y).r < 250;
  EXPECT_GT(guide, 40);
  // Behind the summary past column 50: a tint; before it, none.
  const int row_y = 12;
  const int past = static_cast<int>(TextInput::PADDING + 55 * column);
  const int before = static_cast<int>(TextInput::PADDING + 20 * column);
  // The row is scanned four pixels above and below its middle, since any warm pixel is enough.
  auto tinted = [&](int x) {
    for (int y = row_y - 4; y < row_y + 4; ++y) {
      const shell::Color p = wide.pixel(x, y);
      if (p.b + 20 < p.r) return true;  // warm tint
    }
    return false;
  };
  EXPECT_TRUE(tinted(past));
  EXPECT_FALSE(tinted(before));
}

}  // namespace
