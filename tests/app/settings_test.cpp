#include "app/settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace gitclient {
namespace {

using json = nlohmann::ordered_json;

shell::Document doc_from(const char* text) {
  shell::Document d;
  d.root() = json::parse(text);
  return d;
}

TEST(SettingsTest, FreshDocumentGetsDefaultsInOrder) {
  shell::Document d;
  write_settings(d, load_settings(d));
  EXPECT_EQ(
      d.root()["settings"].dump(),
      R"({"diff_layout":"unified","show_whitespace":false,"syntax_highlight":true,"wrap_lines":false,"tab_width":4,"theme":"system"})");
}

TEST(SettingsTest, ReadsEachValueOnItsOwn) {
  struct Case {
    const char* doc;
    ViewSettings expected;
  };
  const Case cases[] = {
      {R"({"settings":{"diff_layout":"split"}})", {true, false, true, false}},
      {R"({"settings":{"diff_layout":"SPLIT"}})", {false, false, true, false}},
      {R"({"settings":{"syntax_highlight":"no","wrap_lines":true}})", {false, false, true, true}},
      {R"({"settings":{"show_whitespace":true,"syntax_highlight":false}})",
       {false, true, false, false}},
      {R"({"settings":{"tab_width":8}})", {false, false, true, false, 8}},
      {R"({"settings":{"tab_width":16}})", {false, false, true, false, 16}},
      // Out of range or not an integer: the default of 4.
      {R"({"settings":{"tab_width":0}})", {}},
      {R"({"settings":{"tab_width":17}})", {}},
      {R"({"settings":{"tab_width":2.5}})", {}},
      {R"({"settings":{"tab_width":"8"}})", {}},
      // The colour theme: one of its four names, else the system's.
      {R"({"settings":{"theme":"dark"}})", {false, false, true, false, 4, ThemeChoice::Dark}},
      {R"({"settings":{"theme":"high-contrast"}})",
       {false, false, true, false, 4, ThemeChoice::HighContrast}},
      {R"({"settings":{"theme":"Dark"}})", {}},
      {R"({"settings":{"theme":2}})", {}},
      {R"({"settings":"broken"})", {}},
      {R"({})", {}},
  };
  for (const auto& c : cases) {
    shell::Document d = doc_from(c.doc);
    EXPECT_EQ(peek_settings(d), c.expected) << c.doc;
    EXPECT_EQ(load_settings(d), c.expected) << c.doc;
  }
}

TEST(SettingsTest, PeekCreatesNothingEnsureReplacesNonMaps) {
  shell::Document d = doc_from(R"({"settings":"text","other":1})");
  (void)peek_settings(d);
  EXPECT_TRUE(d.root()["settings"].is_string());
  ensure_settings_map(d);
  EXPECT_TRUE(d.root()["settings"].is_object());
  EXPECT_TRUE(d.root()["settings"].empty());
  EXPECT_EQ(d.root()["other"], 1);
}

TEST(SettingsTest, ApplyActionWritesOneKey) {
  shell::Document d;
  apply_action(d, act::SetDiffLayout{"side-by-side"});
  EXPECT_EQ(d.root()["settings"].dump(), R"({"diff_layout":"unified"})");
  apply_action(d, act::SetDiffLayout{"split"});
  apply_action(d, act::SetWrapLines{true});
  EXPECT_EQ(d.root()["settings"].dump(), R"({"diff_layout":"split","wrap_lines":true})");
  EXPECT_EQ(load_settings(d), (ViewSettings{true, false, true, true}));
  apply_action(d, act::SetTheme{"dark"});
  EXPECT_EQ(d.root()["settings"]["theme"], "dark");
  apply_action(d, act::SetTheme{"pink"});
  EXPECT_EQ(d.root()["settings"]["theme"], "system");
}

}  // namespace
}  // namespace gitclient
