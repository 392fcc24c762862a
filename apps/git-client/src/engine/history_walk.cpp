/*
 * Reads commits from a topological walk into a HistoryBuilder, and runs that reading in pages on a
 * background thread. HistoryWalk opens the repository once for the decorations, the shallow
 * boundary and the walk. It reads commit contents through a fresh opening every kRowsPerOpening
 * rows. HistoryPager's thread sleeps until want asks for more rows than it has walked, then adds
 * up to page_size commits, takes a page and queues it under the mutex for take_pages. stop, or the
 * destructor, ends the thread between pages or partway through one.
 */
#include "engine/history_walk.h"

#include <git2.h>
#include <pthread.h>

#include <cstring>
#include <set>
#include <system_error>
#include <utility>

#include "engine/ref_decorations.h"
#include "engine/repository.h"
#include "engine/shallow_history.h"
#include "engine/topo_walk.h"
#include "support/git_handles.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// Copies the raw id bytes; the static_assert ties ObjectId's size to libgit2's raw id size.
ObjectId object_id(const git_oid& id) {
  ObjectId out;
  static_assert(sizeof out.bytes == GIT_OID_RAWSZ);
  std::memcpy(out.bytes.data(), id.id, GIT_OID_RAWSZ);
  return out;
}

}  // namespace

// Rows read through one opening of the repository: libgit2 keeps every
// commit read in its object cache (up to 256 MiB of them by its own count,
// several times that in memory), which a fresh opening leaves behind.
constexpr std::size_t kRowsPerOpening = 16384;

struct HistoryWalk::State {
  std::string path;
  RepositoryPtr repo;
  // Null until the first reopening; a failed reopening resets it to null, and reading falls back
  // to `repo`.
  RepositoryPtr rows_repo;  // the rows' commits after the first opening's
  std::size_t rows_read = 0;
  std::unique_ptr<TopoWalk> walk;
  Decorations decorations;
  // A shallow clone's boundary commits are shown without parents.
  std::set<std::string> boundary;

  // The next commit's id; false at the end.
  bool next_id(git_oid& id) {
    ObjectId next;
    // False both when there is no walk and when it is exhausted.
    if (!walk || !walk->next(next)) return false;
    std::memcpy(id.id, next.bytes.data(), next.bytes.size());
    return true;
  }
};

HistoryWalk::HistoryWalk(std::unique_ptr<State> state) : state_(std::move(state)) {}
HistoryWalk::~HistoryWalk() = default;

Result<std::unique_ptr<HistoryWalk>> HistoryWalk::open(const std::string& path,
                                                       TopoWalkOptions options) {
  auto opened = open_repository(path);
  if (!opened.ok()) return opened.error();
  auto state = std::make_unique<State>();
  state->path = path;
  state->repo = std::move(*opened);
  git_repository* repo = state->repo.get();
  state->decorations = read_decorations(repo);
  state->boundary = shallow_boundary(repo);
  state->walk = TopoWalk::open(repo, history_tips(repo), state->boundary, options);
  if (!state->walk) return Error("cannot walk the history");
  return std::unique_ptr<HistoryWalk>(new HistoryWalk(std::move(state)));
}

// Advances the walk without reading commit contents, so a pager whose builder already holds the
// first rows resumes after them; this relies on the walk giving the same order again. It stops
// early at the end of the walk.
void HistoryWalk::skip(std::size_t count) {
  git_oid id;
  for (std::size_t i = 0; i < count && state_->next_id(id); ++i) {
  }
}

std::size_t HistoryWalk::commits_read() const {
  return state_->walk->commits_read();
}

std::size_t HistoryWalk::walk_bytes() const {
  return state_->walk->bytes();
}

