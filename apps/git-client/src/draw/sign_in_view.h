// Window prompts: the bands shown under the top bar when a remote operation
// needs the user before it can run again. The sign-in band asks an HTTP
// server's user name and password or token (masked), with "Remember" (kept
// through the credential helpers once the server accepts it), "Sign in" and
// "Cancel"; the passphrase band asks the passphrase (masked) of an
// encrypted SSH key file, naming the file. Drawn immediately; each returns
// where its parts went. The text inputs draw themselves where placed.
#pragma once

#include <string>
#include <string_view>

#include "draw/ui_texts.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/text_input.h"
#include "shell/theme.h"

namespace gitclient {

// What the sign-in band shows: the server ("https://host:port") and whether
// the server refused the last sign-in.
struct SignInPrompt {
  std::string origin;
  bool refused = false;
};

// "Sign in to ORIGIN", or after a refusal "Sign-in to ORIGIN was refused:
// check the user name and password or token", in the texts' language.
std::string sign_in_prompt_text(const SignInPrompt& prompt,
                                const UiTexts& texts = default_ui_texts());

// What the passphrase band shows: the key file, and whether the last
// passphrase did not open it.
struct PassphrasePrompt {
  std::string key_path;
  bool refused = false;
};

// "Passphrase for SSH key PATH", or "Wrong passphrase for SSH key PATH: try
// again", in the texts' language.
std::string passphrase_prompt_text(const PassphrasePrompt& prompt,
                                   const UiTexts& texts = default_ui_texts());

struct SignInBand {
  shell::Rect label;
  shell::Rect remember;  // the box and its label
  shell::Rect submit_button;
  shell::Rect cancel_button;
  std::string text;
};

struct PassphraseBand {
  shell::Rect label;
  shell::Rect submit_button;
  shell::Rect cancel_button;
  std::string text;
};

// Both bands: a line of text above a row of fields and buttons.
double prompt_band_height(const shell::TextRenderer& text);

// `remember_focused`: the box has the keyboard (Space flips it).
SignInBand draw_sign_in_band(shell::Canvas& canvas, const shell::TextRenderer& text,
                             const shell::Theme& theme, const shell::Rect& bar,
                             const SignInPrompt& prompt, shell::TextInput& user,
                             shell::TextInput& password, bool remember, bool remember_focused,
                             bool disabled, shell::Clock::time_point now, const UiTexts& texts);

PassphraseBand draw_passphrase_band(shell::Canvas& canvas, const shell::TextRenderer& text,
                                    const shell::Theme& theme, const shell::Rect& bar,
                                    const PassphrasePrompt& prompt, shell::TextInput& passphrase,
                                    bool disabled, shell::Clock::time_point now,
                                    const UiTexts& texts);

}  // namespace gitclient
