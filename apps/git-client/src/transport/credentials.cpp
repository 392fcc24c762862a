/*
 * Finds credentials for a Git remote through configured credential helpers. scope_for gathers,
 * from configuration keys running from general to URL-specific, the helpers, user name and
 * useHttpPath setting that apply to a URL; helper_command turns each helper definition into shell
 * text and a direct command line; lookup_credentials and tell_helpers send the helpers key=value
 * lines on standard input and read their answers. credentials_callback ties this into libgit2's
 * authentication callback, offering each kind of credential once per CredentialCallbackState.
 * Secret text is kept in SecretString or wiped with secure_wipe once used, including helper input
 * and output.
 */
#include "transport/credentials.h"

#include <algorithm>

#include "shell/command_runner.h"
#include "support/git_handles.h"
#include "support/utf8.h"
#include "transport/http_url.h"
#include "transport/shell_words.h"

namespace gitclient {

namespace {

using Clock = std::chrono::steady_clock;

bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

Clock::time_point read_clock(const MonotonicClock& now) {
  return now ? now() : Clock::now();
}

// Time left until `deadline`, rounded up to whole milliseconds; zero when passed.
std::chrono::milliseconds time_left(Clock::time_point deadline, Clock::time_point now) {
  // Rounding up keeps 0.4 ms left from reading as zero, which callers treat as timed out.
  if (now >= deadline) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
}

// The user name of a URL, percent-decoded when that gives text.
std::string url_username(const HttpUrl& url) {
  auto decoded = percent_decode(url.user);
  // When decoding fails or gives text that is not valid UTF-8, the raw, still-encoded user is kept
  // instead.
  std::string name = decoded && is_valid_utf8(*decoded) ? *decoded : url.user;
  if (decoded) secure_wipe(*decoded);
  return name;
}

Status collect_helpers(git_config* config, const std::string& key,
                       std::vector<std::string>& helpers) {
  struct Collected {
    std::vector<std::string> values;
  } collected;
  const std::string name = key + ".helper";
  // Every value of the multivar is collected first, so none is judged before all are read.
  const int rc = git_config_get_multivar_foreach(
      config, name.c_str(), nullptr,
      [](const git_config_entry* entry, void* payload) -> int {
        static_cast<Collected*>(payload)->values.emplace_back(entry->value != nullptr ? entry->value
                                                                                      : "");
        return 0;
      },
      &collected);
  // No helper under this key is not an error.
  if (rc == GIT_ENOTFOUND) return {};
  if (rc < 0) {
    const ::git_error* e = git_error_last();
    return Error(
        e != nullptr && e->message != nullptr ? e->message : "configuration could not be read", rc,
        e != nullptr ? e->klass : GIT_ERROR_CONFIG);
  }
  for (auto& value : collected.values) {
    // One value that is not valid UTF-8 fails the whole scope rather than being skipped.
    if (!is_valid_utf8(value)) return Error("Git credential helper is not valid text");
    // helpers is shared across all keys, so an empty value resets everything collected so far:
    // helper=a, then an empty helper under a more specific key, then helper=b leaves only b.
    if (value.empty()) {
      helpers.clear();
    } else {
      helpers.push_back(std::move(value));
    }
  }
  return {};
}

std::optional<std::string> config_text(git_config* config, const std::string& name) {
  GitBuf buf;
  if (git_config_get_string_buf(buf.get(), config, name.c_str()) != 0) return std::nullopt;
  std::string value(buf.buf.ptr, buf.buf.size);
  // Values read here are user names: wiped like the other secrets.
  if (buf.buf.ptr != nullptr) secure_wipe(buf.buf.ptr, buf.buf.size);
  if (!is_valid_utf8(value)) {
    secure_wipe(value);
    return std::nullopt;
  }
  return value;
}

Result<std::optional<CredentialScope>> scope_for(std::string_view url_text, git_config* config,
                                                 bool http_only) {
  const auto url = parse_url(url_text);
  // An unparsable URL, or with http_only one that is not http or https, gives an empty scope, not
  // an error.
  if (!url) return std::optional<CredentialScope>();
  if (http_only && url->scheme != "http" && url->scheme != "https")
    return std::optional<CredentialScope>();
  const std::vector<std::string> keys = credential_config_keys(url_text);

  CredentialScope scope;
  scope.url = std::string(url_text);
  // Helpers are appended key by key, so general ones come first unless a more specific key resets
  // the list.
  for (const auto& key : keys) GC_TRY(collect_helpers(config, key, scope.helpers));

  // A user in the URL wins; otherwise the most specific key holding a usable user name is taken.
  if (!url->user.empty()) {
    scope.username = url_username(*url);
  } else {
    // Reverse order tries the exact URL key, then the origin, then plain credential; a value that
    // is not text is passed over.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
      if (auto name = config_text(config, *it + ".username")) {
        scope.username = std::move(name);
        break;
      }
    }
  }

