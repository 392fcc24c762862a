// What a server says besides the Git protocol: the lines its programs and
// hooks print through the sideband (shown as "remote: …", as git does) and
// the standard error of an SSH command. Collected while an operation runs,
// shown after the failure's own message. Bounded in lines and bytes.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gitclient {

inline constexpr std::size_t SERVER_MESSAGE_LINES = 40;        // the last ones are kept
inline constexpr std::size_t SERVER_MESSAGE_LINE_BYTES = 512;  // longer lines are cut

class ServerMessages {
 public:
  // Bytes of the sideband's progress band. Progress updates (text ended by
  // CR, and git's counting lines) are left out; every other line is kept
  // with the prefix "remote: ".
  void add_sideband(std::string_view bytes);
  // Bytes of an SSH command's standard error, kept line by line as they are.
  void add_stderr(std::string_view bytes);

  // The lines kept so far, oldest first, a trailing unterminated line included.
  std::vector<std::string> lines() const;

  // The URL an HTTP server redirected the operation to (without user
  // information); the last one noted wins.
  void note_redirect(std::string url);
  std::optional<std::string> redirect() const;

 private:
  struct Source {
    std::string partial;
  };
  void add(Source& source, std::string_view bytes, bool sideband);
  void keep(std::string line, bool sideband);

  mutable std::mutex mutex_;
  Source sideband_;
  Source stderr_;
  std::vector<std::string> lines_;
  std::optional<std::string> redirect_;
};

// `text`, then each server line on a line of its own.
std::string with_server_lines(std::string text, const std::vector<std::string>& lines);

}  // namespace gitclient
