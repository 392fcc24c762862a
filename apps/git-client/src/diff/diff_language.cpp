// Language names for highlighting, by file extension.
#include <array>
#include <utility>

#include "diff/diff_model.h"

namespace gitclient {

std::string_view language_for_path(std::string_view path) {
  // The text after the last "."; a path without one is its own extension.
  const std::size_t dot = path.rfind('.');
  const std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 19> kTable{{
      {"rs", "rust"},    {"toml", "toml"}, {"md", "markdown"}, {"markdown", "markdown"},
      {"json", "json"},  {"js", "js"},     {"ts", "js"},       {"jsx", "js"},
      {"tsx", "js"},     {"py", "python"}, {"c", "c"},         {"h", "c"},
      {"cpp", "c"},      {"hpp", "c"},     {"cc", "c"},        {"sh", "shell"},
      {"bash", "shell"}, {"yaml", "yaml"}, {"yml", "yaml"},
  }};
  for (const auto& [extension, language] : kTable) {
    if (ext == extension) return language;
  }
  return "text";
}

}  // namespace gitclient
