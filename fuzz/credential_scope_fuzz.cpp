// A remote URL becomes a credential scope and then the request text a helper
// reads. Whatever the URL holds, the request must be exactly the protocol,
// host, path and user name lines and the closing empty line: no value may
// carry a line break (or NUL) that a helper would read as another key.
#include <git2.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "transport/credentials.h"

using namespace gitclient;
using fuzzing::escaped;

namespace {

git_config* g_config = nullptr;
char g_config_path[] = "/tmp/gc-fuzz-credential-config-XXXXXX";

void remove_config() {
  unlink(g_config_path);
}

bool clean_value(std::string_view v) {
  return v.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  git_libgit2_init();
  const int fd = mkstemp(g_config_path);
  if (fd < 0) std::abort();
  close(fd);
  std::atexit(remove_config);
  // Ask for the path so that it is part of the request too.
  std::ofstream(g_config_path) << "[credential]\n\tuseHttpPath = true\n";
  if (git_config_open_ondisk(&g_config, g_config_path) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string url(fuzzing::as_text(data, size));
  auto scope = build_credential_scope(url, g_config);
  if (!scope.ok() || !scope->has_value()) return 0;
  const CredentialScope& s = **scope;
  FUZZ_CHECK(s.url == url, "");
  FUZZ_CHECK(s.protocol == "http" || s.protocol == "https", escaped(url));
  FUZZ_CHECK(!s.host.empty() && s.path.has_value(), escaped(url));

  auto request = helper_request_text(s, s.username);
  if (!request.ok()) {
    // Only a user name with a line break or NUL is refused.
    FUZZ_CHECK(s.username && !clean_value(*s.username), escaped(url));
    return 0;
  }
  std::vector<std::string_view> lines;
  std::string_view text = request->str();
  FUZZ_CHECK(text.ends_with("\n\n"), escaped(url));
  text.remove_suffix(1);
  while (!text.empty()) {
    const std::size_t nl = text.find('\n');
    lines.push_back(text.substr(0, nl));
    text.remove_prefix(nl + 1);
  }
  const std::vector<std::string> want_keys =
      s.username ? std::vector<std::string>{"protocol=", "host=", "path=", "username="}
                 : std::vector<std::string>{"protocol=", "host=", "path="};
  FUZZ_CHECK(lines.size() == want_keys.size(), escaped(url) + " gives " + escaped(request->str()));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    FUZZ_CHECK(lines[i].starts_with(want_keys[i]), escaped(request->str()));
    FUZZ_CHECK(clean_value(lines[i]), escaped(url) + " puts a CR or NUL into " + escaped(lines[i]));
  }
  return 0;
}