  bool use_http_path = false;
  // As with the user name, the most specific key holding a boolean decides; with none, the path is
  // not sent.
  for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
    int value = 0;
    if (git_config_get_bool(&value, config, (*it + ".useHttpPath").c_str()) == 0) {
      use_http_path = value != 0;
      break;
    }
  }

  scope.protocol = url->scheme;
  scope.host = host_and_port(*url);
  // The path goes without its leading slashes: /org/repo.git gives org/repo.git.
  if (use_http_path) {
    std::string_view path = url->path;
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    scope.path = std::string(path);
  }
  return std::optional<CredentialScope>(std::move(scope));
}

// Runs one command through the bounded runner with every buffer wiped.
shell::CommandResult run_helper(const std::string& program, std::vector<std::string> args,
                                const SecretString& request, std::chrono::milliseconds limit) {
  shell::CommandSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.stdin_bytes = request.str();
  spec.output_limit = CREDENTIAL_HELPER_OUTPUT_LIMIT;
  spec.time_limit = limit;
  spec.wipe_buffers = true;
  shell::CommandResult result = shell::run_command(spec);
  secure_wipe(spec.stdin_bytes);
  return result;
}

void wipe_output(shell::CommandOutput& output) {
  secure_wipe(output.stdout_bytes);
  secure_wipe(output.stderr_bytes);
}

// Runs one helper definition with `action` ("get", "store", "erase") and
// `request` as its input, through "sh" or, without a shell, directly when
// its text needs no expansion.
Result<shell::CommandResult> run_helper_definition(const std::string& definition,
                                                   const SecretString& request,
                                                   const std::string& action,
                                                   Clock::time_point deadline,
                                                   const MonotonicClock& now) {
  auto left = time_left(deadline, read_clock(now));
  if (left.count() == 0) return Error("Git credential helper timed out");
  auto command = helper_command(definition);
  if (!command.ok()) return std::move(command).error();

  // The action is appended as the last shell word, as in git credential-store get.
  shell::CommandResult result =
      run_helper("sh", {"-c", command->shell_text + " " + action}, request, left);
  if (auto* failure = std::get_if<shell::CommandFailure>(&result)) {
    // Only a missing shell allows the direct fallback, and never for definitions starting with
    // '!'.
    if (failure->kind != shell::CommandFailure::Kind::NotFound || command->shell_only) {
      return Error("Git credential helper failed or timed out");
    }
    // No shell on this system: run the helper directly when its text
    // needs no expansion.
    if (needs_shell(command->shell_text)) {
      return Error("configured Git credential helper requires an installed shell for expansion");
    }
    // The shell attempt used part of the time, so what is left is computed again for the direct
    // run.
    left = time_left(deadline, read_clock(now));
    if (left.count() == 0) return Error("Git credential helper timed out");
    std::vector<std::string> args = command->args;
    args.push_back(action);
    result = run_helper(command->program, std::move(args), request, left);
    if (std::holds_alternative<shell::CommandFailure>(result)) {
      return Error("Git credential helper failed or timed out");
    }
  }
  return result;
}

}  // namespace

std::vector<std::string> credential_config_keys(std::string_view url_text) {
  const auto url = parse_url(url_text);
  if (!url) return {};
  // The origin key is always second; the exact URL adds a third key only when it spells something
  // other than that key.
  std::vector<std::string> keys{"credential", "credential." + url_origin(*url)};
  std::string exact = "credential." + std::string(url_text);
  if (exact != keys[1]) keys.push_back(std::move(exact));
  return keys;
}

