// The main of every test binary: a hermetic environment, then GoogleTest.
#include <gtest/gtest.h>

#include "support/repo_fixture.h"

int main(int argc, char** argv) {
  testing_support::isolate_git_environment();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
