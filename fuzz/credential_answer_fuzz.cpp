// A credential helper's answer, as read by the lookup: the first
// "username=" and "password=" lines before the first empty line, and never a
// value that is already known.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "transport/credentials.h"

using namespace gitclient;
using fuzzing::escaped;

namespace {

struct Expected {
  std::optional<std::string> username;
  std::optional<std::string> password;
};

// The answer's lines up to the first empty one ("\r\n" ends a line too).
Expected expected_values(std::string_view answer) {
  Expected e;
  std::size_t start = 0;
  while (start < answer.size()) {
    std::size_t end = answer.find('\n', start);
    if (end == std::string_view::npos) end = answer.size();
    std::string_view line = answer.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;
    if (line.starts_with("username=") && !e.username) e.username = std::string(line.substr(9));
    if (line.starts_with("password=") && !e.password) e.password = std::string(line.substr(9));
  }
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string answer(fuzzing::as_text(data, size));
  const Expected want = expected_values(answer);

  std::optional<SecretString> username;
  std::optional<SecretString> password;
  read_helper_answer(answer, username, password);
  FUZZ_CHECK(username.has_value() == want.username.has_value() &&
                 (!username || username->str() == *want.username),
             escaped(answer));
  FUZZ_CHECK(password.has_value() == want.password.has_value() &&
                 (!password || password->str() == *want.password),
             escaped(answer));
  if (username) FUZZ_CHECK(username->str().find('\n') == std::string::npos, escaped(answer));

  // Values already known are never replaced.
  std::optional<SecretString> known_user(SecretString("alice"));
  std::optional<SecretString> known_password(SecretString("s3cret"));
  read_helper_answer(answer, known_user, known_password);
  FUZZ_CHECK(known_user->str() == "alice" && known_password->str() == "s3cret", escaped(answer));
  return 0;
}
