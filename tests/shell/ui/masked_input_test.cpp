// The password mode of the text field: bullets on screen, nothing of the
// text in the accessibility node or on the clipboard, no undo copies, and
// the buffer overwritten when the text goes.
#include <gtest/gtest.h>

#include <cstring>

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

class MaskedInputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui_test::use_offscreen_platform(); }

  MaskedInputTest() {
    input.apply_layout_external(shell::Rect{20, 10, 320, 42});
    input.set_focused(true);
  }

  bool send(Event e) {
    shell::EventContext c{1.0, doc, &clip, now};
    return input.handle_event(e, c);
  }
  bool key(Key k, Modifiers m = {}) {
    Event e;
    e.kind = EventKind::KeyPress;
    e.key = k;
    e.modifiers = m;
    return send(e);
  }
  bool type(const std::string& text, Modifiers m = {}) {
    Event e;
    e.kind = EventKind::KeyPress;
    e.text = text;
    e.modifiers = m;
    return send(e);
  }
  void type_each(const std::string& s) {
    for (char ch : s) type(std::string(1, ch));
  }
  shell::Image render(const std::string& text, const shell::Theme& theme) {
    input.set_text(text);
    shell::Raster raster(360, 60);
    raster.clear(theme.colors.background);
    input.draw(raster.canvas(), raster.text(), theme, now);
    return raster.image();
  }

  TextInput input = TextInput::local()
                        .with_id("git.credentials.password")
                        .with_label("Password or token")
                        .with_masked();
  shell::Document doc;
  shell::MemoryClipboard clip;
  shell::Clock::time_point now = shell::Clock::time_point{} + 1000s;
};

TEST_F(MaskedInputTest, EditsLikeAFieldAndKeepsTheTextForItsOwner) {
  EXPECT_TRUE(input.masked());
  type_each("s3cret");
  key(Key::ArrowLeft);
  key(Key::Backspace);
  type("E");
  EXPECT_EQ(input.text(), "s3crEt");
  // No undo history: it would hold copies of the secret.
  EXPECT_FALSE(input.can_undo());
  type("z", kCtrl);
  EXPECT_EQ(input.text(), "s3crEt");
  // Word moves and deletes go to the ends (word boundaries would tell
  // where the secret has blanks).
  type_each(" two words");
  key(Key::ArrowLeft, kCtrl);
  EXPECT_EQ(input.caret(), 0u);
  key(Key::ArrowRight, kCtrl);
  EXPECT_EQ(input.caret(), input.text().size());
  key(Key::Backspace, kCtrl);
  EXPECT_EQ(input.text(), "");
  // Longer than the limit: what does not fit is not taken.
  input.set_text(std::string(TextInput::MASKED_LIMIT + 10, 'a'));
  EXPECT_EQ(input.text().size(), TextInput::MASKED_LIMIT);
  type("b");
  EXPECT_EQ(input.text().size(), TextInput::MASKED_LIMIT);
}

TEST_F(MaskedInputTest, NeverCopiesOrCutsButPastes) {
  input.set_text("hunter2");
  input.select_all();
  clip.set_text("clipboard before");
  type("c", kCtrl);
  type("x", kCtrl);
  key(Key::Delete, kShift);
  EXPECT_EQ(clip.text(), "clipboard before");
  EXPECT_EQ(input.text(), "hunter2");
  clip.set_text("pasted-token");
  type("v", kCtrl);
  EXPECT_EQ(input.text(), "pasted-token");
}

TEST_F(MaskedInputTest, AccessibilitySeesAPasswordFieldWithoutItsText) {
  input.set_text("hunter2");
  const shell::AccessNode n = input.access_node();
  EXPECT_EQ(n.role, shell::Role::TextInput);
  EXPECT_TRUE(n.masked);
  EXPECT_EQ(n.value, "");
  EXPECT_EQ(n.name, "Password or token");
  // Assistive technology and scripts may still fill it.
  EXPECT_TRUE(input.perform({shell::SemanticAction::SetValue, "typed by a reader"}));
  EXPECT_EQ(input.text(), "typed by a reader");
  EXPECT_FALSE(input.can_undo());
  // Composition is never shown in the clear; the committed text is taken.
  Event pre;
  pre.kind = EventKind::ImePreedit;
  pre.text = "kana";
  EXPECT_TRUE(send(pre));
  EXPECT_EQ(input.preedit(), "");
}

TEST_F(MaskedInputTest, DrawsOneBulletPerCharacterAndNoText) {
  const auto theme = shell::Theme::light();
  // The same number of characters draws the same bullets, whatever they are.
  const shell::Image a = render("abcdefgh", theme);
  const shell::Image b = render("WWWWWWWW", theme);
  const shell::Image c = render("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
                                theme);  // eight clusters of two bytes
  const shell::Image shorter = render("abc", theme);
  EXPECT_EQ(a.pixels, b.pixels);
  EXPECT_EQ(a.pixels, c.pixels);
  EXPECT_NE(a.pixels, shorter.pixels);
  // A plain field shows the text itself, which differs.
  TextInput plain = TextInput::local();
  plain.apply_layout_external(shell::Rect{20, 10, 320, 42});
  plain.set_focused(true);
  shell::Raster raster(360, 60);
  raster.clear(theme.colors.background);
  plain.set_text("abcdefgh");
  plain.draw(raster.canvas(), raster.text(), theme, now);
  EXPECT_NE(raster.image().pixels, a.pixels);
}

TEST_F(MaskedInputTest, PointerPlacesTheCaretBetweenBullets) {
  input.set_text("abcdef");
  render("abcdef", shell::Theme::light());
  Event press;
  press.kind = EventKind::PointerPress;
  press.button = shell::MouseButton::Primary;
  press.position = {20 + TextInput::PADDING + 1, 26};
  send(press);
  EXPECT_EQ(input.caret(), 0u);
  Event release = press;
  release.kind = EventKind::PointerRelease;
  send(release);
  // A double click selects everything, not a word.
  press.click_count = 2;
  send(press);
  EXPECT_EQ(input.selected_text().size(), 6u);
}

// The buffer that held the text is overwritten when the text is cleared
// (read through a pointer into it taken before, while the memory still
// belongs to the string).
TEST_F(MaskedInputTest, ClearingOverwritesTheBuffer) {
  type_each("correct horse battery staple");
  const char* buffer = input.text().data();
  const std::size_t capacity = input.text().capacity();
  ASSERT_GE(capacity, 28u);
  input.clear();
  EXPECT_EQ(input.text(), "");
  EXPECT_EQ(input.text().data(), buffer);  // the same memory, now zeroed
  for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(buffer[i], '\0') << i;
}

}  // namespace
