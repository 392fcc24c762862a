/*
 * Tests Error context chaining and the Result and Status types. Each context call wraps the
 * current error as the cause of a new outer message. text() returns only the outermost message,
 * and chain() joins all of them with ": ". half and chain_half show a failing Result being wrapped
 * and returned as a Status.
 */
#include "support/error.h"
#include "support/result.h"

#include <gtest/gtest.h>

namespace gitclient {
namespace {

TEST(ErrorTest, TextIsOutermostChainJoinsAll) {
  Error e = Error("libgit2 says no").context("git add a.txt").context("could not stage changes");
  EXPECT_EQ(e.text(), "could not stage changes");
  EXPECT_EQ(e.chain(), "could not stage changes: git add a.txt: libgit2 says no");
}

TEST(ErrorTest, WrapKeepsCodeAndClassOfCause) {
  // The code and class set on the innermost error remain readable through the wrapper.
  Error e = Error("auth", -16, 12).context("git fetch origin");
  EXPECT_EQ(e.code(), -16);
  EXPECT_EQ(e.klass(), 12);
  ASSERT_NE(e.cause(), nullptr);
  EXPECT_EQ(e.cause()->text(), "auth");
}

Result<int> half(int v) {
  if (v % 2 != 0) return Error("odd");
  return v / 2;
}

Status chain_half(int v, int& out) {
  auto r = half(v);
  // Moves the error out of r and adds "halving" as the outer context.
  if (!r) return std::move(r).error().context("halving");
  out = *r;
  return {};
}

TEST(ResultTest, ValueAndErrorPaths) {
  int out = 0;
  EXPECT_TRUE(chain_half(8, out).ok());
  EXPECT_EQ(out, 4);
  Status s = chain_half(3, out);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().chain(), "halving: odd");
}

}  // namespace
}  // namespace gitclient
