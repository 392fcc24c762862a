/*
 * Reads the options Git's SSH transport uses from the user's OpenSSH configuration and applies
 * them to a parsed target. apply_text walks the text line by line, keeping an `active` flag set by
 * Host lines, and recurses into Include files through the injected includer while counting depth
 * and total files. First-value-wins is kept by writing an option only while it is still unset.
 * read_ssh_config feeds it ~/.ssh/config through glob, read_user_ssh_config adds the home lookup
 * and a User check, and apply_ssh_host_options then expands %-tokens and rewrites the SshTarget.
 */
#include "transport/ssh_config.h"

#include <glob.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "transport/ssh_target.h"

namespace gitclient {

namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

// Glob matching of "*" and "?", without regard to case.
bool wildcard_match(std::string_view pattern, std::string_view text) {
  // Backtracking matcher: star remembers the last '*' and mark the text position it started at,
  // and on a mismatch the star absorbs one more character. For "a*c" against "abbc", 'a' matches,
  // '*' first takes nothing, 'c' fails on each 'b' so mark advances to 2 and then 3, and 'c'
  // finally matches.
  std::size_t p = 0, t = 0, star = std::string_view::npos, mark = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(text[t]))) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Trailing stars match an empty rest, so "git*" matches "git".
  return p == pattern.size();
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

// The words of a line: separated by blanks, double quotes group, as OpenSSH
// splits them. Nothing when a quote is left open.
std::optional<std::vector<std::string>> split_args(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (true) {
    while (i < s.size() && is_space(s[i])) ++i;
    if (i >= s.size()) break;
    std::string word;
    // Only a word that begins with a quote is grouped; a quote inside a word stays literal, and
    // the closing quote ends the word even with no blank after it.
    if (s[i] == '"') {
      const std::size_t close = s.find('"', i + 1);
      if (close == std::string_view::npos) return std::nullopt;
      word = std::string(s.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      while (i < s.size() && !is_space(s[i])) word.push_back(s[i++]);
    }
    out.push_back(std::move(word));
  }
  return out;
}

bool parse_yes_no(std::string_view v, bool& out) {
  const std::string l = lowered(v);
  if (l == "yes" || l == "true") {
    out = true;
    return true;
  }
  if (l == "no" || l == "false") {
    out = false;
    return true;
  }
  return false;
}

// Every file matching the pattern is read whole, in glob's sorted order; a pattern that matches
// nothing, or a file that cannot be opened, contributes nothing rather than failing.
std::vector<std::string> read_globbed(const std::string& pattern) {
  std::vector<std::string> texts;
  glob_t g{};
  if (::glob(pattern.c_str(), 0, nullptr, &g) == 0) {
    for (std::size_t i = 0; i < g.gl_pathc; ++i) {
      std::ifstream f(g.gl_pathv[i], std::ios::binary);
      if (!f) continue;
      std::stringstream ss;
      ss << f.rdbuf();
      texts.push_back(ss.str());
    }
  }
  ::globfree(&g);
  return texts;
}

}  // namespace

// Any negated match rejects the host whatever its position; otherwise one positive match is
// needed, so a Host line with only negated patterns never matches.
bool ssh_host_patterns_match(const std::vector<std::string>& patterns, std::string_view host) {
  bool matched = false;
  for (const std::string& pattern : patterns) {
    if (!pattern.empty() && pattern.front() == '!') {
      if (wildcard_match(std::string_view(pattern).substr(1), host)) return false;
    } else if (wildcard_match(pattern, host)) {
      matched = true;
    }
  }
  return matched;
}

// Only a leading "~" or "~/" expands; "~user" stays as written. An unknown token such as "%x" and
// a lone trailing '%' are copied as they stand. "~/.ssh/id_%r" with remote user git becomes the
// home path followed by "/.ssh/id_git".
std::string expand_ssh_path(std::string_view path, const std::filesystem::path& home,
                            std::string_view local_user, std::string_view host,
                            std::string_view remote_user) {
  std::string out;
  if (path == "~" || path.starts_with("~/")) {
    out = home.string();
    path.remove_prefix(1);
  }
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%' || i + 1 == path.size()) {
      out.push_back(path[i]);
      continue;
    }
    switch (path[++i]) {
      case 'd':
        out += home.string();
        break;
      case 'u':
        out += local_user;
        break;
      case 'h':
        out += host;
        break;
      case 'r':
        out += remote_user;
        break;
      case '%':
        out.push_back('%');
        break;
      default:
        out.push_back('%');
        out.push_back(path[i]);
    }
  }
  return out;
}

