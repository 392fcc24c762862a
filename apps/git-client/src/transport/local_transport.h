// The local subtransport: a repository on this machine (a path or a file://
// URL) is fetched from by running `git upload-pack <path>` as a child
// process, as git does for such remotes. One process carries the exchange,
// as one SSH session does.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "support/result.h"
#include "transport/child_process.h"
#include "transport/server_messages.h"
#include "transport/subtransport.h"

namespace gitclient {

inline constexpr const char* MSG_LOCAL_FETCH_ONLY =
    "the local transport only fetches (git upload-pack)";

// The repository path a local remote URL names, as git reads it: a file://
// URL loses its scheme and host and is percent-decoded; a relative path is
// taken from `base` (the top of the working tree, or the Git directory of a
// bare repository). `shown` receives the path as git names it in its
// messages (before `base` is added).
Result<std::string> local_remote_path(std::string_view url, const std::string& base,
                                      std::string* shown = nullptr);

// Whether `path` is a repository as git-upload-pack finds one: `path/.git`,
// `path`, `path.git/.git` or `path.git` is a Git directory.
bool is_local_repository(const std::string& path);

class LocalSubtransport final : public Subtransport {
 public:
  // `base`: where relative paths start (see local_remote_path).
  LocalSubtransport(std::string base, ChildLimits limits = {},
                    std::shared_ptr<ServerMessages> messages = nullptr);
  ~LocalSubtransport() override;

  bool is_rpc() const override { return false; }
  // Starts git upload-pack for the repository `url` names. A path that is no
  // repository is refused before anything runs, with git's message
  // ("'PATH' does not appear to be a git repository").
  Result<std::shared_ptr<SubtransportStream>> action(std::string_view url,
                                                     Service service) override;
  Status close() override;

 private:
  std::string base_;
  ChildLimits limits_;
  std::shared_ptr<ServerMessages> messages_;
  std::mutex mutex_;
  std::shared_ptr<ChildProcess> process_;
};

class LocalStream final : public SubtransportStream {
 public:
  explicit LocalStream(std::shared_ptr<ChildProcess> process) : process_(std::move(process)) {}
  Result<std::size_t> read(char* buffer, std::size_t size) override {
    return process_->read(buffer, size);
  }
  Result<std::size_t> write(const char* data, std::size_t size) override {
    return process_->write(data, size);
  }

 private:
  std::shared_ptr<ChildProcess> process_;
};

}  // namespace gitclient
