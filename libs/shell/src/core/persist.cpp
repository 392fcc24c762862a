#include "shell/persist.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace shell::persist {

namespace fs = std::filesystem;

namespace {

constexpr const char* kDocumentName = "document.json";
constexpr const char* kLockName = "document.lock";
// How long to wait for another process's lock before giving up.
constexpr auto kLockPatience = std::chrono::seconds(3);

std::string errno_text(int err) {
  return std::strerror(err);
}

// An open file descriptor, closed on destruction.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // Closes and reports whether the close succeeded (write errors may show here).
  bool close_checked() {
    int fd = fd_;
    fd_ = -1;
    return fd < 0 || ::close(fd) == 0;
  }

 private:
  int fd_;
};

// An exclusive advisory lock on the store's lock file, released on destruction.
class StoreLock {
 public:
  static std::optional<StoreLock> acquire(const fs::path& dir, std::string* why) {
    int fd = ::open((dir / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (why) *why = "could not open " + (dir / kLockName).string() + ": " + errno_text(errno);
      return std::nullopt;
    }
    StoreLock lock(fd);
    const auto give_up = std::chrono::steady_clock::now() + kLockPatience;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK || std::chrono::steady_clock::now() >= give_up) {
        if (why) *why = "the settings document is locked by another process";
        return std::nullopt;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return lock;
  }
  StoreLock(StoreLock&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  StoreLock& operator=(StoreLock&&) = delete;
  ~StoreLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }

 private:
  explicit StoreLock(int fd) : fd_(fd) {}
  int fd_;
};

// Creates `dir` and missing parents with mode 0700.
bool make_dirs(const fs::path& dir, std::string* why) {
  fs::path path;
  for (const auto& part : dir) {
    path /= part;
    if (part == "/" || part.empty()) continue;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      *why = "could not create " + path.string() + ": " + errno_text(errno);
      return false;
    }
  }
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    *why = dir.string() + " is not a directory";
    return false;
  }
  return true;
}

// Deeper documents are taken as damaged. Copying, comparing and writing a
// JSON value recurse once per level of nesting, so a file nested a hundred
// thousand levels deep (a few hundred kilobytes) would overflow the stack on
// every start; no document this store writes comes anywhere near the limit.
constexpr int kMaxNesting = 512;

// True when `text` opens more than kMaxNesting arrays or objects inside each
// other. Exact for valid JSON; text that is not JSON is refused anyway.
bool nested_too_deep(std::string_view text) {
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > kMaxNesting) return true;
        break;
      case ']':
      case '}':
        --depth;
        break;
      default:
        break;
    }
  }
  return false;
}

// The largest document read or written. The store holds a few settings; a
// file bigger than this is not one it wrote, and reading it whole would let
// any file put in its place cost memory and start-up time.
constexpr std::size_t kMaxDocumentBytes = std::size_t{1} << 20;

// How many symbolic links are followed from the document's name to the file.
constexpr int kMaxLinks = 8;

// The file that `file` names: a symbolic link (or a chain of them) is
// followed to its target, so that a document kept elsewhere (a dotfiles
// repository) is written in place instead of the link being replaced. A
// dangling link names the file it would create. Too many links, or a link
// that cannot be read, leave the name as it is (reading it then fails).
fs::path resolve_links(const fs::path& file) {
  fs::path current = file;
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::vector<char> buf(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 1);
    const ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size()) return current;
    const fs::path target(std::string(buf.data(), static_cast<std::size_t>(n)));
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return current;
}

enum class ReadState : uint8_t { Ok = 0, Missing = 1, Unreadable = 2, TooLarge = 3 };

