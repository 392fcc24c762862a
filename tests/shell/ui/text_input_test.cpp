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

constexpr Modifiers kShift{true, false, false, false};
constexpr Modifiers kCtrl{false, true, false, false};
constexpr Modifiers kCtrlShift{true, true, false, false};

class TextInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_test::use_offscreen_platform(); }

  TextInputTest() {
    input.apply_layout_external(shell::Rect{20, 10, 320, 42});
    input.set_focused(true);
  }

  shell::EventContext ctx(double scale = 1.0) {
    return shell::EventContext{scale, doc, &clip, now};
  }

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
  void type_each(const std::string& s) {
    for (char ch : s) type(std::string(1, ch));
  }
  bool pointer(EventKind kind, double x, int clicks = 1, Modifiers m = {}, double scale = 1.0) {
    Event e;
    e.kind = kind;
    e.button = shell::MouseButton::Primary;
    e.position = {x * scale, 26 * scale};
    e.click_count = clicks;
    e.modifiers = m;
    auto c = ctx(scale);
    return input.handle_event(e, c);
  }
  bool ime(EventKind kind, const std::string& text) {
    Event e;
    e.kind = kind;
    e.text = text;
    auto c = ctx();
    return input.handle_event(e, c);
  }
  // Draws once so that pointer positions map onto the text.
  void draw(double scale = 1.0) {
    shell::Raster raster(360, 60, scale);
    input.draw(raster.canvas(), raster.text(), shell::Theme::light(), now);
  }
  double x_of(std::size_t byte) {
    auto text = shell::make_text_renderer();
    return 20 + TextInput::PADDING +
           text->measure_styled(input.text().substr(0, byte), shell::TextStyle::ui(13)).width;
  }

  TextInput input = TextInput::local()
                        .with_id("git.commit-message")
                        .with_label("Commit message")
                        .with_placeholder("Summary of changes\u2026");
  shell::Document doc;
  shell::MemoryClipboard clip;
  shell::Clock::time_point now = shell::Clock::time_point{} + 1000s;
};

TEST_F(TextInputTest, TypingInsertsAtTheCaretAndUndoesAsOneStep) {
  type_each("hello world");
  EXPECT_EQ(input.text(), "hello world");
  EXPECT_EQ(input.caret(), 11u);
  EXPECT_TRUE(input.take_edited());
  EXPECT_FALSE(input.take_edited());
  key(Key::ArrowLeft);
  type_each("!");
  EXPECT_EQ(input.text(), "hello worl!d");
  EXPECT_TRUE(type("z", kCtrl));
  EXPECT_EQ(input.text(), "hello world");
  type("z", kCtrl);
  EXPECT_EQ(input.text(), "");
  EXPECT_FALSE(input.can_undo());
  type("z", kCtrlShift);
  EXPECT_EQ(input.text(), "hello world");
  type("y", kCtrl);
  EXPECT_EQ(input.text(), "hello worl!d");
  EXPECT_FALSE(input.can_redo());
  // A new edit after undo drops the redo history.
  type("z", kCtrl);
  type("?");
  EXPECT_FALSE(input.can_redo());
  EXPECT_EQ(input.text(), "hello worl?d");
}

TEST_F(TextInputTest, ControlAndAltCombinationsAndControlCharactersDoNotType) {
  EXPECT_FALSE(type("q", kCtrl));
  EXPECT_FALSE(type("f", Modifiers{false, false, true, false}));
  EXPECT_FALSE(type("\x01"));
  EXPECT_FALSE(key(Key::Enter));
  EXPECT_FALSE(key(Key::Escape));
  EXPECT_FALSE(key(Key::ArrowUp));
  EXPECT_EQ(input.text(), "");
  input.set_focused(false);
  EXPECT_FALSE(type("a"));
  EXPECT_EQ(input.text(), "");
}

