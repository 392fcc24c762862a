// verify_host_key on an arbitrary known_hosts file (written to a temporary
// directory once per input). Failures carry the documented messages, and the
// decision follows the file: adding the server's line for its host makes an
// unknown server trusted, adding a revocation of its key refuses a trusted
// one, and a comment line in front moves a reported line number by one.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "support/utf8.h"
#include "transport/known_hosts.h"

using namespace gitclient;
using fuzzing::escaped;
namespace fs = std::filesystem;

namespace {

// The server's ed25519 host key (public part only).
constexpr const char* kServerKey =
    "AAAAC3NzaC1lZDI1NTE5AAAAIATkvge4cs72FWQBWsqQoRTjcXtPj1Q8CDmxEor1pE8/";
// The line number follows this prefix. known_message and the shift check both parse the text after
// it.
constexpr const char* kChanged = "The server key changed at line ";
constexpr const char* kUnknown =
    "unknown SSH host key; verify and add it to ~/.ssh/known_hosts first";
constexpr const char* kCannotRead =
    "cannot read ~/.ssh/known_hosts; trust the server explicitly first";

// Made once at initialization. Every input rewrites the same known_hosts file inside it.
fs::path g_dir;
// Released from its owning wrapper at initialization and freed by cleanup at exit.
ssh_key g_server = nullptr;

void cleanup() {
  std::error_code ec;
  // The error_code overload reports a failed removal instead of throwing during exit.
  if (!g_dir.empty()) fs::remove_all(g_dir, ec);
  ssh_key_free(g_server);
}

struct Host {
  const char* host;
  uint16_t port;
};
// The first input byte picks one host by remainder: byte 5 gives 5 % 4 = 1, so example.com on port
// 2222.
constexpr Host kHosts[] = {
    {"example.com", 22}, {"example.com", 2222}, {"127.0.0.1", 22}, {"::1", 2200}};

std::string verify(const KnownHostsContext& context, std::string_view content) {
  {
    std::ofstream out(context.known_hosts_path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
  }
  const Status status = verify_host_key(context, g_server);
  return status.ok() ? std::string() : status.error().text();
}

bool known_message(const std::string& m) {
  static const std::set<std::string> kFixed = {kUnknown, kCannotRead,
                                               "malformed revoked SSH host key",
                                               "SSH host key is explicitly revoked"};
  if (kFixed.count(m) == 1) return true;
  if (m.starts_with("invalid SSH public key")) return true;
  if (!m.starts_with(kChanged)) return false;
  const std::string_view n = std::string_view(m).substr(std::string_view(kChanged).size());
  return !n.empty() && n.front() != '0' && n.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

// Runs once before any input. It aborts if the directory or key cannot be made, since no check
// could run without them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char pattern[] = "/tmp/gc-fuzz-known-hosts-XXXXXX";
  // mkdtemp overwrites the XXXXXX in pattern, which then holds the new directory's path.
  if (mkdtemp(pattern) == nullptr) std::abort();
  g_dir = pattern;
  auto key = decode_ssh_public_key(kServerKey);
  if (!key.ok()) std::abort();
  g_server = key->release();
  std::atexit(cleanup);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const Host host = kHosts[data[0] % std::size(kHosts)];
  const std::string content(fuzzing::as_text(data + 1, size - 1));
  KnownHostsContext context;
  context.known_hosts_path = g_dir / "known_hosts";
  context.host = host.host;
  context.port = host.port;
  const std::string host_text = known_hosts_host_text(host.host, host.port);

  const std::string result = verify(context, content);
  const std::string at = host_text + " with " + escaped(content) + ": ";
  FUZZ_CHECK(result.empty() || known_message(result), at + result);
  // Content that is not valid UTF-8 must be refused as unreadable.
  if (!is_valid_utf8(content)) FUZZ_CHECK(result == kCannotRead, at + result);

  // An unknown server must become trusted once a line listing this host with the server's key is
  // appended.
  if (result == kUnknown) {
    const std::string trusted =
        verify(context, content + "\n" + host_text + " ssh-ed25519 " + kServerKey + "\n");
    FUZZ_CHECK(trusted.empty(), at + "listing the server still gives " + trusted);
  } else if (result.empty()) {
    const std::string revoked =
        verify(context, content + "\n@revoked * ssh-ed25519 " + kServerKey + "\n");
    FUZZ_CHECK(revoked == "SSH host key is explicitly revoked", at + revoked);
  }

  std::string shifted = result;
  if (result.starts_with(kChanged)) {
    const unsigned long n = std::stoul(result.substr(std::string_view(kChanged).size()));
    shifted = kChanged + std::to_string(n + 1);
  }
  const std::string commented = verify(context, "# a comment\n" + content);
  FUZZ_CHECK(commented == shifted, at + "after a comment line: " + commented);
  return 0;
}