Result<std::optional<CredentialScope>> build_credential_scope(std::string_view url,
                                                              git_config* config) {
  return scope_for(url, config, true);
}

Result<std::vector<CredentialScope>> build_credential_scopes(git_remote* remote,
                                                             git_config* config) {
  std::vector<CredentialScope> scopes;
  // The fetch URL, then the push URL, each give a scope; a missing one is skipped and an error
  // from either ends the call.
  for (const char* url : {git_remote_url(remote), git_remote_pushurl(remote)}) {
    if (url == nullptr) continue;
    auto scope = build_credential_scope(url, config);
    if (!scope.ok()) return std::move(scope).error();
    if (scope->has_value()) scopes.push_back(std::move(**scope));
  }
  return scopes;
}

Result<SecretString> helper_request_text(const CredentialScope& scope,
                                         const std::optional<std::string>& username) {
  // Each key is one line of the request, so a user name with CR, LF or NUL is refused.
  if (username && username->find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return Error("invalid credential username");
  }
  SecretString text;
  std::string& t = text.mut();
  t += "protocol=" + scope.protocol + "\n";
  t += "host=" + scope.host + "\n";
  if (scope.path) t += "path=" + *scope.path + "\n";
  if (username) {
    t += "username=";
    t += *username;
    t += "\n";
  }
  // The blank line ends the request; tell_helpers relies on it being the final character.
  t += "\n";
  return text;
}

void read_helper_answer(std::string_view answer, std::optional<SecretString>& username,
                        std::optional<SecretString>& password) {
  while (!answer.empty()) {
    const std::size_t eol = answer.find('\n');
    std::string_view line = answer.substr(0, eol);
    // A last line without a newline is still read.
    answer = eol == std::string_view::npos ? std::string_view() : answer.substr(eol + 1);
    // CRLF line ends are accepted.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // A blank line ends the answer; whatever follows is ignored.
    if (line.empty()) break;
    if (line.rfind("username=", 0) == 0) {
      // The first value wins, across helpers too: a user name known from the scope or an earlier
      // helper is never replaced.
      if (!username) username.emplace(std::string(line.substr(9)));
    } else if (line.rfind("password=", 0) == 0) {
      if (!password) password.emplace(std::string(line.substr(9)));
    }
  }
}

