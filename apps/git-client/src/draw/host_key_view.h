// The band shown when an SSH server offered a host key that known_hosts does
// not list: the host, the key type and its SHA256 fingerprint, with "Trust
// and connect" (which records the key and runs the operation again) and
// "Cancel". Drawn immediately; returns where its parts went.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/canvas.h"
#include "shell/geometry.h"
#include "shell/theme.h"

namespace gitclient {

inline constexpr std::string_view HOST_KEY_TRUST_LABEL = "Trust and connect";
inline constexpr std::string_view HOST_KEY_CANCEL_LABEL = "Cancel";
inline constexpr std::string_view HOST_KEY_TRUST_NAME =
    "Trust this host key, add it to known_hosts and connect";
inline constexpr std::string_view HOST_KEY_CANCEL_NAME = "Do not trust this host key";

// What the band shows of the offered key.
struct HostKeyPrompt {
  std::string host;
  uint16_t port = 22;
  std::string key_type;
  std::string fingerprint;
};

// "Unknown host key for HOST (port N when not 22): TYPE SHA256:..."
std::string host_key_prompt_text(const HostKeyPrompt& prompt);

struct HostKeyBar {
  shell::Rect label;
  shell::Rect trust_button;
  shell::Rect cancel_button;
  std::string text;
};

double host_key_bar_height(const shell::TextRenderer& text);

HostKeyBar draw_host_key_bar(shell::Canvas& canvas, const shell::TextRenderer& text,
                             const shell::Theme& theme, const shell::Rect& bar,
                             const HostKeyPrompt& prompt, bool disabled);

}  // namespace gitclient
