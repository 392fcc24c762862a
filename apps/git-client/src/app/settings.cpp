/*
 * Reads and writes the view settings held under the "settings" key of a JSON document.
 * ensure_settings_map makes that map exist before load_settings, write_settings and apply_action
 * touch it. peek_settings reads through a const document and creates nothing. read_settings reads
 * each key on its own through read_bool and read_int_in, so one missing or mistyped key never
 * spoils the others. Writers always store the layout as "split" or "unified" and the theme by its
 * name.
 */
#include "app/settings.h"

#include <nlohmann/json.hpp>

#include "draw/diff_text_layout.h"

namespace gitclient {
namespace {

using json = nlohmann::ordered_json;

constexpr const char* kSettings = "settings";
constexpr const char* kDiffLayout = "diff_layout";
constexpr const char* kShowWhitespace = "show_whitespace";
constexpr const char* kSyntaxHighlight = "syntax_highlight";
constexpr const char* kWrapLines = "wrap_lines";
// Columns between tab stops in the diff view, 1 to 16.
constexpr const char* kTabWidth = "tab_width";
// The colour theme: "system", "light", "dark" or "high-contrast".
constexpr const char* kTheme = "theme";

bool read_bool(const json& map, const char* key, bool fallback) {
  auto it = map.find(key);
  // A value of the wrong JSON type, such as the string "true", counts as missing and gives the
  // fallback.
  if (it == map.end() || !it->is_boolean()) return fallback;
  return it->get<bool>();
}

// An integer in [low, high]; anything else reads as `fallback`.
int read_int_in(const json& map, const char* key, int low, int high, int fallback) {
  auto it = map.find(key);
  // Only JSON integers pass, so 4.0 or "4" read as the fallback.
  if (it == map.end() || !it->is_number_integer()) return fallback;
  const auto value = it->get<int64_t>();
  // The range is checked on the 64-bit value before narrowing, so a huge number can't wrap into
  // range; with 1 to 16, a tab_width of 20 reads as the fallback and 8 reads as 8.
  if (value < low || value > high) return fallback;
  return static_cast<int>(value);
}

}  // namespace

json& ensure_settings_map(shell::Document& document) {
  json& root = document.root();
  // A root that is not an object is replaced whole, dropping whatever it held.
  if (!root.is_object()) root = json::object();
  auto it = root.find(kSettings);
  if (it == root.end() || !it->is_object()) root[kSettings] = json::object();
  return root[kSettings];
}

ViewSettings read_settings(const json& map) {
  ViewSettings s;
  if (!map.is_object()) return s;
  auto layout = map.find(kDiffLayout);
  // Any layout other than the exact string "split", or no layout at all, reads as unified.
  s.split = layout != map.end() && layout->is_string() && layout->get<std::string>() == "split";
  s.show_whitespace = read_bool(map, kShowWhitespace, false);
  s.syntax_highlight = read_bool(map, kSyntaxHighlight, true);
  s.wrap_lines = read_bool(map, kWrapLines, false);
  s.tab_width = read_int_in(map, kTabWidth, MIN_TAB_WIDTH, MAX_TAB_WIDTH, DEFAULT_TAB_WIDTH);
  if (auto theme = map.find(kTheme); theme != map.end() && theme->is_string())
    s.theme = theme_choice_of(theme->get<std::string>()).value_or(ThemeChoice::System);
  return s;
}

ViewSettings load_settings(shell::Document& document) {
  return read_settings(ensure_settings_map(document));
}

ViewSettings peek_settings(const shell::Document& document) {
  const json& root = document.root();
  if (!root.is_object()) return {};
  auto it = root.find(kSettings);
  // A "settings" value that is not an object still reaches read_settings, which returns the
  // defaults.
  if (it == root.end()) return {};
  return read_settings(*it);
}

void write_settings(shell::Document& document, const ViewSettings& settings) {
  json& map = ensure_settings_map(document);
  // All six keys are overwritten; other keys already in the map are left as they are.
  map[kDiffLayout] = settings.split ? "split" : "unified";
  map[kShowWhitespace] = settings.show_whitespace;
  map[kSyntaxHighlight] = settings.syntax_highlight;
  map[kWrapLines] = settings.wrap_lines;
  map[kTabWidth] = settings.tab_width;
  map[kTheme] = std::string(theme_choice_name(settings.theme));
}

void apply_action(shell::Document& document, const GitClientAction& action) {
  json& map = ensure_settings_map(document);
  std::visit(
      [&](const auto& a) {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, act::SetDiffLayout>) {
          // Any layout name other than "split" is stored as "unified".
          map[kDiffLayout] = a.layout == "split" ? "split" : "unified";
        } else if constexpr (std::is_same_v<T, act::SetShowWhitespace>) {
          map[kShowWhitespace] = a.on;
        } else if constexpr (std::is_same_v<T, act::SetSyntaxHighlight>) {
          map[kSyntaxHighlight] = a.on;
        } else if constexpr (std::is_same_v<T, act::SetTheme>) {
          map[kTheme] = std::string(
              theme_choice_name(theme_choice_of(a.theme).value_or(ThemeChoice::System)));
        } else {
          // Every action type not matched above is taken as the wrap-lines one, read through its
          // on field.
          map[kWrapLines] = a.on;
        }
      },
      action);
}

}  // namespace gitclient
