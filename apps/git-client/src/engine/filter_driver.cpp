#include "engine/filter_driver.h"

#include <git2/sys/filter.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "shell/command_runner.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "support/secure_wipe.h"

namespace gitclient {
namespace {

// The name the filter has in libgit2's registry.
constexpr const char* kFilterName = "gitclient-driver";

// Bounds for one run of a driver: a smudge filter may fetch content over
// the network (git-lfs), so the time is generous; it only keeps a hung
// driver from holding the operation forever.
constexpr std::chrono::milliseconds kDriverTimeLimit{std::chrono::minutes(5)};
constexpr std::size_t kDriverOutputLimit = std::size_t{1} << 31;

std::optional<std::string> config_string(git_config* config, const std::string& key) {
  GitBuf value;
  if (git_config_get_string_buf(value.get(), config, key.c_str()) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  return std::string(value.buf.ptr, value.buf.size);
}

bool config_bool(git_config* config, const std::string& key) {
  int value = 0;
  if (git_config_get_bool(&value, config, key.c_str()) != 0) {
    git_error_clear();
    return false;
  }
  return value != 0;
}

// What one file needs from its driver in one direction.
struct DriverRun {
  std::string driver;
  std::string command;  // empty: refuse (a required driver without a command)
  std::string path;
  std::string directory;  // where the command runs
  bool clean = true;      // towards the object database
  bool process = false;   // `command` speaks the long-running protocol
};

std::string direction_word(bool clean) {
  return clean ? "clean" : "smudge";
}

// git's wording for a required driver that failed.
std::string failure_text(const DriverRun& run, const std::string& reason) {
  std::string text =
      run.path + ": " + direction_word(run.clean) + " filter '" + run.driver + "' failed";
  if (!reason.empty()) text += ": " + reason;
  return text;
}

// pkt-line framing of the long-running filter protocol.
constexpr std::size_t kMaxPacketData = 65516;

void put_packet(std::string& out, std::string_view data) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const std::size_t length = data.size() + 4;
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(length >> shift) & 0xF];
  out.append(data);
}

void put_flush(std::string& out) {
  out += "0000";
}

// Reads packets from `in` at `pos` up to the next flush packet; nothing when
// the framing is broken or the input ends first.
std::optional<std::vector<std::string>> read_until_flush(const std::string& in, std::size_t& pos) {
  std::vector<std::string> packets;
  for (;;) {
    if (pos + 4 > in.size()) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = in[pos + i];
      const int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
      if (digit < 0) return std::nullopt;
      length = length * 16 + static_cast<std::size_t>(digit);
    }
    pos += 4;
    if (length == 0) return packets;
    if (length < 4 || pos + length - 4 > in.size()) return std::nullopt;
    packets.emplace_back(in, pos, length - 4);
    pos += length - 4;
  }
}

// A text packet without its line end.
std::string_view packet_text(std::string_view packet) {
  if (!packet.empty() && packet.back() == '\n') packet.remove_suffix(1);
  return packet;
}

// The status a list of "key=value" packets sets; `current` when it sets none.
std::string status_of(const std::vector<std::string>& packets, std::string current) {
  for (const std::string& p : packets) {
    const std::string_view text = packet_text(p);
    if (text.starts_with("status=")) current = std::string(text.substr(7));
  }
  return current;
}

// The whole exchange with a long-running filter process for one file: the
// handshake, the capabilities, one command and the end of the input, which
// ends the process. The runner writes it while it reads the answer.
std::string process_request(const DriverRun& run, const std::string& input) {
  std::string out;
  put_packet(out, "git-filter-client\n");
  put_packet(out, "version=2\n");
  put_flush(out);
  put_packet(out, "capability=clean\n");
  put_packet(out, "capability=smudge\n");
  put_flush(out);
  put_packet(out, "command=" + direction_word(run.clean) + "\n");
  put_packet(out, "pathname=" + run.path + "\n");
  put_flush(out);
  for (std::size_t at = 0; at < input.size(); at += kMaxPacketData)
    put_packet(out, std::string_view(input).substr(at, kMaxPacketData));
  put_flush(out);
  return out;
}

