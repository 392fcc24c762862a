// The repository itself: files that tools generate while the tests run stay
// out of it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/repo_fixture.h"

namespace {

using testing_support::run;

TEST(SourceTree, TracksNoPythonBytecode) {
  const auto listed = run({"git", "-C", SOURCE_DIR, "ls-files", "-z"});
  if (listed.status != 0) GTEST_SKIP() << "not a git checkout: " << listed.err;
  std::istringstream paths(listed.out);
  std::string path;
  while (std::getline(paths, path, '\0')) {
    EXPECT_EQ(path.find("__pycache__/"), std::string::npos) << path;
    EXPECT_FALSE(path.ends_with(".pyc")) << path;
  }
  // The test helpers' caches, written next to them by python, are ignored.
  EXPECT_EQ(run({"git", "-C", SOURCE_DIR, "check-ignore", "-q",
                 "tests/support/__pycache__/atspi_client.cpython-311.pyc"})
                .status,
            0);
}

}  // namespace
