// The views' texts (draw/ui_texts.h) in the user's language, from the
// message catalogue ("git-ui-…" keys).
#pragma once

#include "draw/app_state.h"
#include "shell/catalogue.h"

namespace gitclient {

// Every text of UiTexts looked up in `catalogue`.
UiTexts ui_texts_from(const shell::I18nManager& catalogue);

// Gives the window's text inputs the labels and placeholders of `state`'s
// texts.
void label_inputs(AppState& state);

}  // namespace gitclient
