/*
 * Each test builds a FrameHarness over the fixture's State and TestApp and renders frames without
 * a window. The tests check that a frame calls the app's update, layout and draw in that order,
 * that theme colors land at sample pixels, and that a scale factor multiplies the image size while
 * layout keeps the logical size. They also check PNG output and its errors, including a full disk
 * that must leave no partial file, and that events given in device pixels reach the app.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <nlohmann/json.hpp>

#include "shell/headless.h"
#include "support/fault_fixture.h"
#include "test_app.h"
#include "ui_test_support.h"

namespace {

using shell::FrameHarness;
using shell::Theme;
using shell::ThemeKind;

// Each test gets a fresh State and TestApp, so app.log and the document's counters build up only
// across renders inside one test.
class Headless : public ::testing::Test {
 protected:
  // Runs once, before any test in the suite creates a harness or an image.
  static void SetUpTestSuite() { ui_test::use_offscreen_platform(); }
  shell::State state;
  ui_test::TestApp app;
};

TEST_F(Headless, RunsUpdateLayoutDrawInOrder) {
  auto harness = FrameHarness::new_with_theme(state, app, 300, 200, ThemeKind::Light);
  const shell::Image img = harness.render();
  // One render produces exactly these three calls; layout receives the logical size, 300x200.
  EXPECT_EQ(app.log, (std::vector<std::string>{"update", "layout 300x200", "draw"}));
  EXPECT_EQ(img.width, 300);
  EXPECT_EQ(img.height, 200);
  const Theme light = Theme::light();
  EXPECT_EQ(img.at(250, 190), light.colors.surface);
  EXPECT_EQ(img.at(24, 36), light.colors.accent);  // inside the button, left of its label
  // The application's update wrote into the state's document.
  EXPECT_EQ(state.document().root()["updates"], 1);
  // Every render runs update again, so the counter in the document goes from 1 to 2.
  harness.render();
  EXPECT_EQ(state.document().root()["updates"], 2);
}

TEST_F(Headless, ThemesAndScales) {
  auto dark = FrameHarness::new_with_theme(state, app, 300, 200, ThemeKind::Dark);
  EXPECT_EQ(dark.render().at(250, 190), Theme::dark().colors.surface);
  auto hidpi = FrameHarness::new_with_theme(state, app, 300, 200, ThemeKind::Light);
  // At scale 2 the 300x200 frame becomes 600x400 device pixels, and the accent point (24,36) moves
  // to (48,72).
  hidpi.with_scale(2);
  const shell::Image img = hidpi.render();
  EXPECT_EQ(img.width, 600);
  EXPECT_EQ(img.height, 400);
  EXPECT_EQ(img.scale, 2);
  EXPECT_EQ(img.at(48, 72), Theme::light().colors.accent);
  // Layout stays in logical pixels.
  EXPECT_EQ(app.log[1], "layout 300x200");
}

TEST_F(Headless, WritesPng) {
  auto harness = FrameHarness::new_with_theme(state, app, 320, 240, ThemeKind::Light);
  harness.with_scale(1.5);
  const std::string path = ::testing::TempDir() + "/frame.png";
  ASSERT_TRUE(harness.render_png(path));
  QImage written(QString::fromStdString(path));
  ASSERT_FALSE(written.isNull());
  // Scale 1.5 turns 320x240 into 320*1.5=480 by 240*1.5=360 pixels in the written file.
  EXPECT_EQ(written.width(), 480);
  EXPECT_EQ(written.height(), 360);
  // A target in a missing directory makes render_png return a status that tests false and names
  // the path in its error text.
  const auto status = harness.render_png("/nonexistent-dir/frame.png");
  EXPECT_FALSE(status);
  EXPECT_NE(status.error.find("/nonexistent-dir/frame.png"), std::string::npos);
}

TEST_F(Headless, AFailedPngLeavesNoPartialFileBehind) {
  // A 64 KiB file system fills quickly; without permission to mount it, the test is skipped rather
  // than failed.
  testing_support::SmallTmpfs disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "cannot mount a small file system: " << disk.why();
  auto harness = FrameHarness::new_with_theme(state, app, 320, 240, ThemeKind::Light);
  // An earlier shot of the same name, then a disk with no room left.
  const std::string path = (disk.path() / "frame.png").string();
  ASSERT_TRUE(harness.render_png(path));
  const std::string earlier = testing_support::read_bytes(path);
  // The disk must be reported full (ENOSPC) before the writes below, or they would succeed.
  ASSERT_EQ(testing_support::fill_up(disk.path() / "filler"), ENOSPC);

  // Both overwriting the existing shot and creating a new file must fail with the system's
  // no-space message.
  for (const std::string& target : {path, (disk.path() / "new.png").string()}) {
    const auto status = harness.render_png(target);
    ASSERT_FALSE(status) << target;
    EXPECT_NE(status.error.find("No space left on device"), std::string::npos) << status.error;
  }
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(disk.path())) {
    names.push_back(e.path().filename().string());
  }
  // Sorting makes the check independent of directory order; only the filler and the earlier
  // frame.png may remain, so no temporary or truncated file is left.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"filler", "frame.png"}));
  EXPECT_EQ(testing_support::read_bytes(path), earlier) << "the earlier shot stays whole";
}

TEST_F(Headless, EventsArriveInDevicePixelsAndActionsAreTaken) {
  auto harness = FrameHarness::new_with_theme(state, app, 300, 200, ThemeKind::Light);
  harness.with_scale(2);
  harness.render();
  shell::Event press;
  press.kind = shell::EventKind::PointerPress;
  press.button = shell::MouseButton::Primary;
  // At scale 2, device point (120,60) is logical (60,30), inside the button.
  press.position = {2 * 60, 2 * 30};
  EXPECT_TRUE(harness.send_event(press));
  EXPECT_EQ(app.presses, 1);
  EXPECT_EQ(app.scales.back(), 2);
  // The pending user action was taken by the harness.
  EXPECT_FALSE(app.take_pending_invocation().has_value());

  // Typing reaches the focused input with the state's clipboard and clock.
  press.position = {2 * 100, 2 * 80};
  // This press at logical (100,80) focuses the input; the clipboard is filled afterwards, before
  // Ctrl+V pastes it.
  EXPECT_TRUE(harness.send_event(press));
  state.clipboard().set_text("Ada");
  shell::Event paste;
  paste.kind = shell::EventKind::KeyPress;
  paste.text = "v";
  paste.modifiers.ctrl = true;
  EXPECT_TRUE(harness.send_event(paste));
  EXPECT_EQ(app.input.text(), "Ada");
}

}  // namespace
