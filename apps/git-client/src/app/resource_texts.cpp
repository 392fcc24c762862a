#include "app/resource_texts.h"

#include <string>
#include <unordered_map>

#include "app/message_catalogues.h"

namespace gitclient {
namespace {

constexpr std::string_view kResourcePrefix = "git-resource-";

// The default locale's resource texts, each with its key.
std::unordered_map<std::string, std::string> keys_by_text(const shell::I18nManager& catalogue) {
  std::unordered_map<std::string, std::string> out;
  for (const MessageCatalogueFile& file : message_catalogue_files()) {
    if (file.locale != catalogue.default_locale()) continue;
    auto parsed = shell::parse_catalogue_resource(file.locale, file.text);
    if (!parsed) break;
    for (auto& [key, text] : parsed.value()) {
      if (key.starts_with(kResourcePrefix)) out.emplace(std::move(text), std::move(key));
    }
  }
  return out;
}

void localize(std::string& text, const std::unordered_map<std::string, std::string>& keys,
              const shell::I18nManager& catalogue) {
  if (const auto it = keys.find(text); it != keys.end()) text = catalogue.lookup(it->second);
}

void localize_tree(shell::Resource& r, const std::unordered_map<std::string, std::string>& keys,
                   const shell::I18nManager& catalogue) {
  // An item's own label names a file, commit or branch; only collections
  // and the start have fixed labels.
  if (r.kind == "git_client.collection" || r.kind == "git_client.start")
    localize(r.label, keys, catalogue);
  for (shell::ActionSpec& action : r.actions) {
    localize(action.label, keys, catalogue);
    if (action.parameter) {
      localize(action.parameter->label, keys, catalogue);
      localize(action.parameter->description, keys, catalogue);
    }
  }
  for (shell::Resource& child : r.children) localize_tree(child, keys, catalogue);
}

}  // namespace

void localize_resource_texts(shell::Resource& root, const shell::I18nManager& catalogue) {
  if (!catalogue.pseudo() && catalogue.locale() == catalogue.default_locale()) return;
  localize_tree(root, keys_by_text(catalogue), catalogue);
}

}  // namespace gitclient