// The filtered content from a filter process's answer, or why there is none.
Result<std::string> process_answer(const DriverRun& run, const std::string& answer) {
  const Error broken("the filter process broke the protocol");
  const Error no_handshake("the filter process did not complete the handshake");
  std::size_t pos = 0;
  const auto welcome = read_until_flush(answer, pos);
  if (!welcome || welcome->size() < 2 || packet_text((*welcome)[0]) != "git-filter-server" ||
      packet_text((*welcome)[1]) != "version=2")
    return no_handshake;
  const auto capabilities = read_until_flush(answer, pos);
  if (!capabilities) return no_handshake;
  const std::string wanted = "capability=" + direction_word(run.clean);
  if (std::none_of(capabilities->begin(), capabilities->end(),
                   [&](const std::string& p) { return packet_text(p) == wanted; }))
    return Error("the filter process does not " + direction_word(run.clean));
  const auto first = read_until_flush(answer, pos);
  if (!first) return broken;
  const std::string status = status_of(*first, "");
  if (status != "success") return Error("the filter process answered status=" + status);
  const auto content = read_until_flush(answer, pos);
  if (!content) return broken;
  const auto last = read_until_flush(answer, pos);
  if (!last) return broken;
  const std::string final_status = status_of(*last, status);
  if (final_status != "success") return Error("the filter process answered status=" + final_status);
  std::string output;
  for (const std::string& p : *content) output += p;
  return output;
}

// Runs the driver over `input`; the filtered content, or why it failed.
Result<std::string> run_driver(const DriverRun& run, const std::string& input) {
  shell::CommandSpec spec;
  spec.program = "/bin/sh";
  // The directory comes in as $0 so that it is never read as shell syntax.
  // A process command gets no %f: the path travels inside the protocol.
  const std::string command =
      run.process ? run.command : expand_filter_command(run.command, run.path);
  spec.args = {"-c", "cd -- \"$0\" || exit 128\n" + command, run.directory};
  spec.stdin_bytes = run.process ? process_request(run, input) : input;
  spec.output_limit = kDriverOutputLimit;
  spec.time_limit = kDriverTimeLimit;
  spec.wipe_buffers = true;  // the content may be a secret before (or after) the filter
  shell::CommandResult result = shell::run_command(spec);
  secure_wipe(spec.stdin_bytes);
  if (const auto* failed = std::get_if<shell::CommandFailure>(&result))
    return Error(failed->message);
  auto& output = std::get<shell::CommandOutput>(result);
  if (!output.success()) {
    secure_wipe(output.stdout_bytes);
    std::string reason = output.exited_normally
                             ? "exit status " + std::to_string(output.exit_status)
                             : std::string("killed by a signal");
    std::string err = output.stderr_bytes;
    while (!err.empty() && (err.back() == '\n' || err.back() == '\r')) err.pop_back();
    if (!err.empty()) reason += " (" + err + ")";
    return Error(std::move(reason));
  }
  if (run.process) {
    auto filtered = process_answer(run, output.stdout_bytes);
    secure_wipe(output.stdout_bytes);
    return filtered;
  }
  return std::move(output.stdout_bytes);
}

// Collects the whole content, runs the driver once at the end and hands its
// output (or, for a driver that is not required and failed, the content
// unchanged) to the next stream.
struct DriverStream {
  git_writestream base{};
  DriverRun* run = nullptr;
  git_writestream* next = nullptr;
  std::string input;

  static int write(git_writestream* stream, const char* buffer, std::size_t len) {
    auto* self = reinterpret_cast<DriverStream*>(stream);
    self->input.append(buffer, len);
    return 0;
  }
  static int close(git_writestream* stream) {
    auto* self = reinterpret_cast<DriverStream*>(stream);
    const DriverRun& run = *self->run;
    std::string output;
    if (run.command.empty()) {
      const std::string reason = "no " + direction_word(run.clean) + " command is configured";
      git_error_set_str(GIT_ERROR_FILTER, failure_text(run, reason).c_str());
      return -1;
    }
    auto filtered = run_driver(run, self->input);
    if (!filtered.ok()) {
      // Only required drivers reach here with a failure (see check()).
      git_error_set_str(GIT_ERROR_FILTER, failure_text(run, filtered.error().chain()).c_str());
      return -1;
    }
    output = std::move(filtered).value();
    int rc = self->next->write(self->next, output.data(), output.size());
    secure_wipe(output);
    if (rc == 0) rc = self->next->close(self->next);
    return rc;
  }
  static void free(git_writestream* stream) {
    auto* self = reinterpret_cast<DriverStream*>(stream);
    secure_wipe(self->input);
    delete self;
  }
};

// A driver that is not required and fails passes the content through; so
// that the stream never has to hand on content it already consumed, such a
// driver runs in a stream of its own that falls back to its input.
struct LenientDriverStream {
  git_writestream base{};
  DriverRun* run = nullptr;
  git_writestream* next = nullptr;
  std::string input;

