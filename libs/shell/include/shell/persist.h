// The document store: one JSON document per application id, kept in
// $XDG_CONFIG_HOME/<app_id>/document.json (default ~/.config).
//
// Loading never fails: a missing file gives an empty document; an empty,
// truncated or non-JSON file, one whose value is not an object, or one larger
// than 1 MiB, is moved aside as "document.json.damaged-<UTC timestamp>" and the store starts empty,
// saying so once on standard error. A file that exists but cannot be read
// (permissions) is left alone, and saving over it is refused. Saving is atomic (temporary file in
// the same directory, fsync, rename, fsync of the directory) and serialised between processes by an
// advisory lock on "document.lock". The directory is created 0700, the files 0600.
// A "document.json" that is a symbolic link is read, moved aside and written
// through to its target; the link itself stays. A document that would be
// larger than 1 MiB is not saved.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/document.h"
#include "shell/environment.h"
#include "shell/expected.h"

namespace shell::persist {

// Receives the store's one-line notices (damaged file moved aside).
using NoticeSink = std::function<void(std::string_view line)>;

class DocumentStore {
 public:
  // A store for `file` (its directory is created on the first save); without
  // a file the store keeps nothing and every save fails with `why_not`.
  DocumentStore(std::optional<std::filesystem::path> file, std::string why_not = {},
                NoticeSink notices = {});
  ~DocumentStore();
  DocumentStore(const DocumentStore&) = delete;
  DocumentStore& operator=(const DocumentStore&) = delete;

  // The document file, or nothing for a store without a location.
  const std::optional<std::filesystem::path>& file() const { return file_; }

  // The stored document, or an empty one (see above).
  Document load();
  // Replaces the stored document atomically.
  Expected<void> save(const Document& document);
  // Load, change and save under one exclusive lock, so that two processes
  // changing different keys both keep their change.
  Expected<void> update(const std::function<void(Document&)>& change);

 private:
  Document load_locked();
  Expected<void> save_locked(const Document& document);
  void notice(const std::string& line);

  std::optional<std::filesystem::path> file_;
  std::string why_not_;
  NoticeSink notices_;
  // Set when the file exists but could not be read or moved aside: saving
  // would replace something this store never saw, so it is refused.
  std::optional<std::string> blocked_;
  bool told_ = false;
};

// The directory that holds per-application configuration: $XDG_CONFIG_HOME
// when it is an absolute path, else $HOME/.config, else the password
// database's home directory + "/.config".
std::optional<std::filesystem::path> config_home(const EnvLookup& env = process_env);

// The store of `app_id` under config_home(). Never null: without a usable
// location (no home, or an app id that is not a single path component) the
// store loads empty documents and refuses to save.
std::unique_ptr<DocumentStore> open(const std::string& app_id);
// The store of `app_id` under `config_dir` (tests, and callers with their own
// location), with an optional notice sink (default: standard error).
std::unique_ptr<DocumentStore> open_in(const std::filesystem::path& config_dir,
                                       const std::string& app_id, NoticeSink notices = {});

}  // namespace shell::persist
