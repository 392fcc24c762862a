// The server's own lines as the user reads them: hook output kept, git's
// progress left out, terminal escapes removed, and a bound on what is kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transport/server_messages.h"

namespace gitclient {
namespace {

using Lines = std::vector<std::string>;

TEST(ServerMessagesTest, SidebandKeepsTheServersLinesWithoutProgress) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    Lines lines;
  };
  const Case cases[] = {
      {"hook lines",
       {"checking policy\n", "no WIP commits allowed\n"},
       {"remote: checking policy", "remote: no WIP commits allowed"}},
      {"split across chunks",
       {"no WIP ", "commits\nlast line without end"},
       {"remote: no WIP commits", "remote: last line without end"}},
      {"progress updates and their summaries",
       {"Enumerating objects: 5, done.\n", "Counting objects:  50% (1/2)\r",
        "Counting objects: 100% (2/2), done.\n", "Compressing objects: 100% (2/2)\r",
        "Total 3 (delta 0), reused 0 (delta 0), pack-reused 0\n", "hook says hi\n"},
       {"remote: hook says hi"}},
      {"terminal escapes and trailing blanks",
       {"\x1b[31merror\x1b[0m: denied   \n\n"},
       {"remote: error: denied"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerMessages messages;
    for (const std::string& chunk : c.chunks) messages.add_sideband(chunk);
    EXPECT_EQ(messages.lines(), c.lines);
  }
}

TEST(ServerMessagesTest, StandardErrorIsKeptAsWritten) {
  ServerMessages messages;
  messages.add_stderr("fatal: '/srv/x.git' does not appear to be a git repository\n");
  messages.add_sideband("Counting objects: 3, done.\n");
  EXPECT_EQ(messages.lines(), Lines{"fatal: '/srv/x.git' does not appear to be a git repository"});
}

TEST(ServerMessagesTest, KeepsTheLastLinesAndCutsLongOnes) {
  ServerMessages messages;
  for (std::size_t i = 0; i < SERVER_MESSAGE_LINES + 10; ++i) {
    messages.add_stderr("line " + std::to_string(i) + "\n");
  }
  messages.add_stderr(std::string(SERVER_MESSAGE_LINE_BYTES * 4, 'x') + "\n");
  const Lines lines = messages.lines();
  ASSERT_EQ(lines.size(), SERVER_MESSAGE_LINES);
  EXPECT_EQ(lines.front(), "line 11");
  EXPECT_EQ(lines.back(), std::string(SERVER_MESSAGE_LINE_BYTES, 'x'));
}

TEST(ServerMessagesTest, LinesFollowTheMessage) {
  EXPECT_EQ(with_server_lines("git push origin main: declined", {"remote: a", "remote: b"}),
            "git push origin main: declined\nremote: a\nremote: b");
  EXPECT_EQ(with_server_lines("git fetch origin: failed", {}), "git fetch origin: failed");
}

}  // namespace
}  // namespace gitclient