Result<HelperCommand> helper_command(std::string_view definition) {
  HelperCommand cmd;
  // A leading '!' makes the rest raw shell text, with no words split and no direct run possible.
  if (!definition.empty() && definition.front() == '!') {
    cmd.shell_only = true;
    cmd.shell_text = std::string(definition.substr(1));
    return cmd;
  }
  const std::string_view trimmed = trim_whitespace(definition);
  std::vector<std::string> words;

  std::string_view after_quote = trimmed;
  char quote = '\0';
  // One opening quote is set aside only to test whether a Windows absolute path follows it.
  if (!after_quote.empty() && (after_quote.front() == '\'' || after_quote.front() == '"')) {
    quote = after_quote.front();
    after_quote.remove_prefix(1);
  }
  // The executable is taken verbatim, up to its closing quote or the first white space; only the
  // rest goes through split_shell_words.
  if (starts_with_windows_absolute_path(after_quote)) {
    std::string_view executable;
    std::string_view rest;
    if (quote != '\0') {
      const std::size_t end = after_quote.find(quote);
      if (end == std::string_view::npos) return Error("unterminated Git helper executable quote");
      executable = after_quote.substr(0, end);
      rest = after_quote.substr(end + 1);
      // A quote closed in mid-word, as in "C:/x"y, is rejected.
      if (!rest.empty() && !is_ascii_space(rest.front())) {
        return Error("Git helper executable quote must end at an argument boundary");
      }
    } else {
      std::size_t end = 0;
      while (end < after_quote.size() && !is_ascii_space(after_quote[end])) ++end;
      executable = after_quote.substr(0, end);
      rest = after_quote.substr(end);
    }
    // The white-space character that ends the executable separates it from
    // the arguments in both forms; the shell text puts a blank there, since
    // sh itself splits only at blanks (a CR would join the next word).
    const bool separated = !rest.empty();
    if (separated) rest.remove_prefix(1);
    auto rest_words = split_shell_words(rest);
    if (!rest_words) return Error("invalid quoting in Git credential helper");
    words.emplace_back(executable);
    words.insert(words.end(), rest_words->begin(), rest_words->end());
    // Writing each ' as '\'' inside single quotes makes sh read the executable as one word
    // whatever it holds.
    std::string quoted = "'";
    for (const char c : executable) {
      if (c == '\'')
        quoted += "'\\''";
      else
        quoted += c;
    }
    quoted += "'";
    // The rest is appended unchanged, so sh interprets it.
    cmd.shell_text = quoted + (separated ? " " : "") + std::string(rest);
  } else {
    auto split = split_shell_words(trimmed);
    if (!split) return Error("invalid quoting in Git credential helper");
    words = std::move(*split);
    cmd.shell_text = std::string(trimmed);
  }
  if (words.empty()) return Error("empty Git credential helper");

  const std::string& first = words.front();
  // A first word that is an absolute path is run itself; anything else names a git credential
  // subcommand.
  if (starts_with_windows_absolute_path(first) || (!first.empty() && first.front() == '/')) {
    cmd.program = first;
    cmd.args.assign(words.begin() + 1, words.end());
  } else {
    cmd.program = "git";
    // Definition store --file x gives shell text git credential-store --file x; substr(4) below
    // drops "git " so the direct arguments become credential-store, --file, x.
    cmd.shell_text = "git credential-" + std::string(trimmed);
    // The direct run takes the words of the shell text itself: behind the
    // prefix a leading "#" no longer starts a comment, so the quoting of
    // the rest of the line counts as well.
    auto direct = split_shell_words(std::string_view(cmd.shell_text).substr(4));
    if (!direct) return Error("invalid quoting in Git credential helper");
    cmd.args = std::move(*direct);
  }
  return cmd;
}

Result<Credentials> lookup_credentials(const CredentialScope& scope, Clock::time_point deadline,
                                       const MonotonicClock& now) {
  std::optional<SecretString> username;
  std::optional<SecretString> password;
  // A user name from the URL or configuration is known from the start and goes to every helper.
  if (scope.username) username.emplace(*scope.username);

  for (const std::string& definition : scope.helpers) {
    // Each request carries the user name known so far, so a later helper is asked about the user
    // an earlier one gave.
    std::optional<std::string> known_user;
    if (username) known_user = username->str();
    auto request = helper_request_text(scope, known_user);
    if (known_user) secure_wipe(*known_user);
    if (!request.ok()) return std::move(request).error();

    auto ran = run_helper_definition(definition, *request, "get", deadline, now);
    if (!ran.ok()) return std::move(ran).error();
    // run_helper_definition turns every CommandFailure into an error, so a successful result
    // always holds output.
    auto& output = std::get<shell::CommandOutput>(ran.value());
    // A helper that exits unsuccessfully is passed over; a timeout or a failure to run it ends the
    // lookup instead.
    if (!output.success()) {
      wipe_output(output);
      continue;
    }
    if (!is_valid_utf8(output.stdout_bytes)) {
      wipe_output(output);
      return Error("Git credential helper returned invalid text");
    }
    read_helper_answer(output.stdout_bytes, username, password);
    wipe_output(output);
    // Helpers after the first that completes both values are not run.
    if (username && password) break;
  }
  // A user name alone, as from the URL, is not enough.
  if (!username || !password) return Error(MSG_NO_CREDENTIALS);
  Credentials credentials;
  credentials.username = std::move(*username);
  credentials.password = std::move(*password);
  return credentials;
}

