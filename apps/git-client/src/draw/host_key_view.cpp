/*
 * Builds the host-key prompt sentence from the UI texts and draws it as a choice band: the
 * emphasised button is trust and the plain one is cancel. The prompt text is filled in before the
 * empty-rectangle check, so even an empty bar returns it.
 */
#include "draw/host_key_view.h"

#include "draw/choice_band.h"
#include "shell/catalogue.h"

namespace gitclient {
namespace {

using shell::Canvas;
using shell::Rect;
using shell::TextRenderer;
using shell::Theme;

}  // namespace

std::string host_key_prompt_text(const HostKeyPrompt& prompt, const UiTexts& texts) {
  std::string host = prompt.host;
  // For a port other than 22, the host placeholder gets the host_key_host_port text instead of the
  // bare host; port 2222, for example, fills that text with the host and "2222".
  if (prompt.port != 22)
    host = shell::fill_placeholders(texts.host_key_host_port,
                                    {{"host", prompt.host}, {"port", std::to_string(prompt.port)}});
  return shell::fill_placeholders(
      texts.host_key_prompt,
      {{"host", host}, {"type", prompt.key_type}, {"fingerprint", prompt.fingerprint}});
}

double host_key_bar_height(const TextRenderer& text) {
  return choice_band_height(text);
}

HostKeyBar draw_host_key_bar(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                             const Rect& bar, const HostKeyPrompt& prompt, bool disabled,
                             const UiTexts& texts) {
  HostKeyBar result;
  result.text = host_key_prompt_text(prompt, texts);
  if (bar.is_empty()) return result;
  const ChoiceBand band =
      draw_choice_band(canvas, text, theme, bar, result.text, texts.host_key_trust, disabled,
                       texts.host_key_cancel, false);
  result.label = band.label;
  result.trust_button = band.emphasised_button;
  result.cancel_button = band.plain_button;
  return result;
}

}  // namespace gitclient