TEST_F(TextInputTest, CaretMovementAndSelectionByKeyboard) {
  input.set_text("fix  the-blur_pass now");
  struct Step {
    Key key;
    Modifiers mods;
    std::size_t caret;
    std::size_t anchor;
  };
  input.select(0, 0);
  const Step steps[] = {
      {Key::ArrowRight, kCtrl, 3, 3},      // end of "fix"
      {Key::ArrowRight, kCtrl, 8, 8},      // end of "the"
      {Key::ArrowRight, kCtrl, 18, 18},    // "blur_pass" is one word
      {Key::ArrowLeft, kCtrl, 9, 9},       // back to its start
      {Key::ArrowLeft, kCtrlShift, 5, 9},  // selecting "the-"
      {Key::ArrowRight, kShift, 6, 9},
      {Key::ArrowLeft, {}, 6, 6},  // collapses to the left edge
      {Key::End, kShift, 22, 6},
      {Key::ArrowRight, {}, 22, 22},  // collapses to the right edge
      {Key::Home, {}, 0, 0},
      {Key::ArrowLeft, {}, 0, 0},  // stays at the start
      {Key::ArrowRight, {}, 1, 1},
  };
  for (const Step& s : steps) {
    EXPECT_TRUE(key(s.key, s.mods));
    EXPECT_EQ(input.caret(), s.caret) << static_cast<int>(s.key);
    EXPECT_EQ(input.anchor(), s.anchor) << static_cast<int>(s.key);
  }
  type("a", kCtrl);
  EXPECT_EQ(input.selected_text(), "fix  the-blur_pass now");
}

TEST_F(TextInputTest, MovementSkipsWholeCharactersAndClusters) {
  input.set_text("a\u00e9e\u0301\U0001F600");  // a, é, e + accent, an emoji
  input.select(0, 0);
  std::vector<std::size_t> carets;
  for (int i = 0; i < 5; ++i) {
    key(Key::ArrowRight);
    carets.push_back(input.caret());
  }
  EXPECT_EQ(carets, (std::vector<std::size_t>{1, 3, 6, 10, 10}));
  key(Key::Backspace);
  EXPECT_EQ(input.text(), "a\u00e9e\u0301");
  key(Key::Backspace);
  EXPECT_EQ(input.text(), "a\u00e9");
}

TEST_F(TextInputTest, DeletingByCharacterWordAndSelection) {
  input.set_text("stage the hunk");
  key(Key::Backspace, kCtrl);
  EXPECT_EQ(input.text(), "stage the ");
  key(Key::Backspace);
  EXPECT_EQ(input.text(), "stage the");
  key(Key::Home);
  key(Key::Delete, kCtrl);
  EXPECT_EQ(input.text(), " the");
  key(Key::Delete);
  EXPECT_EQ(input.text(), "the");
  key(Key::End, kShift);
  key(Key::Backspace);
  EXPECT_EQ(input.text(), "");
  // Backspace and Delete at the edges do nothing and add no undo steps.
  EXPECT_TRUE(key(Key::Backspace));
  type("z", kCtrl);
  EXPECT_EQ(input.text(), "the");
}

TEST_F(TextInputTest, ClipboardCutCopyPaste) {
  input.set_text("one two three");
  input.select(4, 7);
  type("c", kCtrl);
  EXPECT_EQ(clip.text(), "two");
  EXPECT_EQ(input.text(), "one two three");
  type("x", kCtrl);
  EXPECT_EQ(input.text(), "one  three");
  key(Key::End);
  type("v", kCtrl);
  EXPECT_EQ(input.text(), "one  threetwo");
  // Pasted line breaks and tabs become blanks; other controls vanish.
  clip.set_text("a\nb\r\nc\td\x07");
  input.select_all();
  type("v", kCtrl);
  EXPECT_EQ(input.text(), "a b c d");
  // Copy without a selection leaves the clipboard alone; shift+Delete cuts.
  type("c", kCtrl);
  EXPECT_EQ(clip.text(), "a\nb\r\nc\td\x07");
  input.select(0, 1);
  key(Key::Delete, kShift);
  EXPECT_EQ(clip.text(), "a");
  EXPECT_EQ(input.text(), " b c d");
  type("z", kCtrl);
  EXPECT_EQ(input.text(), "a b c d");
}