namespace {

Status apply_text(std::string_view text, std::string_view host, const std::filesystem::path& home,
                  const SshConfigIncluder& include, SshHostOptions& options, int depth,
                  int& files) {
  // depth rises by one for each Include level, so the check stops runaway recursion, including a
  // file that includes itself.
  if (depth > SSH_CONFIG_INCLUDE_DEPTH) return Error("SSH configuration includes nest too deeply");
  bool active = true;  // options before the first Host line apply to every host
  std::size_t line_number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // The last line may lack a newline; end is npos then and the whole remainder is consumed,
    // which ends the loop.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_number;

    std::size_t i = 0;
    while (i < line.size() && is_space(line[i])) ++i;
    line.remove_prefix(i);
    if (line.empty() || line.front() == '#') continue;
    std::size_t k = 0;
    while (k < line.size() && !is_space(line[k]) && line[k] != '=') ++k;
    const std::string keyword = lowered(line.substr(0, k));
    std::string_view rest = line.substr(k);
    while (!rest.empty() && is_space(rest.front())) rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
    auto args = split_args(rest);
    const auto bad = [&](const char* what) {
      return Error(std::string("bad ") + what + " in SSH configuration at line " +
                   std::to_string(line_number));
    };
    // An open quote on any line fails the whole lookup, even on a line for an option that is
    // otherwise ignored.
    if (!args) return bad("quoting");
    // A comment may end the arguments.
    for (std::size_t a = 0; a < args->size(); ++a) {
      if (!(*args)[a].empty() && (*args)[a].front() == '#') {
        args->resize(a);
        break;
      }
    }

    if (keyword == "host") {
      // Each Host line replaces the active state rather than combining with earlier ones.
      active = ssh_host_patterns_match(*args, host);
      continue;
    }
    if (keyword == "match") {
      // A Match block stays inactive until the next Host line.
      active = false;
      continue;
    }
    if (!active) continue;
    // Include is processed in place within an active section, so options earlier in the file win
    // over those of the included file, and later ones lose to it.
    if (keyword == "include") {
      for (const std::string& pattern : *args) {
        std::string absolute = pattern;
        if (pattern.starts_with("~/")) {
          absolute = (home / pattern.substr(2)).string();
        } else if (pattern.empty() || pattern.front() != '/') {
          absolute = (home / ".ssh" / pattern).string();
        }
        for (const std::string& included : include(absolute)) {
          // files is shared by reference across all recursion levels, so the limit counts included
          // files in total, not per level.
          if (++files > SSH_CONFIG_INCLUDE_FILES)
            return Error("SSH configuration includes too many files");
          GC_TRY(apply_text(included, host, home, include, options, depth + 1, files));
        }
      }
      continue;
    }
    if (args->empty()) continue;
    const std::string& value = args->front();
    if (keyword == "hostname") {
      // Setting only an unset option makes the first value seen win, across included files as
      // well.
      if (!options.host_name) options.host_name = value;
    } else if (keyword == "user") {
      if (!options.user) options.user = value;
    } else if (keyword == "port") {
      // A Port already set skips even the validation of later Port lines. The size check keeps
      // stoul from overflowing, and the range check then rejects values like "99999" that have
      // five digits but exceed 65535.
      if (options.port) continue;
      unsigned long n = 0;
      if (value.empty() || value.size() > 5 ||
          !std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return bad("Port");
      n = std::stoul(value);
      if (n == 0 || n > 65535) return bad("Port");
      options.port = static_cast<uint16_t>(n);
    } else if (keyword == "identityfile") {
      // IdentityFile accumulates in order instead of keeping the first.
      options.identity_files.push_back(value);
    } else if (keyword == "identitiesonly") {
      bool yes = false;
      if (!parse_yes_no(value, yes)) return bad("IdentitiesOnly");
      // The value is validated on every active line even when the option is already set, so a
      // later malformed IdentitiesOnly still fails.
      if (!options.identities_only) options.identities_only = yes;
    } else if (keyword == "userknownhostsfile") {
      // Unlike the other options this keeps every argument of the first line, since it may name
      // several files.
      if (options.user_known_hosts_files.empty()) options.user_known_hosts_files = *args;
    }
  }
  return {};
}

}  // namespace

