/*
 * Reads and writes the recent-repository list and the clone folder in a shell::Document's JSON
 * root. with_opened and without are pure list operations keyed by identity(), so callers read the
 * list, transform it, then write it back. On reading, a root that is not an object counts as
 * empty. On writing, such a root is replaced by an empty object and its contents are lost.
 */
#include "app/recent_repositories.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace gitclient {
namespace {

using json = nlohmann::ordered_json;
namespace fs = std::filesystem;

constexpr const char* kRecent = "recent_repositories";
constexpr const char* kCloneParent = "clone_parent";

// The folder a path names: resolved when it exists, otherwise normalised.
std::string identity(const std::string& path) {
  // If resolving fails, the absolute path is normalised lexically instead. Trailing slashes are
  // trimmed but a lone "/" is kept, so "/home/u/repo/" becomes "/home/u/repo".
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::path(path), ec);
  if (ec) resolved = fs::absolute(fs::path(path), ec).lexically_normal();
  std::string out = resolved.string();
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

json& object_root(shell::Document& document) {
  json& root = document.root();
  if (!root.is_object()) root = json::object();
  return root;
}

}  // namespace

// Non-text entries are skipped without counting toward RECENT_LIMIT.
std::vector<std::string> read_recent(const shell::Document& document) {
  std::vector<std::string> out;
  const json& root = document.root();
  if (!root.is_object()) return out;
  auto it = root.find(kRecent);
  if (it == root.end() || !it->is_array()) return out;
  for (const json& entry : *it) {
    if (entry.is_string() && out.size() < RECENT_LIMIT) out.push_back(entry.get<std::string>());
  }
  return out;
}

void write_recent(shell::Document& document, const std::vector<std::string>& paths) {
  json list = json::array();
  for (const std::string& p : paths) list.push_back(p);
  object_root(document)[kRecent] = std::move(list);
}

// Stores the identity form, not the path as given. A 20-entry list plus a new folder grows to 21,
// and its oldest entry is cut.
std::vector<std::string> with_opened(std::vector<std::string> paths, const std::string& path) {
  const std::string key = identity(path);
  paths.erase(std::remove_if(paths.begin(), paths.end(),
                             [&](const std::string& p) { return identity(p) == key; }),
              paths.end());
  paths.insert(paths.begin(), key);
  if (paths.size() > RECENT_LIMIT) paths.resize(RECENT_LIMIT);
  return paths;
}

// The raw text is compared as well, so a stored entry equal to `path` is removed even when
// resolving now gives a different identity.
std::vector<std::string> without(std::vector<std::string> paths, const std::string& path) {
  const std::string key = identity(path);
  paths.erase(std::remove_if(paths.begin(), paths.end(),
                             [&](const std::string& p) { return p == path || identity(p) == key; }),
              paths.end());
  return paths;
}

std::optional<std::string> read_clone_parent(const shell::Document& document) {
  const json& root = document.root();
  if (!root.is_object()) return std::nullopt;
  auto it = root.find(kCloneParent);
  if (it == root.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

void write_clone_parent(shell::Document& document, const std::string& folder) {
  object_root(document)[kCloneParent] = folder;
}

}  // namespace gitclient
