/*
 * Produces commit signatures by running an external signer chosen from the repository's
 * configuration. sign_commit_payload takes one configuration snapshot and reads gpg.format from
 * it. For "openpgp" it hands the payload to sign_openpgp, which pipes it to gpg and takes the
 * armored signature from stdout. For "ssh" it hands it to sign_ssh, which writes the payload, and
 * a literal key if given, to TempFile copies and reads the signature ssh-keygen leaves beside
 * them. Both signers share a five-minute limit and the caller's cancel flag. Each failure becomes
 * an Error carrying the signer's own output, with gpg's status lines removed.
 */
#include "engine/commit_signing.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "shell/command_runner.h"
#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// Bounds each signer run, so a signer waiting on a passphrase prompt that never gets answered
// cannot hold the commit forever.
constexpr std::chrono::milliseconds kSignTimeLimit{std::chrono::minutes(5)};

// Gives nothing both when the key is unset and when it cannot be read as a string. The libgit2
// error is cleared so a later, unrelated failure is not reported with this message.
std::optional<std::string> config_string(git_config* config, const char* name) {
  git_buf value = GIT_BUF_INIT;
  if (git_config_get_string_buf(&value, config, name) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  std::string out(value.ptr, value.size);
  git_buf_dispose(&value);
  return out;
}

// A snapshot keeps every value read during one signing consistent, even if the configuration files
// change meanwhile.
Result<ConfigPtr> config_snapshot(git_repository* repo) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) {
    git_error_clear();
    return Error("cannot read the repository's configuration");
  }
  return ConfigPtr(raw);
}

// Only a leading "~/" is expanded: with HOME "/home/u", "~/.ssh/id.pub" becomes
// "/home/u/.ssh/id.pub". Without HOME the path is returned unchanged.
std::string expand_home(const std::string& path) {
  if (!path.starts_with("~/")) return path;
  const char* home = std::getenv("HOME");
  return home == nullptr ? path : std::string(home) + path.substr(1);
}

// The signer's own words: its output without gpg's machine-readable lines.
std::string signer_message(const std::string& output) {
  // Drops status lines and blank lines and joins the rest with newlines. For example, "[GNUPG:]
  // KEY_CONSIDERED x\ngpg: signing failed: No secret key\n" gives "gpg: signing failed: No secret
  // key".
  std::istringstream lines(output);
  std::string line, out;
  while (std::getline(lines, line)) {
    if (line.starts_with("[GNUPG:]")) continue;
    if (trim_whitespace(line).empty()) continue;
    if (!out.empty()) out += "\n";
    out += line;
  }
  return out;
}

// A CommandFailure, meaning the command gave no output to inspect, supplies its own message.
// Otherwise stderr is placed before stdout, because gpg reports there.
std::string failure_text(const shell::CommandResult& result) {
  if (const auto* failure = std::get_if<shell::CommandFailure>(&result)) return failure->message;
  const auto& output = std::get<shell::CommandOutput>(result);
  return signer_message(output.stderr_bytes + output.stdout_bytes);
}

// An empty detail leaves the bare sentence, with no trailing colon.
Error signing_failed(const std::string& program, const std::string& detail) {
  return Error(program + " failed to sign the data" + (detail.empty() ? "" : ": " + detail));
}

// A file in the temporary directory, removed with its owner.
class TempFile {
 public:
  // mkstemp creates the file with a unique name and opens it. The descriptor is closed at once
  // because only the path is passed on. If creation fails, path_ stays empty and ok() is false.
  TempFile() {
    const char* dir = std::getenv("TMPDIR");
    std::string pattern =
        std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/git-client-sign-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd >= 0) {
      ::close(fd);
      path_ = std::move(pattern);
    }
  }
  // Also removes path_ + ".sig", the name ssh-keygen -Y sign writes its signature to, so that file
  // does not outlive the signing either.
  ~TempFile() {
    if (path_.empty()) return;
    ::unlink(path_.c_str());
    ::unlink((path_ + ".sig").c_str());
  }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }
  // Truncates on every call. Success means the stream reported no failure after writing all bytes.
  bool write(const std::string& bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
    return static_cast<bool>(out);
  }

 private:
  std::string path_;
};