TEST_F(TextInputTest, PointerPlacesCaretDragsAndSelectsWords) {
  input.set_text("stage the blur pass");
  for (double scale : {1.0, 2.0}) {
    draw(scale);
    EXPECT_TRUE(pointer(EventKind::PointerPress, x_of(6) + 1, 1, {}, scale));
    EXPECT_EQ(input.caret(), 6u);
    EXPECT_FALSE(input.has_selection());
    EXPECT_TRUE(pointer(EventKind::PointerMove, x_of(14) - 1, 1, {}, scale));
    EXPECT_EQ(input.selected_text(), "the blur");
    EXPECT_TRUE(pointer(EventKind::PointerRelease, x_of(14), 1, {}, scale));
    EXPECT_FALSE(pointer(EventKind::PointerMove, x_of(2), 1, {}, scale));  // drag is over
    EXPECT_EQ(input.selected_text(), "the blur");
  }
  pointer(EventKind::PointerPress, x_of(11), 2);
  EXPECT_EQ(input.selected_text(), "blur");
  pointer(EventKind::PointerPress, x_of(11), 3);
  EXPECT_EQ(input.selected_text(), "stage the blur pass");
  pointer(EventKind::PointerPress, x_of(0), 1);
  pointer(EventKind::PointerRelease, x_of(0));
  pointer(EventKind::PointerPress, x_of(5), 1, kShift);
  EXPECT_EQ(input.selected_text(), "stage");
  // A press outside the field is not the field's.
  EXPECT_FALSE(pointer(EventKind::PointerPress, 400));
}

TEST_F(TextInputTest, InputMethodPreeditAndCommit) {
  input.set_text("ab");
  input.select(1, 1);
  EXPECT_TRUE(ime(EventKind::ImePreedit, "ni"));
  EXPECT_EQ(input.preedit(), "ni");
  EXPECT_EQ(input.text(), "ab");  // composition is not text yet
  draw();
  EXPECT_TRUE(ime(EventKind::ImeCommit, "\u4f60"));
  EXPECT_EQ(input.preedit(), "");
  EXPECT_EQ(input.text(), "a\u4f60b");
  EXPECT_EQ(input.caret(), 4u);
  // A commit replaces the selection and undoes in one step.
  input.select_all();
  ime(EventKind::ImeCommit, "x");
  EXPECT_EQ(input.text(), "x");
  type("z", kCtrl);
  EXPECT_EQ(input.text(), "a\u4f60b");
  // An empty pre-edit ends the composition.
  ime(EventKind::ImePreedit, "zh");
  ime(EventKind::ImePreedit, "");
  EXPECT_EQ(input.preedit(), "");
}

TEST_F(TextInputTest, SetTextIsTheProgramsOwnChange) {
  type_each("draft");
  input.set_text("line one\nline two\t\x1b!");
  EXPECT_EQ(input.text(), "line one line two !");
  EXPECT_EQ(input.caret(), input.text().size());
  EXPECT_FALSE(input.can_undo());
  // Invalid UTF-8 becomes replacement characters.
  input.set_text(std::string("ok\xff", 3));
  EXPECT_EQ(input.text(), "ok\uFFFD");
}

TEST_F(TextInputTest, ActionsAndAccessibility) {
  input.set_focused(false);
  EXPECT_TRUE(input.perform({shell::SemanticAction::Focus, {}}));
  EXPECT_TRUE(input.focused());
  EXPECT_TRUE(input.perform({shell::SemanticAction::SetValue, "Fix the blur"}));
  EXPECT_EQ(input.text(), "Fix the blur");
  EXPECT_TRUE(input.take_edited());
  type("z", kCtrl);
  EXPECT_EQ(input.text(), "");
  const shell::AccessNode n = input.access_node();
  EXPECT_EQ(n.id, "git.commit-message");
  EXPECT_EQ(n.role, shell::Role::TextInput);
  EXPECT_EQ(n.name, "Commit message");
  EXPECT_TRUE(n.focused);
  EXPECT_EQ(n.bounds, (shell::Rect{20, 10, 320, 42}));
  input.set_disabled(true);
  EXPECT_TRUE(input.access_node().disabled);
  EXPECT_FALSE(type("a"));
}