Status tell_helpers(const CredentialScope& scope, const Credentials& credentials,
                    HelperVerdict verdict, Clock::time_point deadline, const MonotonicClock& now) {
  // A line break in either value would add lines to the request, so neither is sent.
  for (const std::string_view value : {credentials.username.str(), credentials.password.str()}) {
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
      return Error("credential holds a line break or NUL: not sent to the helpers");
  }
  std::optional<std::string> user(credentials.username.str());
  auto request = helper_request_text(scope, user);
  secure_wipe(*user);
  if (!request.ok()) return std::move(request).error();
  // helper_request_text ends with the empty line; the password goes before it.
  std::string& text = request->mut();
  // Drops the final blank line so the password line goes before it; the text ends with a blank
  // line again afterwards.
  text.pop_back();
  text += "password=";
  text += credentials.password.str();
  text += "\n\n";
  // Any verdict other than Approve erases.
  const std::string action = verdict == HelperVerdict::Approve ? "store" : "erase";
  for (const std::string& definition : scope.helpers) {
    // As git does, a helper that fails is passed over: the others still hear.
    auto ran = run_helper_definition(definition, *request, action, deadline, now);
    // Errors and unsuccessful exits are ignored: tell_helpers succeeds even when every helper
    // failed.
    if (ran.ok()) {
      if (auto* output = std::get_if<shell::CommandOutput>(&ran.value())) wipe_output(*output);
    }
  }
  return {};
}

int credentials_callback(git_credential** out, const char* url, const char* username_from_url,
                         unsigned int allowed_types, void* payload) {
  // Any exception is turned into -1 so that none crosses into libgit2's C code.
  try {
    auto* state = static_cast<CredentialCallbackState*>(payload);
    if (out == nullptr || state == nullptr) return -1;
    *out = nullptr;
    const std::string url_text = url != nullptr ? url : "";
    const bool has_url_user = username_from_url != nullptr && username_from_url[0] != '\0';

    // Each offered_ flag allows one offer per state; when libgit2 calls again after a rejected
    // credential, the next allowed kind is tried, and when none is left the call ends with
    // GIT_EAUTH.
    if ((allowed_types & GIT_CREDENTIAL_USERPASS_PLAINTEXT) != 0 && !state->offered_userpass) {
      state->offered_userpass = true;
      if (state->config != nullptr) {
        // http_only is false here, so helpers are asked for URLs of any scheme.
        auto scope = scope_for(url_text, state->config, false);
        // A failed scope or lookup falls through quietly to the other kinds.
        if (scope.ok() && scope->has_value()) {
          // The user libgit2 reports for the URL replaces the one scope_for chose.
          if (has_url_user) (*scope)->username = username_from_url;
          // The deadline bounds the whole lookup, across all helpers.
          auto credentials = lookup_credentials(**scope, Clock::now() + CREDENTIAL_LOOKUP_LIMIT);
          if (credentials.ok()) {
            return git_credential_userpass_plaintext_new(out, credentials->username.str().c_str(),
                                                         credentials->password.str().c_str());
          }
        }
      }
    }
    if ((allowed_types & GIT_CREDENTIAL_SSH_KEY) != 0 && has_url_user && !state->offered_agent) {
      state->offered_agent = true;
      return git_credential_ssh_key_from_agent(out, username_from_url);
    }
    if ((allowed_types & GIT_CREDENTIAL_USERNAME) != 0 && !state->offered_username) {
      std::optional<std::string> name;
      if (has_url_user) {
        name = username_from_url;
      } else if (state->config != nullptr) {
        // Without a user in the URL only the plain credential.username key is read, not the
        // URL-specific ones.
        name = config_text(state->config, "credential.username");
      }
      if (name) {
        // The flag is set only when a name was found, so a later call with no name may still reach
        // this branch.
        state->offered_username = true;
        const int rc = git_credential_username_new(out, name->c_str());
        secure_wipe(*name);
        return rc;
      }
    }
    if ((allowed_types & GIT_CREDENTIAL_DEFAULT) != 0 && !state->offered_default) {
      state->offered_default = true;
      return git_credential_default_new(out);
    }
    // Reached once every allowed kind has been offered or none applies.
    git_error_set_str(GIT_ERROR_NET,
                      "authentication failed: configure a Git credential helper or SSH agent");
    return GIT_EAUTH;
  } catch (...) {
    git_error_clear();
    return -1;
  }
}

}  // namespace gitclient
