// The message catalogues built into the program: one per language, from the
// "<locale>.messages" files beside the sources (key = text lines, "#"
// comments, "{name}" placeholders, plural keys ending in ".one", ".other"…).
#pragma once

#include <string_view>
#include <vector>

namespace gitclient {

struct MessageCatalogueFile {
  std::string_view locale;  // "en-US", "de-DE", …
  std::string_view text;
};

// Every built-in catalogue, ordered by locale.
const std::vector<MessageCatalogueFile>& message_catalogue_files();

}  // namespace gitclient