// The caret blinks while focused, the host is asked for frames only while it
// blinks, and it stays solid after a pause.
TEST_F(TextInputTest, CaretBlinksAndStopsAnimatingWhenIdle) {
  type("a");  // activity at `now`
  auto caret_drawn = [&](shell::Clock::time_point t) {
    shell::Raster raster(360, 60);
    raster.clear(shell::Color::white());
    input.draw(raster.canvas(), raster.text(), shell::Theme::light(), t);
    const auto r = *input.caret_rect();
    return raster.pixel_at({r.left + 0.5, (r.top + r.bottom) / 2}) ==
           shell::Theme::light().colors.text;
  };
  EXPECT_TRUE(caret_drawn(now));
  EXPECT_FALSE(caret_drawn(now + TextInput::BLINK_HALF_PERIOD + 10ms));
  EXPECT_TRUE(caret_drawn(now + 2 * TextInput::BLINK_HALF_PERIOD + 10ms));
  EXPECT_TRUE(input.animating_at(now + 5s));
  EXPECT_FALSE(input.animating_at(now + TextInput::BLINK_TIMEOUT));
  EXPECT_TRUE(caret_drawn(now + TextInput::BLINK_TIMEOUT + TextInput::BLINK_HALF_PERIOD));
  input.set_focused(false);
  EXPECT_FALSE(input.animating_at(now));
  EXPECT_FALSE(input.caret_rect());
}

TEST_F(TextInputTest, LongTextScrollsToKeepTheCaretInside) {
  input.set_text(std::string(200, 'w'));
  draw();
  auto r = *input.caret_rect();
  EXPECT_LE(r.right, input.rect().right - TextInput::PADDING + 1);
  EXPECT_GT(r.left, input.rect().right - 40);
  key(Key::Home);
  draw();
  r = *input.caret_rect();
  EXPECT_NEAR(r.left, input.rect().left + TextInput::PADDING, 0.01);
  // A click still lands on the character under the pointer after scrolling.
  key(Key::End);
  draw();
  pointer(EventKind::PointerPress, input.rect().right - TextInput::PADDING - 0.5);
  EXPECT_EQ(input.caret(), 200u);
}

