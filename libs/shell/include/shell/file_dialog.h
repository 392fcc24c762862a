// Asking the user for a folder with the desktop's own dialog (Qt's, which
// goes through the desktop portal where there is one). Qt-free interface.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace shell {

// Shows a modal folder dialog titled `title`, starting in `start_folder`;
// the chosen folder, or nothing when the user cancels or no widget
// application runs (headless modes, tests).
std::optional<std::string> choose_folder(std::string_view title, std::string_view start_folder);

// The same as a value, so an application can take a replacement in tests.
using FolderChooser =
    std::function<std::optional<std::string>(std::string_view title, std::string_view start)>;

}  // namespace shell
