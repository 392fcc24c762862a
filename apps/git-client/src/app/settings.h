// The view settings and their place in the persisted document:
// root["settings"] = {"diff_layout": "split"|"unified", "show_whitespace": bool,
//                     "syntax_highlight": bool, "wrap_lines": bool,
//                     "tab_width": 1 to 16 (columns between tab stops, 4 by default),
//                     "theme": "system"|"light"|"dark"|"high-contrast"}.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "app/theme_setting.h"
#include "app/vocabulary.h"
#include "draw/app_state.h"
#include "shell/document.h"

namespace gitclient {

// The "settings" map of the root object, created empty when the key is
// missing or holds something other than a map.
nlohmann::ordered_json& ensure_settings_map(shell::Document& document);
// The four values, each read on its own; missing or mistyped values read as defaults.
ViewSettings read_settings(const nlohmann::ordered_json& map);
ViewSettings load_settings(shell::Document& document);
// Reads without creating anything.
ViewSettings peek_settings(const shell::Document& document);
void write_settings(shell::Document& document, const ViewSettings& settings);
// Puts the one key the action sets.
void apply_action(shell::Document& document, const GitClientAction& action);

}  // namespace gitclient
