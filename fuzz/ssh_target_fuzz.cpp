// parse_ssh_target on arbitrary addresses. A target that parses has a host,
// user and path without control characters, a host that cannot pass for an
// option, and a remote command that a POSIX shell splits into exactly the
// program and the path. Failures carry one of the documented messages.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "support/utf8.h"
#include "transport/shell_words.h"
#include "transport/ssh_target.h"

using namespace gitclient;
using fuzzing::escaped;

namespace {

bool has_control(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const char32_t c = utf8_next(text, pos);
    if (c <= 31 || (c >= 127 && c <= 159)) return true;
  }
  return false;
}

const std::set<std::string> kMessages = {
    "invalid SSH URL",
    "unsupported SSH URL components",
    "SSH URL has no host",
    "SSH remote must have host:path or ssh:// form",
    "invalid percent escape in SSH URL",
    "SSH URL is not UTF-8",
    "SSH remote needs a username",
    "invalid SSH host, username, or repository path",
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("USER", "fuzzer", 1);
  unsetenv("USERNAME");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto service = static_cast<Service>(data[0] & 3);
  // The address, then optionally a NUL and the configured user name.
  std::string_view rest = fuzzing::as_text(data + 1, size - 1);
  std::string_view configured;
  if (const std::size_t nul = rest.find('\0'); nul != std::string_view::npos) {
    configured = rest.substr(nul + 1);
    rest = rest.substr(0, nul);
  }
  const std::string address(rest);
  const std::string user(configured);

  auto target = parse_ssh_target(address, service, user);
  if (!target.ok()) {
    FUZZ_CHECK(kMessages.count(target.error().text()) == 1,
               escaped(address) + ": " + target.error().text());
    return 0;
  }
  const SshTarget& t = *target;
  const std::string at = escaped(address) + " (user " + escaped(user) + ")";
  FUZZ_CHECK(!t.host.empty() && t.host.front() != '-' && !has_control(t.host), at);
  FUZZ_CHECK(t.host.front() != '[' && t.host.back() != ']', at);
  FUZZ_CHECK(!t.user_name.empty() && !has_control(t.user_name), at);
  FUZZ_CHECK(!t.path.empty() && !has_control(t.path), at);
  if (address.find("://") == std::string::npos) FUZZ_CHECK(t.port == 22, at);

  // The server's shell must see exactly the program and the path.
  const char* program = is_upload_pack(service) ? "git-upload-pack" : "git-receive-pack";
  FUZZ_CHECK(t.command == ssh_remote_command(service, t.path), at);
  const auto words = split_shell_words(t.command);
  FUZZ_CHECK(words && words->size() == 2 && (*words)[0] == program && (*words)[1] == t.path,
             at + " -> " + escaped(t.command));
  FUZZ_CHECK(!needs_shell(t.command), at + " -> " + escaped(t.command));
  return 0;
}
