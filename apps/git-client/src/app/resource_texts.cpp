#include "app/resource_texts.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/message_catalogues.h"

namespace gitclient {
namespace {

constexpr std::string_view kResourcePrefix = "git-resource-";

// A resource text with one placeholder around data ("{path} — staged"):
// what comes before and after it in the default locale, and its name.
struct Template {
  std::string key;
  std::string name;
  std::string before;
  std::string after;
};

// The default locale's resource texts: the fixed ones by their text, the
// ones with one placeholder as templates.
struct ResourceKeys {
  std::unordered_map<std::string, std::string> by_text;
  std::vector<Template> templates;
};

std::optional<Template> template_of(const std::string& key, const std::string& text) {
  const std::size_t open = text.find('{');
  const std::size_t close = text.find('}', open);
  if (open == std::string::npos || close == std::string::npos ||
      text.find('{', close) != std::string::npos)
    return std::nullopt;
  return Template{key, text.substr(open + 1, close - open - 1), text.substr(0, open),
                  text.substr(close + 1)};
}

ResourceKeys keys_by_text(const shell::I18nManager& catalogue) {
  ResourceKeys out;
  for (const MessageCatalogueFile& file : message_catalogue_files()) {
    if (file.locale != catalogue.default_locale()) continue;
    auto parsed = shell::parse_catalogue_resource(file.locale, file.text);
    if (!parsed) break;
    for (auto& [key, text] : parsed.value()) {
      if (!key.starts_with(kResourcePrefix)) continue;
      if (auto t = template_of(key, text)) {
        out.templates.push_back(std::move(*t));
      } else {
        out.by_text.emplace(std::move(text), std::move(key));
      }
    }
  }
  return out;
}

void localize(std::string& text, const ResourceKeys& keys, const shell::I18nManager& catalogue) {
  if (const auto it = keys.by_text.find(text); it != keys.by_text.end())
    text = catalogue.lookup(it->second);
}

// A label made of a template and data ("a.txt — staged") in the chosen
// locale's words; the data stays as it is.
void localize_with_data(std::string& text, const ResourceKeys& keys,
                        const shell::I18nManager& catalogue) {
  for (const Template& t : keys.templates) {
    if (text.size() <= t.before.size() + t.after.size() || !text.starts_with(t.before) ||
        !text.ends_with(t.after))
      continue;
    const std::string data =
        text.substr(t.before.size(), text.size() - t.before.size() - t.after.size());
    text = catalogue.format(t.key, {{t.name, data}});
    return;
  }
}

void localize_tree(shell::Resource& r, const ResourceKeys& keys,
                   const shell::I18nManager& catalogue) {
  // An item's own label names a file, commit or branch; only collections
  // and the start have fixed labels. The labels that put words around a
  // name (a collection of found commits, a missing folder, a change's area)
  // keep the name.
  const std::string before = r.label;
  if (r.kind == "git_client.collection" || r.kind == "git_client.start")
    localize(r.label, keys, catalogue);
  if (r.label == before &&
      (r.kind == "git_client.collection" || r.kind == "git_client.recent-repository" ||
       r.kind == "git_client.diff"))
    localize_with_data(r.label, keys, catalogue);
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