Result<std::string> sign_openpgp(git_config* config, const std::string& payload,
                                 const std::string& committer, const std::atomic<bool>* cancel) {
  shell::CommandSpec spec;
  // gpg.openpgp.program wins over gpg.program. If neither is set, "gpg" is run from PATH.
  spec.program = config_string(config, "gpg.openpgp.program")
                     .value_or(config_string(config, "gpg.program").value_or("gpg"));
  // Without user.signingKey, gpg is asked for the key matching the committer's "Name <email>".
  const std::string key = config_string(config, "user.signingKey").value_or(committer);
  // The options are detach, sign, armor and local-user. The status lines go to stderr (fd 2),
  // where the SIG_CREATED check below looks for them.
  spec.args = {"--status-fd=2", "-bsau", key};
  spec.stdin_bytes = payload;
  spec.time_limit = kSignTimeLimit;
  spec.cancel = cancel;
  const shell::CommandResult result = shell::run_command(spec);
  const auto* output = std::get_if<shell::CommandOutput>(&result);
  // A zero exit alone is not trusted. gpg must also report SIG_CREATED and actually print a
  // signature.
  if (output == nullptr || !output->success() ||
      output->stderr_bytes.find("[GNUPG:] SIG_CREATED ") == std::string::npos ||
      output->stdout_bytes.empty()) {
    return signing_failed(spec.program, failure_text(result));
  }
  return output->stdout_bytes;
}

Result<std::string> sign_ssh(git_config* config, const std::string& payload,
                             const std::atomic<bool>* cancel) {
  shell::CommandSpec spec;
  spec.program = config_string(config, "gpg.ssh.program").value_or("ssh-keygen");
  std::string key = config_string(config, "user.signingKey").value_or("");
  // ssh signing has no fallback key, so a missing or blank user.signingKey is refused before
  // anything runs.
  if (trim_whitespace(key).empty())
    return Error("signing with ssh needs user.signingKey to name a key");
  TempFile literal_key;
  bool literal = false;
  // The "key::" prefix is stripped and the rest is written literally. A value starting with "ssh-"
  // is already a literal public key. Anything else is taken as a file path.
  if (key.starts_with("key::")) {
    key = key.substr(5);
    literal = true;
  } else if (key.starts_with("ssh-")) {
    literal = true;
  }
  std::string key_file = expand_home(key);
  // ssh-keygen needs the key as a file, so a literal key is written to its own temporary file with
  // a trailing newline.
  if (literal) {
    if (!literal_key.ok() || !literal_key.write(key + "\n"))
      return Error("cannot write the signing key to a temporary file");
    key_file = literal_key.path();
  }
  TempFile buffer;
  if (!buffer.ok() || !buffer.write(payload))
    return Error("cannot write the commit to a temporary file for signing");
  spec.args = {"-Y", "sign", "-n", "git", "-f", key_file};
  // With -U, ssh-keygen treats the key file as a public key whose private half is held by
  // ssh-agent.
  if (literal) spec.args.push_back("-U");
  spec.args.push_back(buffer.path());
  spec.time_limit = kSignTimeLimit;
  spec.cancel = cancel;
  const shell::CommandResult result = shell::run_command(spec);
  const auto* output = std::get_if<shell::CommandOutput>(&result);
  if (output == nullptr || !output->success()) {
    std::string detail = failure_text(result);
    // A usage text means this ssh-keygen does not understand -Y sign. That is reported in place of
    // the raw usage dump.
    if (detail.find("usage:") != std::string::npos)
      detail = "ssh-keygen -Y sign is needed for ssh signing (OpenSSH 8.2p1 or later)";
    return signing_failed(spec.program, detail);
  }
  std::ifstream in(buffer.path() + ".sig", std::ios::binary);
  std::ostringstream signature;
  signature << in.rdbuf();
  if (!in || signature.str().empty()) return signing_failed(spec.program, "it wrote no signature");
  return signature.str();
}

}  // namespace

// An unset key, an unreadable configuration or a non-boolean value all mean no signing is
// requested.
bool signing_requested(git_repository* repo) {
  auto config = config_snapshot(repo);
  if (!config) return false;
  int on = 0;
  if (git_config_get_bool(&on, config->get(), "commit.gpgSign") != 0) {
    git_error_clear();
    return false;
  }
  return on != 0;
}

Result<std::string> sign_commit_payload(git_repository* repo, const std::string& payload,
                                        const std::string& committer,
                                        const std::atomic<bool>* cancel) {
  auto config = config_snapshot(repo);
  if (!config) return std::move(config).error();
  // Any gpg.format other than "openpgp" (the default) or "ssh", such as "x509", is refused with an
  // error.
  const std::string format = config_string(config->get(), "gpg.format").value_or("openpgp");
  if (format == "openpgp") return sign_openpgp(config->get(), payload, committer, cancel);
  if (format == "ssh") return sign_ssh(config->get(), payload, cancel);
  return Error("signing with gpg.format \"" + format + "\" is not supported");
}

}  // namespace gitclient