  static int write(git_writestream* stream, const char* buffer, std::size_t len) {
    auto* self = reinterpret_cast<LenientDriverStream*>(stream);
    self->input.append(buffer, len);
    return 0;
  }
  static int close(git_writestream* stream) {
    auto* self = reinterpret_cast<LenientDriverStream*>(stream);
    auto filtered = run_driver(*self->run, self->input);
    std::string output = filtered.ok() ? std::move(filtered).value() : self->input;
    int rc = self->next->write(self->next, output.data(), output.size());
    secure_wipe(output);
    if (rc == 0) rc = self->next->close(self->next);
    return rc;
  }
  static void free(git_writestream* stream) {
    auto* self = reinterpret_cast<LenientDriverStream*>(stream);
    secure_wipe(self->input);
    delete self;
  }
};

struct Payload {
  DriverRun run;
  bool required = false;
};

// What `filter=<driver>` on `path` asks for in direction `clean`: nothing
// (pass through), or the run with whether the driver is required.
std::optional<Payload> driver_for(git_repository* repo, const std::string& driver,
                                  const std::string& path, bool clean) {
  git_config* raw = nullptr;
  if (git_repository_config_snapshot(&raw, repo) != 0) {
    git_error_clear();
    return std::nullopt;
  }
  ConfigPtr config(raw);
  const std::string prefix = "filter." + driver + ".";
  // As git: a process command, when configured, is used instead of the
  // clean and smudge commands.
  const auto process = config_string(config.get(), prefix + "process");
  const bool use_process = process.has_value() && !process->empty();
  const auto command =
      use_process ? process : config_string(config.get(), prefix + direction_word(clean));
  const bool required = config_bool(config.get(), prefix + "required");
  const bool has_command = command.has_value() && !command->empty();
  if (!has_command && !required) return std::nullopt;  // as git: nothing to run
  Payload payload;
  payload.required = required;
  payload.run.driver = driver;
  payload.run.command = has_command ? *command : std::string();
  payload.run.path = path;
  payload.run.clean = clean;
  payload.run.process = use_process;
  const char* workdir = git_repository_workdir(repo);
  payload.run.directory = workdir != nullptr ? workdir : git_repository_path(repo);
  return payload;
}

int check(git_filter*, void** payload, const git_filter_source* src, const char** attr_values) {
  const char* value = attr_values != nullptr ? attr_values[0] : nullptr;
  if (git_attr_value(value) != GIT_ATTR_VALUE_STRING) return GIT_PASSTHROUGH;
  const char* path = git_filter_source_path(src);
  if (path == nullptr) return GIT_PASSTHROUGH;
  const bool clean = git_filter_source_mode(src) == GIT_FILTER_TO_ODB;
  auto found = driver_for(git_filter_source_repo(src), value, path, clean);
  if (!found) return GIT_PASSTHROUGH;
  *payload = new Payload(std::move(*found));
  return 0;
}

int stream(git_writestream** out, git_filter*, void** payload, const git_filter_source*,
           git_writestream* next) {
  auto* state = static_cast<Payload*>(*payload);
  if (state->required) {
    auto* s = new DriverStream();
    s->base.write = &DriverStream::write;
    s->base.close = &DriverStream::close;
    s->base.free = &DriverStream::free;
    s->run = &state->run;
    s->next = next;
    *out = &s->base;
  } else {
    auto* s = new LenientDriverStream();
    s->base.write = &LenientDriverStream::write;
    s->base.close = &LenientDriverStream::close;
    s->base.free = &LenientDriverStream::free;
    s->run = &state->run;
    s->next = next;
    *out = &s->base;
  }
  return 0;
}

void cleanup(git_filter*, void* payload) {
  delete static_cast<Payload*>(payload);
}

// The driver's filter definition; libgit2 keeps the pointer for the life of
// the process and it never changes after registration.
git_filter make_filter() {
  git_filter filter;
  git_filter_init(&filter, GIT_FILTER_VERSION);
  filter.attributes = "filter=*";
  filter.check = &check;
  filter.stream = &stream;
  filter.cleanup = &cleanup;
  return filter;
}

}  // namespace

void ensure_filter_drivers() {
  static std::once_flag once;
  std::call_once(once, [] {
    ensure_libgit2();
    static git_filter filter = make_filter();
    if (git_filter_register(kFilterName, &filter, GIT_FILTER_DRIVER_PRIORITY) != 0)
      git_error_clear();
  });
}