ReadState read_file(const fs::path& file, std::string& out, std::string* why) {
  // Non-blocking open, so that a FIFO put in the document's place cannot
  // stall the program; anything but a regular file is refused below.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return ReadState::Missing;
    *why = errno_text(errno);
    return ReadState::Unreadable;
  }
  Fd owner(fd);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "not a regular file";
    return ReadState::Unreadable;
  }
  if (static_cast<std::size_t>(st.st_size) > kMaxDocumentBytes) return ReadState::TooLarge;
  char buf[16384];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      *why = errno_text(errno);
      return ReadState::Unreadable;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Growing while being read: stop at the limit all the same.
    if (out.size() > kMaxDocumentBytes) return ReadState::TooLarge;
  }
  return ReadState::Ok;
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// Moves `file` to a fresh "<file>.damaged-<stamp>[-n]" beside it, never
// replacing an earlier one. Returns the new path.
std::optional<fs::path> move_aside(const fs::path& file, std::string* why) {
  const std::string base = file.string() + ".damaged-" + utc_stamp();
  for (int n = 1; n < 1000; ++n) {
    const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      return fs::path(target);
    }
    if (errno == EEXIST) continue;
    if (errno == EINVAL || errno == ENOSYS) {
      // The file system cannot refuse to replace: check first (racy, best effort).
      struct stat st {};
      if (::lstat(target.c_str(), &st) == 0) continue;
      if (::rename(file.c_str(), target.c_str()) == 0) return fs::path(target);
    }
    *why = errno_text(errno);
    return std::nullopt;
  }
  *why = "too many damaged copies";
  return std::nullopt;
}

Expected<void> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Failure{errno_text(errno)};
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

