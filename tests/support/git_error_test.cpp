/*
 * Tests how libgit2 failures become Error values. The message set with git_error_set_str is
 * rendered with "; class=Name(n)" and, except for plain GIT_ERROR, "; code=Name(n)". reason()
 * keeps only the outermost context and the innermost cause, without those suffixes.
 * without_diagnostics strips only well-formed suffixes and leaves look-alikes intact. The last
 * tests check open_repository's message for a non-repository and discovery from a subdirectory.
 */
#include "support/git_error.h"

#include <git2.h>
#include <gtest/gtest.h>

#include "engine/repository.h"
#include "support/repo_fixture.h"

namespace gitclient {
namespace {

TEST(GitErrorTest, RendersClassAndCode) {
  // libgit2 is initialised before its thread-local error state is set.
  ensure_libgit2();
  git_error_set_str(GIT_ERROR_NET, "connection reset");
  EXPECT_EQ(libgit2_error(GIT_EAUTH).text(), "connection reset; class=Net(12); code=Auth(-16)");
  git_error_set_str(GIT_ERROR_INDEX, "index is locked");
  // The generic GIT_ERROR code adds no code part, only the class.
  EXPECT_EQ(libgit2_error(GIT_ERROR).text(), "index is locked; class=Index(10)");
  git_error_set_str(GIT_ERROR_NET, "x");
  EXPECT_EQ(libgit2_error(GIT_ENONFASTFORWARD, "git push origin main").chain(),
            "git push origin main: x; class=Net(12); code=NotFastForward(-11)");
}

// The window shows the step and the reason: the outermost context and the
// innermost cause, without libgit2's class and code.
TEST(GitErrorTest, ReasonIsOutermostAndInnermostWithoutDiagnostics) {
  ensure_libgit2();
  git_error_set_str(GIT_ERROR_CHECKOUT, "1 conflict prevents checkout");
  const Error e = libgit2_error(GIT_ECONFLICT, "checkout tree for x").context("checkout x");
  EXPECT_EQ(e.chain(),
            "checkout x: checkout tree for x: 1 conflict prevents checkout; class=Checkout(20); "
            "code=Conflict(-13)");
  // The middle context, "checkout tree for x", is dropped along with the class and code.
  EXPECT_EQ(e.reason(), "checkout x: 1 conflict prevents checkout");
  git_error_set_str(GIT_ERROR_INDEX, "index is locked");
  EXPECT_EQ(libgit2_error(GIT_ERROR).reason(), "index is locked");
  EXPECT_EQ(Error("plain").reason(), "plain");
}

TEST(GitErrorTest, WithoutDiagnosticsDropsClassAndCodeOnly) {
  EXPECT_EQ(without_diagnostics("git push origin main: x; class=Net(12); code=NotFastForward(-11)"),
            "git push origin main: x");
  // Suffixes are removed even in the middle of a chain, leaving the ": " joins.
  EXPECT_EQ(without_diagnostics("a; class=Index(10): b; code=Locked(-14)"), "a: b");
  // Texts that only look alike stay.
  for (const char* kept : {"a; class=(12)", "a; class=Net(x)", "a; code=Auth(-16", "plain"}) {
    EXPECT_EQ(without_diagnostics(kept), kept);
  }
}

TEST(GitErrorTest, OpenRepositoryFailureMessage) {
  // An uninitialised directory, so discovery finds no repository.
  testing_support::TestRepo dir(/*init=*/false);
  auto r = open_repository(dir.str());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "no git repository at or above " + dir.str());
}

TEST(GitErrorTest, OpenRepositoryDiscoversUpwards) {
  testing_support::TestRepo repo;
  repo.write("sub/dir/file.txt", "x\n");
  auto r = open_repository((repo.path() / "sub" / "dir").string());
  ASSERT_TRUE(r.ok());
  auto wd = workdir_of((repo.path() / "sub").string());
  ASSERT_TRUE(wd.has_value());
  // The working directory comes back with a trailing slash.
  EXPECT_EQ(wd->string(), repo.str() + "/");
}

}  // namespace
}  // namespace gitclient
