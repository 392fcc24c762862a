// The band shown when an SSH server offered a host key that known_hosts does
// not list: the host, the key type and its SHA256 fingerprint, with "Trust
// and connect" (which records the key and runs the operation again) and
// "Cancel". Drawn immediately; returns where its parts went.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "draw/ui_texts.h"
#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

// What the band shows of the offered key.
struct HostKeyPrompt {
  std::string host;
  uint16_t port = 22;
  std::string key_type;
  std::string fingerprint;
};

// "Unknown host key for HOST (port N when not 22): TYPE SHA256:...", in the
// texts' language.
std::string host_key_prompt_text(const HostKeyPrompt& prompt,
                                 const UiTexts& texts = default_ui_texts());

struct HostKeyBar {
  shell::Rect label;
  shell::Rect trust_button;
  shell::Rect cancel_button;
  std::string text;
};

double host_key_bar_height(const shell::TextRenderer& text);

HostKeyBar draw_host_key_bar(shell::Canvas& canvas, const shell::TextRenderer& text,
                             const shell::Theme& theme, const shell::Rect& bar,
                             const HostKeyPrompt& prompt, bool disabled, const UiTexts& texts);

}  // namespace gitclient
