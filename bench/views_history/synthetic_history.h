// Deterministic, realistic-looking history and reference lists for the
// benchmarks and the rendering tool: merges of short side branches, a
// long-lived parallel branch, tags and branch labels, varied summaries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/snapshot.h"

namespace views_bench {

inline std::string fake_id(uint64_t n) {
  uint64_t x = n * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
  std::string out;
  char buf[17];
  for (int i = 0; i < 3; ++i) {
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(x));
    out += buf;
  }
  return out.substr(0, 40);
}

inline const char* const kSummaries[] = {
    "Fix off-by-one in the tile scheduler",
    "Cache glyph atlases per font size",
    "Move the frame clock into its own module",
    "Document the pipeline cache and its invalidation rules",
    "Bump wgpu and adapt to the new surface configuration API",
    "Tests for resize handling",
    "Refactor: split the scene graph into nodes and transforms",
    "Avoid a copy when uploading vertex buffers",
    "Handle lost devices by rebuilding the swapchain",
    "Typo",
};

struct Person {
  const char* name;
  const char* email;
};
inline const Person kPeople[] = {
    {"Elin Sandberg", "elin.sandberg@example.com"},
    {"Tomás Ferreira", "tomas.ferreira@example.org"},
    {"Priya Raman", "priya.raman@example.net"},
    {"Wei Zhang", "wei.zhang@example.com"},
    {"Olusegun Adeyemi-Whitfield", "o.adeyemi@example.org"},
};

// `n` commit rows in history order: blocks of a merge, a three-commit side
// branch and the main-line commit, plus a parallel branch that forks every
// 40 rows and merges back later.
inline std::vector<gitclient::CommitInfo> synthetic_history(std::size_t n) {
  using gitclient::CommitInfo;
  using gitclient::RefKind;
  std::vector<CommitInfo> rows(n);
  for (std::size_t i = 0; i < n; ++i) {
    CommitInfo& c = rows[i];
    c.id = fake_id(i);
    c.summary = kSummaries[(i * 7) % 10];
    c.body = i % 3 == 0 ? "Longer explanation of the change.\n\nIt spans two paragraphs." : "";
    const Person& p = kPeople[(i * 3) % 5];
    c.author_name = p.name;
    c.author_email = p.email;
    c.relative_date = std::to_string(i / 4 + 1) + " days ago";
    c.time = 1719750000 - static_cast<int64_t>(i) * 3600;
  }
  // Block of five rows: M(0) merges A(4) and S1(1); S1 -> S2 -> S3 -> next M;
  // A -> next M.
  for (std::size_t b = 0; b + 5 <= n; b += 5) {
    const std::size_t next = b + 5 < n ? b + 5 : n;
    auto link = [&](std::size_t from, std::size_t to) {
      if (to < n) rows[from].parents.push_back(rows[to].id);
    };
    link(b, b + 4);
    link(b, b + 1);
    link(b + 1, b + 2);
    link(b + 2, b + 3);
    link(b + 3, next);
    link(b + 4, next);
    rows[b].summary = "Merge branch 'topic/" + std::to_string(b / 5) + "'";
  }
  // Every 40 rows the main-line commit of a block also merges a commit 25
  // rows further down, which keeps a third lane open in between.
  for (std::size_t b = 0; b + 30 < n; b += 40) {
    rows[b + 4].parents.push_back(rows[b + 27].id);
  }
  for (std::size_t i = 0; i < n; i += 25) {
    rows[i].refs.push_back({"v1." + std::to_string(40 - i / 25) + ".0", RefKind::Tag});
  }
  if (n > 0) {
    rows[0].refs.insert(rows[0].refs.begin(),
                        {{"HEAD", RefKind::Head}, {"main", RefKind::LocalBranch}});
  }
  if (n > 3) rows[3].refs.push_back({"origin/topic/0", RefKind::RemoteBranch});
  return rows;
}

// A reference-heavy snapshot for the branches screen.
inline gitclient::RepoSnapshot many_references(std::size_t branches) {
  gitclient::RepoSnapshot s;
  s.name = "renderer";
  s.head_label = "main";
  for (std::size_t i = 0; i < branches; ++i) {
    gitclient::BranchInfo b;
    const bool remote = i % 3 == 2;
    b.name = (remote ? "origin/" : "") + std::string(i == 0 ? "main" : "topic/feature-") +
             (i == 0 ? "" : std::to_string(i));
    b.target = fake_id(i).substr(0, 7);
    b.is_remote = remote;
    b.is_current = i == 0;
    if (!remote) {
      b.upstream = "origin/" + b.name;
      b.ahead = static_cast<uint32_t>(i % 4);
      b.behind = static_cast<uint32_t>(i % 3);
    }
    s.branches.push_back(std::move(b));
  }
  for (std::size_t i = 0; i < branches / 4; ++i) {
    gitclient::TagInfo t;
    t.name = "v1." + std::to_string(i) + ".0";
    t.target = fake_id(1000 + i).substr(0, 7);
    if (i % 2 == 0) t.message = "Release 1." + std::to_string(i);
    s.tags.push_back(std::move(t));
  }
  for (std::size_t i = 0; i < 20; ++i) {
    s.stashes.push_back({"WIP on main: experiment " + std::to_string(i), "main", i});
  }
  s.remotes = {{"origin", "git@git.example.com:renderer/renderer.git"},
               {"upstream", "https://git.example.org/graphics/renderer.git"}};
  return s;
}

}  // namespace views_bench
