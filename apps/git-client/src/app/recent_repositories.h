// The repositories opened lately and the folder clones last went to, kept in
// the persisted document beside the view settings:
// root["recent_repositories"] = ["/abs/path", ...] (newest first, at most 20),
// root["clone_parent"] = "/abs/folder".
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "shell/document.h"

namespace gitclient {

inline constexpr std::size_t RECENT_LIMIT = 20;

// The list as stored; entries that are not texts are skipped.
std::vector<std::string> read_recent(const shell::Document& document);
void write_recent(shell::Document& document, const std::vector<std::string>& paths);

// `path` put first, any other entry naming the same folder (after resolving
// links and "..") dropped, the list cut to RECENT_LIMIT.
std::vector<std::string> with_opened(std::vector<std::string> paths, const std::string& path);
// The list without the entries naming `path`'s folder.
std::vector<std::string> without(std::vector<std::string> paths, const std::string& path);

std::optional<std::string> read_clone_parent(const shell::Document& document);
void write_clone_parent(shell::Document& document, const std::string& folder);

}  // namespace gitclient