// Returns false only when the walk ends, and true when `count` commits were added or `stop` was
// set. A commit that fails lookup is skipped: it counts toward rows_read but not toward `added`.
bool HistoryWalk::next(HistoryBuilder& builder, std::size_t count, const std::atomic<bool>* stop) {
  git_oid id;
  std::size_t added = 0;
  while (added < count) {
    if (stop != nullptr && stop->load(std::memory_order_relaxed)) return true;
    if (!state_->next_id(id)) return false;
    // Rows 1 to 16384 are read through `repo`; before row 16385 a new opening replaces the
    // previous rows_repo, releasing its cache.
    if (state_->rows_read >= kRowsPerOpening) {
      auto reopened = open_repository(state_->path);
      state_->rows_repo = reopened.ok() ? std::move(*reopened) : RepositoryPtr();
      state_->rows_read = 0;
    }
    git_repository* repo = state_->rows_repo ? state_->rows_repo.get() : state_->repo.get();
    ++state_->rows_read;
    git_commit* raw_commit = nullptr;
    if (git_commit_lookup(&raw_commit, repo, &id) != 0) continue;
    CommitPtr commit(raw_commit);
    const char* summary = git_commit_summary(commit.get());
    const std::string summary_text = summary != nullptr ? utf8_lossy(summary) : std::string();
    std::string body;
    if (const char* message = git_commit_message(commit.get())) {
      // The body is everything after the first newline, trimmed; a one-line message leaves it
      // empty.
      if (const char* nl = std::strchr(message, '\n'))
        body = std::string(trim_whitespace(utf8_lossy(nl + 1)));
    }
    std::string name = "?";
    std::string email;
    if (const git_signature* author = git_commit_author(commit.get())) {
      // Names and emails that are not valid UTF-8 are replaced whole by "?" and "", unlike the
      // summary and body, which are repaired byte by byte.
      name = utf8_strict(author->name).value_or("?");
      email = utf8_strict(author->email).value_or("");
    }
    CommitFacts facts;
    facts.id = object_id(id);
    facts.summary = summary_text;
    facts.body = body;
    facts.author_name = name;
    facts.author_email = email;
    facts.time = git_commit_time(commit.get());
    if (!state_->boundary.empty()) {
      char hex[GIT_OID_HEXSZ + 1];
      git_oid_tostr(hex, sizeof hex, &id);
      facts.shallow_boundary = state_->boundary.count(hex) != 0;
    }
    // A boundary commit gets no parents, so its lane ends at its row.
    const unsigned parents = facts.shallow_boundary ? 0 : git_commit_parentcount(commit.get());
    facts.parents.reserve(parents);
    for (unsigned p = 0; p < parents; ++p) {
      if (const git_oid* parent = git_commit_parent_id(commit.get(), p))
        facts.parents.push_back(object_id(*parent));
    }
    if (const auto it = state_->decorations.find(id); it != state_->decorations.end())
      facts.refs = it->second;
    // The facts point into strings local to this iteration; add copies their text into its page
    // before they go out of scope.
    builder.add(facts);
    ++added;
  }
  return true;
}

Result<std::unique_ptr<HistoryPager>> HistoryPager::start(std::string repo_path,
                                                          HistoryBuilder builder,
                                                          std::size_t page_size) {
  std::unique_ptr<HistoryPager> pager(new HistoryPager());
  // Seeding walked_ with the rows already built means a want for no more than those rows never
  // wakes the thread.
  pager->walked_ = builder.rows();
  try {
    pager->thread_ = std::thread(&HistoryPager::run, pager.get(), std::move(repo_path),
                                 std::move(builder), std::max<std::size_t>(page_size, 1));
  } catch (const std::system_error& e) {
    return Error(e.code().message());
  }
  return pager;
}

HistoryPager::~HistoryPager() {
  // stop wakes the thread and join waits for it, so run never touches members after they are
  // destroyed.
  stop();
  if (thread_.joinable()) thread_.join();
}

void HistoryPager::stop() {
  // stopping_ is read without the lock inside HistoryWalk::next to cut a page short; stop_, set
  // under the mutex, ends the wait.
  stopping_.store(true);
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
}

bool HistoryPager::ended() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return ended_;
}

void HistoryPager::run(std::string repo_path, HistoryBuilder builder, std::size_t page_size) {
  pthread_setname_np(pthread_self(), "git-history");
  // Its destructor marks ended_ on every way out of run, including a return while the walk failed
  // to open.
  struct Ended {
    HistoryPager& pager;
    ~Ended() {
      const std::lock_guard<std::mutex> hold(pager.mutex_);
      pager.ended_ = true;
    }
  } ended{*this};
  auto walk = HistoryWalk::open(repo_path);
  // When the walk cannot be opened, no commits are read: the first wanted page is empty and marked
  // last, which finishes the pager.
  if (walk.ok()) (*walk)->skip(builder.rows());
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      wake_.wait(hold, [&] { return stop_ || wanted_ > walked_; });
      if (stop_) return;
    }
    // Reading happens outside the lock, so want, take_pages and the status calls are not blocked
    // for the length of a page.
    const bool more = walk.ok() && (*walk)->next(builder, page_size, &stopping_);
    HistoryPage page = builder.take_page(!more);
    const std::lock_guard<std::mutex> hold(mutex_);
    // A page finished after stop is discarded rather than queued.
    if (stop_) return;
    walked_ = builder.rows();
    pages_.push_back(std::move(page));
    if (!more) {
      finished_ = true;
      return;
    }
  }
}

void HistoryPager::want(std::size_t rows) {
  {
    const std::lock_guard<std::mutex> hold(mutex_);
    // Requests only grow: asking for fewer rows than already wanted changes nothing and wakes no
    // one.
    if (rows <= wanted_) return;
    wanted_ = rows;
  }
  wake_.notify_all();
}

std::vector<HistoryPage> HistoryPager::take_pages() {
  const std::lock_guard<std::mutex> hold(mutex_);
  // Hands over every queued page, in the order the pages were made, and leaves the queue empty.
  return std::exchange(pages_, {});
}

std::size_t HistoryPager::rows_walked() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return walked_;
}

bool HistoryPager::busy() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  // Busy while pages wait to be taken, or while more rows are wanted than walked and the walk has
  // not finished.
  return !pages_.empty() || (!finished_ && wanted_ > walked_);
}

bool HistoryPager::finished() const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return finished_;
}

}  // namespace gitclient