Status apply_ssh_config_text(std::string_view text, std::string_view host,
                             const std::filesystem::path& home, const SshConfigIncluder& include,
                             SshHostOptions& options) {
  // The file counter starts at zero for each call, so the limit applies per top-level text.
  int files = 0;
  return apply_text(text, host, home, include, options, 0, files);
}

Result<SshHostOptions> read_ssh_config(const std::filesystem::path& home, std::string_view host) {
  SshHostOptions options;
  // ~/.ssh/config also goes through glob, so a missing file yields no text and default options
  // rather than an error.
  const auto texts = read_globbed((home / ".ssh" / "config").string());
  for (const std::string& text : texts) {
    // The host is lowered before matching.
    GC_TRY(apply_ssh_config_text(text, lowered(host), home, read_globbed, options));
  }
  return options;
}

namespace {

// The home directory (HOME, else the password database) and the login name.
std::pair<std::filesystem::path, std::string> home_and_user() {
  std::filesystem::path home;
  std::string local_user;
  // The password entry is read first and a nonempty HOME overrides its directory; the login name
  // comes only from the password entry.
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr) {
    if (pw->pw_dir != nullptr) home = pw->pw_dir;
    if (pw->pw_name != nullptr) local_user = pw->pw_name;
  }
  if (const char* h = std::getenv("HOME"); h != nullptr && *h != '\0') home = h;
  return {home, local_user};
}

}  // namespace

Result<SshHostOptions> read_user_ssh_config(std::string_view host) {
  const auto [home, local_user] = home_and_user();
  // Without any home directory nothing can be read, and empty options are returned rather than an
  // error.
  if (home.empty()) return SshHostOptions{};
  auto options = read_ssh_config(home, host);
  if (!options.ok()) return std::move(options).error();
  // A configured User that is empty or starts with '-' is refused.
  if (options->user && (options->user->empty() || options->user->front() == '-')) {
    return Error("invalid User in SSH configuration");
  }
  return options;
}

Status apply_ssh_host_options(SshTarget& target, const SshHostOptions& options) {
  const auto [home, local_user] = home_and_user();
  // alias keeps the host as written, so %h in HostName expands to it before the host is replaced.
  const std::string alias = target.host;
  if (options.host_name) {
    std::string name = lowered(expand_ssh_path(*options.host_name, home, local_user, alias, ""));
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
    // A HostName that expands to empty, starts with '-' or contains a control character fails.
    if (name.empty() || name.front() == '-' || control)
      return Error("invalid HostName in SSH configuration");
    // Brackets around a name longer than two characters are removed, so "[::1]" becomes "::1".
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
      name = name.substr(1, name.size() - 2);
    target.host = std::move(name);
  }
  if (options.port && !target.port_given) target.port = *options.port;
  for (const std::string& file : options.identity_files) {
    // Identity and known-hosts files expand %h against the host that was just settled and %r
    // against the target's user.
    target.identity_files.emplace_back(
        expand_ssh_path(file, home, local_user, target.host, target.user_name));
  }
  // An unset IdentitiesOnly means no.
  target.identities_only = options.identities_only.value_or(false);
  for (const std::string& file : options.user_known_hosts_files) {
    // The value "none", in any case, names no file and is skipped.
    if (lowered(file) == "none") continue;
    target.known_hosts_files.emplace_back(
        expand_ssh_path(file, home, local_user, target.host, target.user_name));
  }
  return {};
}

}  // namespace gitclient