// A megabyte pasted at once, with words, accents, combining marks, wide
// characters, emoji and flags: it lands byte for byte, and the field still
// scrolls, steps over whole clusters and draws the text around the caret.
TEST_F(TextInputTest, PastedMegabyteLandsIntactAndStaysUsable) {
  const std::string block =
      "Flush the blur pass \u00fcber e\u0301t\u00e9 \u6f22\u5b57 \U0001F600 "
      "\U0001F1E9\U0001F1EA x\u0301\u0302 ";
  std::string pasted;
  while (pasted.size() < (std::size_t{1} << 20)) pasted += block;
  clip.set_text(pasted);
  draw();
  ASSERT_TRUE(type("v", kCtrl));
  EXPECT_EQ(input.text(), pasted);
  EXPECT_EQ(input.caret(), pasted.size());

  const double inner_left = input.rect().left + TextInput::PADDING;
  const double inner_right = input.rect().right - TextInput::PADDING;
  shell::Raster raster(360, 60);
  auto draw_here = [&] {
    raster.clear(shell::Color{255, 255, 255, 255});
    input.draw(raster.canvas(), raster.text(), shell::Theme::light(), now);
  };
  draw_here();
  shell::Rect caret = *input.caret_rect();
  EXPECT_LE(caret.right, inner_right + 1);
  EXPECT_GT(caret.left, inner_right - 40) << "the caret at the end sits at the right edge";
  // Text is drawn left of the caret.
  int inked = 0;
  for (int x = static_cast<int>(inner_left); x < static_cast<int>(caret.left); ++x) {
    for (int y = 16; y < 36; ++y) inked += raster.pixel(x, y).r < 128;
  }
  EXPECT_GT(inked, 200);

  // Walking left over the last block steps over one cluster at a time.
  const std::vector<std::size_t> from_end = {1, 6, 7, 15, 16, 20, 21, 24, 27, 28, 30, 31, 34, 35};
  std::vector<std::size_t> stepped;
  for (std::size_t i = 0; i < from_end.size(); ++i) {
    key(Key::ArrowLeft);
    stepped.push_back(pasted.size() - input.caret());
  }
  EXPECT_EQ(stepped, from_end);

  // Long walks both ways: the caret never leaves the field and moves on
  // screen only the way it goes (the field scrolls smoothly).
  double last_x = input.caret_rect()->left;
  for (int i = 0; i < 1500; ++i) {
    key(Key::ArrowLeft);
    draw_here();
    caret = *input.caret_rect();
    ASSERT_GE(caret.left, inner_left - 0.01) << i;
    ASSERT_LE(caret.left, last_x + 0.01) << i;
    last_x = caret.left;
  }
  EXPECT_NEAR(last_x, inner_left, 0.01);
  const std::size_t middle = input.caret();
  for (int i = 0; i < 1500; ++i) {
    key(Key::ArrowRight);
    draw_here();
    caret = *input.caret_rect();
    ASSERT_LE(caret.right, inner_right + 1.01) << i;
    ASSERT_GE(caret.left, last_x - 0.01) << i;
    last_x = caret.left;
  }
  EXPECT_GT(input.caret(), middle);

  // A click lands on the character under the pointer.
  const std::size_t here = input.caret();
  key(Key::ArrowLeft);
  key(Key::ArrowLeft);
  draw_here();
  pointer(EventKind::PointerPress, last_x);
  EXPECT_EQ(input.caret(), here);
  pointer(EventKind::PointerRelease, last_x);

  // Typing in the middle and undoing keeps every other byte.
  type("Z");
  draw_here();
  EXPECT_EQ(input.text().size(), pasted.size() + 1);
  EXPECT_EQ(input.text()[here], 'Z');
  ASSERT_TRUE(type("z", kCtrl));
  EXPECT_EQ(input.text(), pasted);
  key(Key::Home);
  draw_here();
  EXPECT_NEAR(input.caret_rect()->left, inner_left, 0.01);

  // A composition in the middle shows at the caret and commits there.
  for (int i = 0; i < 700; ++i) key(Key::ArrowRight);
  const std::size_t at = input.caret();
  ASSERT_TRUE(ime(EventKind::ImePreedit, "\u304b\u306a"));
  draw_here();
  caret = *input.caret_rect();
  EXPECT_GE(caret.left, inner_left - 0.01);
  EXPECT_LE(caret.right, inner_right + 1.01);
  ASSERT_TRUE(ime(EventKind::ImeCommit, "\u304b\u306a"));
  EXPECT_EQ(input.text().substr(at, 6), "\u304b\u306a");
  EXPECT_EQ(input.text().size(), pasted.size() + 6);

  // Selecting everything highlights the whole field, far beyond the laid-out text.
  ASSERT_TRUE(type("a", kCtrl));
  draw_here();
  const shell::Color left = raster.pixel(static_cast<int>(inner_left) + 1, 18);
  const shell::Color right = raster.pixel(static_cast<int>(inner_right) - 6, 18);
  EXPECT_NE(left, (shell::Color{255, 255, 255, 255}));
  EXPECT_EQ(left, right);
}

TEST_F(TextInputTest, DrawsPlaceholderAndFocusRing) {
  const auto theme = shell::Theme::light();
  auto render = [&](bool focused) {
    input.set_focused(focused);
    shell::Raster raster(360, 60);
    raster.clear(theme.colors.background);
    input.draw(raster.canvas(), raster.text(), theme, now);
    return raster.image();
  };
  const shell::Image focused = render(true);
  const shell::Image idle = render(false);
  // The ring is drawn just outside the field only when focused.
  EXPECT_NE(focused.at(100, 8), theme.colors.background);
  EXPECT_EQ(idle.at(100, 8), theme.colors.background);
  // Placeholder text in the muted colour: the darkest pixel of the text area
  // is the muted colour, not the text colour.
  int darkest = 255;
  for (int y = 12; y < 40; ++y)
    for (int x = 32; x < 200; ++x) darkest = std::min<int>(darkest, idle.at(x, y).g);
  EXPECT_NEAR(darkest, theme.colors.text_muted.g, 12);
}

}  // namespace