std::string shell_quote(const std::string& path) {
  std::string quoted = "'";
  for (const char c : path) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

std::string expand_filter_command(const std::string& command, const std::string& path) {
  std::string expanded;
  for (std::size_t i = 0; i < command.size(); ++i) {
    if (command[i] == '%' && i + 1 < command.size()) {
      if (command[i + 1] == 'f') {
        expanded += shell_quote(path);
        ++i;
        continue;
      }
      if (command[i + 1] == '%') {
        expanded += '%';
        ++i;
        continue;
      }
    }
    expanded += command[i];
  }
  return expanded;
}

namespace {

// Fails with `context` when blob `id` at `file` would have to pass a
// required smudge filter that fails.
Status check_required_smudge_blob(git_repository* repo, const std::string& file, const git_oid& id,
                                  const std::string& context) {
  const char* value = nullptr;
  if (git_attr_get(&value, repo, GIT_ATTR_CHECK_INDEX_THEN_FILE, file.c_str(), "filter") != 0) {
    git_error_clear();
    return {};
  }
  if (git_attr_value(value) != GIT_ATTR_VALUE_STRING) return {};
  const auto found = driver_for(repo, value, file, false);
  if (!found || !found->required) return {};
  git_blob* blob_raw = nullptr;
  if (const int rc = git_blob_lookup(&blob_raw, repo, &id); rc != 0)
    return libgit2_error(rc, context);
  GitOwner<git_blob, git_blob_free> blob(blob_raw);
  git_filter_list* list_raw = nullptr;
  if (const int rc = git_filter_list_load(&list_raw, repo, blob.get(), file.c_str(),
                                          GIT_FILTER_TO_WORKTREE, GIT_FILTER_DEFAULT);
      rc != 0)
    return libgit2_error(rc, context);
  GitOwner<git_filter_list, git_filter_list_free> list(list_raw);
  if (list == nullptr) return {};
  GitBuf out;
  const int rc = git_filter_list_apply_to_blob(out.get(), list.get(), blob.get());
  if (out.buf.ptr != nullptr) secure_wipe(out.buf.ptr, out.buf.size);
  if (rc != 0) return libgit2_error(rc, context);
  return {};
}

bool is_file_mode(std::uint32_t mode) {
  return mode == GIT_FILEMODE_BLOB || mode == GIT_FILEMODE_BLOB_EXECUTABLE;
}

}  // namespace

Status check_required_smudge(git_repository* repo, git_index* index, const std::string& file,
                             const std::string& context) {
  const git_index_entry* entry = git_index_get_bypath(index, file.c_str(), 0);
  if (entry == nullptr || !is_file_mode(entry->mode)) return {};
  return check_required_smudge_blob(repo, file, entry->id, context);
}

Status check_required_smudge_of(git_repository* repo, const std::string& file, git_filemode_t mode,
                                const git_oid& id, const std::string& context) {
  if (!is_file_mode(static_cast<std::uint32_t>(mode))) return {};
  return check_required_smudge_blob(repo, file, id, context);
}

Status check_required_smudges(git_repository* repo, git_index* index, git_tree* tree,
                              const std::string& context) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  git_diff* raw = nullptr;
  if (const int rc = git_diff_tree_to_index(&raw, repo, tree, index, &options); rc != 0)
    return libgit2_error(rc, context);
  DiffPtr diff(raw);
  // The old side is the tree being checked out.
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    if ((delta->old_file.flags & GIT_DIFF_FLAG_EXISTS) == 0) continue;
    if (!is_file_mode(delta->old_file.mode)) continue;
    GC_TRY(check_required_smudge_blob(repo, delta->old_file.path, delta->old_file.id, context));
  }
  return {};
}

Status check_required_smudges_over_workdir(git_repository* repo, git_tree* tree,
                                           const std::string& context) {
  git_diff_options options = GIT_DIFF_OPTIONS_INIT;
  git_diff* raw = nullptr;
  if (const int rc = git_diff_tree_to_workdir_with_index(&raw, repo, tree, &options); rc != 0)
    return libgit2_error(rc, context);
  DiffPtr diff(raw);
  for (std::size_t i = 0, n = git_diff_num_deltas(diff.get()); i < n; ++i) {
    const git_diff_delta* delta = git_diff_get_delta(diff.get(), i);
    if ((delta->old_file.flags & GIT_DIFF_FLAG_EXISTS) == 0) continue;
    if (!is_file_mode(delta->old_file.mode)) continue;
    GC_TRY(check_required_smudge_blob(repo, delta->old_file.path, delta->old_file.id, context));
  }
  return {};
}

}  // namespace gitclient