void print_notice(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

DocumentStore::DocumentStore(std::optional<fs::path> file, std::string why_not, NoticeSink notices)
    : file_(std::move(file)), why_not_(std::move(why_not)), notices_(std::move(notices)) {
  if (!notices_) notices_ = print_notice;
}

DocumentStore::~DocumentStore() = default;

void DocumentStore::notice(const std::string& line) {
  if (told_) return;  // once per store
  told_ = true;
  notices_(line);
}

Document DocumentStore::load() {
  if (!file_) return Document();
  std::string why;
  const fs::path dir = file_->parent_path();
  struct stat st {};
  const bool dir_exists = ::stat(dir.c_str(), &st) == 0;
  std::optional<StoreLock> lock = dir_exists ? StoreLock::acquire(dir, &why) : std::nullopt;
  // Without the lock (read-only directory, a stuck process) the load still
  // works: saves replace the file atomically, so a reader never sees half of one.
  return load_locked();
}

Document DocumentStore::load_locked() {
  Document document;
  std::string text;
  std::string why;
  std::string problem;
  const fs::path file = resolve_links(*file_);
  switch (read_file(file, text, &why)) {
    case ReadState::TooLarge:
      problem = "the file is larger than 1 MiB";
      break;
    case ReadState::Missing:
      blocked_.reset();
      return document;
    case ReadState::Unreadable:
      blocked_ =
          "refusing to replace " + file_->string() + ", which could not be read (" + why + ")";
      notice("could not read " + file_->string() + " (" + why +
             "); starting with an empty document, which will not be saved over it");
      return document;
    case ReadState::Ok:
      break;
  }

  if (!problem.empty()) {
    // Already known to be damaged.
  } else if (nested_too_deep(text)) {
    problem = "the file nests values more than " + std::to_string(kMaxNesting) + " levels deep";
  } else {
    try {
      auto parsed = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
      if (parsed.is_discarded()) {
        problem = text.empty() ? "the file is empty" : "the file is not valid JSON";
      } else if (!parsed.is_object()) {
        problem = "the file does not hold a JSON object";
      } else {
        document.root() = std::move(parsed);
        blocked_.reset();
        return document;
      }
    } catch (const std::exception& e) {
      problem = std::string("the file could not be read as JSON: ") + e.what();
    }
  }

  auto moved = move_aside(file, &why);
  if (moved) {
    blocked_.reset();
    notice(file_->string() + " is damaged (" + problem + "); kept it as " + moved->string() +
           " and started with an empty document");
  } else {
    blocked_ = "refusing to replace the damaged " + file_->string() +
               ", which could not be moved aside (" + why + ")";
    notice(file_->string() + " is damaged (" + problem + ") and could not be moved aside (" + why +
           "); starting with an empty document, which will not be saved over it");
  }
  return Document();
}

Expected<void> DocumentStore::save(const Document& document) {
  if (!file_) return Failure{why_not_.empty() ? "the document store has no location" : why_not_};
  std::string why;
  if (!make_dirs(file_->parent_path(), &why)) return Failure{why};
  auto lock = StoreLock::acquire(file_->parent_path(), &why);
  if (!lock) return Failure{why};
  return save_locked(document);
}

Expected<void> DocumentStore::update(const std::function<void(Document&)>& change) {
  if (!file_) return Failure{why_not_.empty() ? "the document store has no location" : why_not_};
  std::string why;
  if (!make_dirs(file_->parent_path(), &why)) return Failure{why};
  auto lock = StoreLock::acquire(file_->parent_path(), &why);
  if (!lock) return Failure{why};
  Document document = load_locked();
  change(document);
  return save_locked(document);
}

Expected<void> DocumentStore::save_locked(const Document& document) {
  if (blocked_) return Failure{*blocked_};
  if (!document.root().is_object()) return Failure{"the document root must be a JSON object"};

  std::string text;
  try {
    text = document.root().dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return Failure{std::string("could not write the document: ") + e.what()};
  }
  text += '\n';
  if (text.size() > kMaxDocumentBytes) {
    return Failure{"the settings document would be larger than 1 MiB"};
  }

  // Through a symbolic link to its target: the link stays as it is.
  const fs::path file = resolve_links(*file_);
  const fs::path dir = file.parent_path();
  std::string tmpl = (dir / (std::string(kDocumentName) + ".tmp-XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  Fd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd.valid())
    return Failure{"could not create a file in " + dir.string() + ": " + errno_text(errno)};
  const std::string tmp(name.data());
  auto fail = [&tmp, &fd](std::string message) {
    fd.reset();
    ::unlink(tmp.c_str());
    return Failure{std::move(message)};
  };

  if (::fchmod(fd.get(), 0600) != 0)
    return fail("could not set permissions on " + tmp + ": " + errno_text(errno));
  if (auto w = write_all(fd.get(), text); !w)
    return fail("could not write " + tmp + ": " + w.error().text());
  if (::fsync(fd.get()) != 0) return fail("could not flush " + tmp + ": " + errno_text(errno));
  if (!fd.close_checked()) return fail("could not write " + tmp + ": " + errno_text(errno));
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    return fail("could not replace " + file.string() + ": " + errno_text(errno));
  }
  Fd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirfd.valid()) ::fsync(dirfd.get());  // make the rename itself durable
  return {};
}

std::optional<fs::path> config_home(const EnvLookup& env) {
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute()) {
    return fs::path(*xdg);
  }
  if (auto home = env("HOME"); home && !home->empty()) return fs::path(*home) / ".config";
  std::vector<char> buf(16384);
  struct passwd pw {};
  struct passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] != '\0') {
    return fs::path(result->pw_dir) / ".config";
  }
  return std::nullopt;
}

namespace {

bool valid_app_id(const std::string& app_id) {
  return !app_id.empty() && app_id != "." && app_id != ".." &&
         app_id.find('/') == std::string::npos && app_id.find('\0') == std::string::npos;
}

}  // namespace

std::unique_ptr<DocumentStore> open_in(const fs::path& config_dir, const std::string& app_id,
                                       NoticeSink notices) {
  if (!valid_app_id(app_id)) {
    return std::make_unique<DocumentStore>(std::nullopt,
                                           "settings cannot be saved: the application id \"" +
                                               app_id + "\" is not a valid directory name",
                                           std::move(notices));
  }
  return std::make_unique<DocumentStore>(config_dir / app_id / kDocumentName, std::string(),
                                         std::move(notices));
}

std::unique_ptr<DocumentStore> open(const std::string& app_id) {
  auto home = config_home();
  if (!home) {
    return std::make_unique<DocumentStore>(std::nullopt,
                                           "settings cannot be saved: no home directory is known");
  }
  return open_in(*home, app_id);
}

}  // namespace shell::persist
