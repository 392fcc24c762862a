// Walking the whole history page by page, and the "git-history" worker that
// does it off the window's thread. The walk is the one the snapshot's first
// page comes from (TopoWalk: topological, newest first, from HEAD and every
// branch), kept open between pages; it reads only as far ahead as the rows
// asked for need.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/history_list.h"
#include "engine/topo_walk.h"
#include "support/result.h"

namespace gitclient {

class HistoryWalk {
 public:
  // Opens the repository at or above `path` and starts the walk.
  static Result<std::unique_ptr<HistoryWalk>> open(const std::string& path,
                                                   TopoWalkOptions options = {});
  ~HistoryWalk();
  HistoryWalk(const HistoryWalk&) = delete;
  HistoryWalk& operator=(const HistoryWalk&) = delete;

  // Passes over the next `count` commits without reading them.
  void skip(std::size_t count);
  // Adds up to `count` commits to `builder`; false once the walk has ended.
  // Returns early (true) when `stop` becomes set.
  bool next(HistoryBuilder& builder, std::size_t count, const std::atomic<bool>* stop = nullptr);

  // Commits the walk has read so far, the rows' and those it looked ahead at.
  std::size_t commits_read() const;
  // Bytes the walk holds besides the rows.
  std::size_t walk_bytes() const;

 private:
  struct State;
  explicit HistoryWalk(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The list's rows from `first_row` on, `page_size` at a time, as long as
// the window wants more. `builder` has laid out the rows before `first_row`.
class HistoryPager {
 public:
  static Result<std::unique_ptr<HistoryPager>> start(std::string repo_path, HistoryBuilder builder,
                                                     std::size_t page_size = HISTORY_PAGE);
  // Stops the walk and waits for the worker.
  ~HistoryPager();
  // Asks the worker to stop after the commit it is on, without waiting.
  void stop();
  // The worker has ended (destroying the pager does not wait then).
  bool ended() const;
  HistoryPager(const HistoryPager&) = delete;
  HistoryPager& operator=(const HistoryPager&) = delete;

  // Asks for pages until the list holds at least `rows` rows (or the walk ends).
  void want(std::size_t rows);
  // The pages finished since the last call, in order.
  std::vector<HistoryPage> take_pages();
  // Rows walked so far, pages not yet taken included.
  std::size_t rows_walked() const;
  // The walk still has rows to give for what was asked.
  bool busy() const;
  // The walk has ended (its last page may not be taken yet).
  bool finished() const;

 private:
  HistoryPager() = default;
  void run(std::string repo_path, HistoryBuilder builder, std::size_t page_size);

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::size_t wanted_ = 0;
  std::size_t walked_ = 0;
  bool stop_ = false;
  bool finished_ = false;
  bool ended_ = false;
  std::atomic<bool> stopping_{false};
  std::vector<HistoryPage> pages_;
  std::thread thread_;
};

}  // namespace gitclient
