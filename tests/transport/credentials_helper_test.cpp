// Credential helpers: definitions, shell words, the request and answer texts,
// and lookups that run real helpers (scripts and git credential-store).
#include <gtest/gtest.h>

#include <git2/sys/credential.h>

#include "http_test_support.h"
#include "support/git_error.h"
#include "support/git_handles.h"
#include "transport/credentials.h"
#include "transport/shell_words.h"

namespace {

using namespace http_test;
using namespace gitclient;
using Clock = std::chrono::steady_clock;
using Words = std::vector<std::string>;

// Each case pairs a text with the words split_shell_words must return, or nullopt when a quote is
// left open or a backslash ends the text. The rules follow sh: single quotes keep everything
// literally; inside double quotes a backslash is dropped only before a double quote, dollar,
// backtick, backslash or newline; a backslash-newline joins lines; "#" starts a comment only at
// the start of a word; nothing is expanded. Pieces that touch make one word, so a'b'"c"d gives
// "abcd".
TEST(ShellWordsTest, Splitting) {
  struct Case {
    const char* text;
    std::optional<Words> words;
  };
  const Case cases[] = {
      {"", Words{}},
      {"   \t\n ", Words{}},
      {"a b  c", Words{"a", "b", "c"}},
      {"store --file /tmp/x", Words{"store", "--file", "/tmp/x"}},
      {"'a b' c", Words{"a b", "c"}},
      {"'a\\b'", Words{"a\\b"}},
      {"\"a b\" c", Words{"a b", "c"}},
      {"\"a\\\"b\"", Words{"a\"b"}},
      {"\"a\\$b\\`c\\\\d\"", Words{"a$b`c\\d"}},
      {"\"a\\nb\"", Words{"a\\nb"}},  // before other characters the backslash stays
      {"\"a\\\nb\"", Words{"ab"}},
      {"a\\ b", Words{"a b"}},
      {"a\\\nb", Words{"ab"}},
      {"a\\\n b", Words{"a", "b"}},
      {"''", Words{""}},
      {"\"\" x", Words{"", "x"}},
      {"a'b'\"c\"d", Words{"abcd"}},
      {"# all comment", Words{}},
      {"a # comment\nb", Words{"a", "b"}},
      {"a#b", Words{"a#b"}},                    // not at the start of a word
      {"$HOME ~ *", Words{"$HOME", "~", "*"}},  // no expansion
      {"'unterminated", std::nullopt},
      {"\"unterminated", std::nullopt},
      {"\"a\\\"", std::nullopt},
      {"trailing\\", std::nullopt},
  };
  // The text is printed in brackets so that an empty or blank-only case stays visible in a failure
  // message.
  for (const auto& c : cases) {
    EXPECT_EQ(split_shell_words(c.text), c.words) << "[" << c.text << "]";
  }
}

// needs_shell must be true only where an unquoted character would make sh do more than split
// words: expansion, pipes and command lists, redirection, subshells, globs, a leading tilde or a
// newline. The same characters inside single quotes or after a backslash give false. Inside double
// quotes the separators give false, while a dollar sign still expands and gives true.
TEST(ShellWordsTest, NeedsShell) {
  struct Case {
    const char* text;
    bool shell;
  };
  const Case cases[] = {
      {"git credential-store --file /x", false},
      {"a $HOME", true},
      {"a `id`", true},
      {"a \"$HOME\"", true},
      {"a '$HOME'", false},
      {"a \\$HOME", false},
      {"a|b", true},
      {"a;b", true},
      {"a&b", true},
      {"a > f", true},
      {"a < f", true},
      {"(a)", true},
      {"a*", true},
      {"a?", true},
      {"[a]", true},
      {"~/x", true},
      {"'a|b;c'", false},
      {"\"a|b;c\"", false},
      {"\"it's\" plain", false},
      {"'say \"hi\"' x", false},
      {"a\\|b", false},
      // A newline starts a second command: run directly, both lines would
      // become the arguments of the first.
      {"store\nrm -f x", true},
      {"store 'a\nb'", false},
  };
  for (const auto& c : cases) EXPECT_EQ(needs_shell(c.text), c.shell) << c.text;
}

// helper_command turns a credential.helper value into a program with arguments plus an equivalent
// text for sh, or into sh text alone. A bare name such as "store" gets the prefix "git
// credential-". A leading "!" is dropped and makes the command shell-only. In these cases the
// Windows-style executables come back single-quoted in the sh text, and an embedded quote is
// written as '\'', so it's.exe becomes 'it'\''s.exe'.
TEST(CredentialHelperTest, DefinitionToCommand) {
  struct Case {
    const char* definition;
    // A null error marks a case that must succeed; otherwise the exact message text is compared.
    const char* error;  // nullptr: success
    bool shell_only;
    const char* shell_text;
    const char* program;
    Words args;
  };
  const Case cases[] = {
      {"store", nullptr, false, "git credential-store", "git", {"credential-store"}},
      {"  store --file /tmp/c  ",
       nullptr,
       false,
       "git credential-store --file /tmp/c",
       "git",
       {"credential-store", "--file", "/tmp/c"}},
      {"cache --timeout=300",
       nullptr,
       false,
       "git credential-cache --timeout=300",
       "git",
       {"credential-cache", "--timeout=300"}},
      {"/usr/bin/helper 'a b'",
       nullptr,
       false,
       "/usr/bin/helper 'a b'",
       "/usr/bin/helper",
       {"a b"}},
      {"!f() { echo x; }; f", nullptr, true, "f() { echo x; }; f", "", {}},
      {"! spaced", nullptr, true, " spaced", "", {}},
      {"C:/Tools/helper.exe --opt",
       nullptr,
       false,
       "'C:/Tools/helper.exe' --opt",
       "C:/Tools/helper.exe",
       {"--opt"}},
      {"\"C:/Program Files/it's.exe\" x",
       nullptr,
       false,
       "'C:/Program Files/it'\\''s.exe' x",
       "C:/Program Files/it's.exe",
       {"x"}},
      {"'\\\\server\\share\\h.exe'",
       nullptr,
       false,
       "'\\\\server\\share\\h.exe'",
       "\\\\server\\share\\h.exe",
       {}},
      // Any white space ends the executable, and the shell form must split
      // there too (sh splits only at blanks).
      {"C:/x.exe\r--opt", nullptr, false, "'C:/x.exe' --opt", "C:/x.exe", {"--opt"}},
      {"\"C:/x.exe\"\fy", nullptr, false, "'C:/x.exe' y", "C:/x.exe", {"y"}},
      {"\"C:/x.exe", "unterminated Git helper executable quote", false, "", "", {}},
      {"\"C:/x.exe\"y",
       "Git helper executable quote must end at an argument boundary",
       false,
       "",
       "",
       {}},
      {"store 'open", "invalid quoting in Git credential helper", false, "", "", {}},
      {"store \\", "invalid quoting in Git credential helper", false, "", "", {}},
      {"   ", "empty Git credential helper", false, "", "", {}},
      {"# only a comment", "empty Git credential helper", false, "", "", {}},
      // Behind "git credential-" a "#" is no comment: both forms run the
      // same words, and quoting the comment left open is refused.
      {"#x\nstore", nullptr, false, "git credential-#x\nstore", "git", {"credential-#x", "store"}},
      {"#'\nstore", "invalid quoting in Git credential helper", false, "", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.definition);
    auto cmd = helper_command(c.definition);
    // On an expected failure the remaining fields are placeholders, so they are not checked.
    if (c.error != nullptr) {
      ASSERT_FALSE(cmd.ok());
      EXPECT_EQ(cmd.error().text(), c.error);
      continue;
    }
    ASSERT_TRUE(cmd.ok()) << cmd.error().text();
    EXPECT_EQ(cmd->shell_only, c.shell_only);
    EXPECT_EQ(cmd->shell_text, c.shell_text);
    // A shell-only command has no separate program or argument list, so only shell_text is
    // compared for it.
    if (!c.shell_only) {
      EXPECT_EQ(cmd->program, c.program);
      EXPECT_EQ(cmd->args, c.args);
    }
  }
}

// The request is key=value lines ended by an empty line. path appears only once the scope has one,
// and username only when one is passed.
TEST(CredentialHelperTest, RequestText) {
  CredentialScope scope;
  scope.protocol = "https";
  scope.host = "example.com:8443";
  EXPECT_EQ(helper_request_text(scope, std::nullopt)->str(),
            "protocol=https\nhost=example.com:8443\n\n");
  scope.path = "team/repo.git";
  EXPECT_EQ(helper_request_text(scope, std::string("alice"))->str(),
            "protocol=https\nhost=example.com:8443\npath=team/repo.git\nusername=alice\n\n");
  // A line break or NUL in the user name could end its line early and add a key the caller never
  // sent, so each one is refused. The third string is built with an explicit length of 3 so that
  // the NUL stays inside it rather than ending the literal.
  for (const std::string& bad :
       {std::string("a\nb"), std::string("a\rb"), std::string("a\0b", 3)}) {
    auto text = helper_request_text(scope, bad);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().text(), "invalid credential username");
  }
}

// read_helper_answer fills only values that are still empty. The first username= and password=
// lines win, and a value known before the call is kept. Reading stops at the first empty line, and
// a trailing CR is dropped. Only the first "=" separates the key from the value, so "password=a=b"
// gives "a=b". A last line without a newline still counts.
TEST(CredentialHelperTest, AnswerReading) {
  struct Case {
    const char* answer;
    std::optional<std::string> known_user;
    std::optional<std::string> known_password;
    std::optional<std::string> user;
    std::optional<std::string> password;
  };
  const Case cases[] = {
      {"username=bob\npassword=pw\n", {}, {}, "bob", "pw"},
      {"password=first\npassword=second\n", {}, {}, {}, "first"},
      {"username=bob\npassword=pw\n",
       "alice",
       {},
       "alice",
       "pw"},                                                     // a known name is never replaced
      {"username=bob\npassword=new\n", {}, "old", "bob", "old"},  // nor a known password
      {"quit=1\nusername=bob\n\npassword=late\n", {}, {}, "bob", {}},  // stops at the empty line
      {"username=bob\r\npassword=pw\r\n", {}, {}, "bob", "pw"},
      {"password=a=b\n", {}, {}, {}, "a=b"},
      {"password=\n", {}, {}, {}, ""},
      {"", {}, {}, {}, {}},
      {"username=tail-without-newline", {}, {}, "tail-without-newline", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Both values start empty unless the case supplies a known one, which is how the "never
    // replaced" cases are set up.
    std::optional<SecretString> user, password;
    if (c.known_user) user.emplace(*c.known_user);
    if (c.known_password) password.emplace(*c.known_password);
    read_helper_answer(c.answer, user, password);
    // Comparing optionals tells an absent value apart from an empty one, as in the "password=\n"
    // case.
    EXPECT_EQ(user ? std::optional<std::string>(user->str()) : std::nullopt, c.user);
    EXPECT_EQ(password ? std::optional<std::string>(password->str()) : std::nullopt, c.password);
  }
}

// Lookups that run real helpers.
class CredentialLookupTest : public ::testing::Test {
 protected:
  // The scope starts with a host and no path, user name or helpers; each test adds what it checks.
  CredentialLookupTest() : dir_("gc-helpers") {
    scope_.url = "https://example.com/team/repo.git";
    scope_.protocol = "https";
    scope_.host = "example.com";
  }

  // A helper script that records its arguments and input, then prints `answer`.
  std::string script(const std::string& name, const std::string& answer, int status = 0) {
    // The script appends "args:" with its arguments, then its whole standard input, to the shared
    // log. A test can therefore see both the operation word and the request of every call. The
    // answer is printed with no newline added. Because the answer sits inside single quotes in the
    // script, it must not contain a single quote.
    const fs::path path = dir_.path() / name;
    write_file(path, "#!/bin/sh\n{ echo \"args:$*\"; cat; } >> '" + log().string() +
                         "'\nprintf '%s' '" + answer + "'\nexit " + std::to_string(status) + "\n");
    // The execute bit is needed because plain definitions are run directly as programs, not
    // through sh.
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  // Every script in a test appends to this one file, so its contents show the calls in the order
  // they ran.
  fs::path log() const { return dir_.path() / "calls.log"; }

  // The limit becomes one absolute deadline for the whole lookup, not a timeout for each helper.
  Result<Credentials> lookup(Clock::duration limit = std::chrono::seconds(5)) {
    return lookup_credentials(scope_, Clock::now() + limit);
  }
  // A result becomes "user:password" on success or the error text on failure, so both kinds of
  // case compare as strings.
  static std::string describe(const Result<Credentials>& r) {
    return r.ok() ? r->username.str() + ":" + r->password.str() : r.error().text();
  }

  TempDir dir_;
  CredentialScope scope_;
};

// fails.sh exits 1, so its answer is ignored. pw.sh supplies the password. both.sh then adds only
// bob, because the password is already known. never.sh is not run once both values are set, which
// gives "bob:from-first".
TEST_F(CredentialLookupTest, HelpersAreAskedInOrderUntilBothValuesAreKnown) {
  scope_.helpers = {
      script("fails.sh", "username=x\npassword=y\n", 1), script("pw.sh", "password=from-first\n"),
      script("both.sh", "username=bob\npassword=from-second\n"), script("never.sh", "")};
  EXPECT_EQ(describe(lookup()), "bob:from-first");
  // The user name learned from the third helper was not sent to anyone
  // before it; the fourth was never asked.
  EXPECT_EQ(read_file(log()),
            "args:get\nprotocol=https\nhost=example.com\n\n"
            "args:get\nprotocol=https\nhost=example.com\n\n"
            "args:get\nprotocol=https\nhost=example.com\n\n");
}

// The configured name alice is sent after path, and it is kept even though the helper answers with
// a different name.
TEST_F(CredentialLookupTest, KnownUserNameIsSentAndKept) {
  scope_.username = "alice";
  scope_.path = "team/repo.git";
  scope_.helpers = {script("other.sh", "username=mallory\npassword=pw\n")};
  EXPECT_EQ(describe(lookup()), "alice:pw");
  EXPECT_EQ(read_file(log()),
            "args:get\nprotocol=https\nhost=example.com\npath=team/repo.git\nusername=alice\n\n");
}

// The name carol learned from user.sh is added to the request sent to pw.sh.
TEST_F(CredentialLookupTest, NameLearnedFromOneHelperGoesToTheNext) {
  scope_.helpers = {script("user.sh", "username=carol\n"), script("pw.sh", "password=pw\n")};
  EXPECT_EQ(describe(lookup()), "carol:pw");
  EXPECT_EQ(read_file(log()),
            "args:get\nprotocol=https\nhost=example.com\n\n"
            "args:get\nprotocol=https\nhost=example.com\nusername=carol\n\n");
}

// The function prints its first argument as the password, so "sh-user:get" shows that the
// operation word reaches the shell text as an argument. Reading standard input drains the request.
TEST_F(CredentialLookupTest, ShellDefinitionsGetGetAppended) {
  scope_.helpers = {"!f() { cat >/dev/null; echo username=sh-user; echo \"password=$1\"; }; f"};
  EXPECT_EQ(describe(lookup()), "sh-user:get");
}

// "store" expands to git credential-store, which reads the file written by store_credentials.
TEST_F(CredentialLookupTest, CredentialStoreByName) {
  const fs::path store = dir_.path() / "store";
  store_credentials(store, "https", "example.com", "dave", "st0red");
  scope_.helpers = {"store --file " + store.string()};
  EXPECT_EQ(describe(lookup()), "dave:st0red");
}

// All cases share one fixture, and each resets helpers and username. A helper that exits non-zero
// counts as giving no answer. A password without a user name is not enough. The byte 0xE9 on its
// own is not valid UTF-8, so that answer is refused as text. A user name with a line break fails
// when the request is built.
TEST_F(CredentialLookupTest, Failures) {
  struct Case {
    const char* name;
    std::vector<std::string> helpers;
    std::optional<std::string> username;
    std::string message;
  };
  const Case cases[] = {
      {"no helpers", {}, std::nullopt, "authentication failed: configure a Git credential helper"},
      {"only a password",
       {script("pw.sh", "password=x\n")},
       std::nullopt,
       "authentication failed: configure a Git credential helper"},
      {"every helper fails",
       {script("bad.sh", "username=a\npassword=b\n", 2)},
       std::nullopt,
       "authentication failed: configure a Git credential helper"},
      {"invalid text",
       {script("latin1.sh", "password=caf\xE9\n")},
       std::nullopt,
       "Git credential helper returned invalid text"},
      {"bad quoting", {"store 'open"}, std::nullopt, "invalid quoting in Git credential helper"},
      {"user name with a line break",
       {script("ok.sh", "password=x\n")},
       std::string("eve\nhost=evil"),
       "invalid credential username"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    scope_.helpers = c.helpers;
    scope_.username = c.username;
    EXPECT_EQ(describe(lookup()), c.message);
  }
}

// sleep 10 outlasts the 500 ms deadline, so the helper has to be stopped and the lookup must
// return well within 3 s. After that, a deadline already in the past fails before any helper
// starts. The absent log proves it, since the shell helper used first never writes the log.
TEST_F(CredentialLookupTest, SlowHelperIsStoppedAtTheDeadline) {
  scope_.helpers = {"!sleep 10; echo"};
  const auto started = Clock::now();
  EXPECT_EQ(describe(lookup(std::chrono::milliseconds(500))),
            "Git credential helper failed or timed out");
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));

  scope_.helpers = {script("ok.sh", "username=a\npassword=b\n")};
  EXPECT_EQ(describe(lookup_credentials(scope_, Clock::now() - std::chrono::seconds(1))),
            "Git credential helper timed out");
  EXPECT_FALSE(fs::exists(log()));  // never started
}

// A PATH with git but without sh.
class NoShellTest : public CredentialLookupTest {
 protected:
  // PATH is replaced by a directory that holds only a git symlink. sh can then no longer be found
  // on PATH, while git credential-store still can.
  NoShellTest() : bin_("gc-nosh"), path_("PATH", bin_.str()) {
    fs::create_symlink("/usr/bin/git", bin_.path() / "git");
  }
  // bin_ must stay declared before path_, because path_ is initialized from bin_.str() and members
  // are built in declaration order.
  TempDir bin_;
  ScopedEnv path_;
};

TEST_F(NoShellTest, PlainDefinitionsRunWithoutAShell) {
  const fs::path store = dir_.path() / "store";
  {
    // The full PATH is set only while the store file is written; leaving the block puts back the
    // shell-less PATH before the lookup.
    ScopedEnv full_path("PATH", "/usr/bin:/bin");
    store_credentials(store, "https", "example.com", "erin", "pw");
  }
  scope_.helpers = {"store --file " + store.string()};
  EXPECT_EQ(describe(lookup()), "erin:pw");
}

TEST_F(NoShellTest, DefinitionsThatNeedAShellFail) {
  // $HOME needs expansion, so this definition cannot run directly, and the lookup reports that a
  // shell is needed. The "!" form is shell-only, so without sh it simply fails to run.
  scope_.helpers = {"store --file $HOME/store"};
  EXPECT_EQ(describe(lookup()),
            "configured Git credential helper requires an installed shell for expansion");
  scope_.helpers = {"!echo password=x"};
  EXPECT_EQ(describe(lookup()), "Git credential helper failed or timed out");
}

// The libgit2 credentials callback of fetch and push.
TEST(CredentialCallbackTest, OffersEachTypeOnceInOrder) {
  ensure_libgit2();
  TestRepo repo;
  TempDir dir("gc-cb");
  const fs::path store = dir.path() / "store";
  store_credentials(store, "https", "example.com", "frank", "pw");
  repo.git({"config", "credential.helper", "store --file " + store.string()});
  repo.git({"config", "credential.username", "configured"});
  git_repository* raw = nullptr;
  ASSERT_EQ(git_repository_open(&raw, repo.str().c_str()), 0);
  RepositoryPtr handle(raw);
  git_config* cfg = nullptr;
  ASSERT_EQ(git_repository_config(&cfg, handle.get()), 0);
  ConfigPtr config(cfg);

  // The state carries over between calls, and each call with the same state moves on to the next
  // type. With every type allowed, five calls give userpass, an agent key, a username, default and
  // then the error.
  CredentialCallbackState state;
  state.config = config.get();
  const unsigned all = GIT_CREDENTIAL_USERPASS_PLAINTEXT | GIT_CREDENTIAL_SSH_KEY |
                       GIT_CREDENTIAL_USERNAME | GIT_CREDENTIAL_DEFAULT;
  const auto offer = [&](const char* user_from_url) -> std::string {
    git_credential* out = nullptr;
    const int rc =
        credentials_callback(&out, "https://example.com/r.git", user_from_url, all, &state);
    // On a negative return the message is taken from libgit2's last error and returned in place of
    // a type name.
    if (rc < 0) return git_error_last()->message;
    // The caller owns the returned credential; the wrapper frees it when the lambda returns.
    CredentialPtr owned(out);
    switch (out->credtype) {
      case GIT_CREDENTIAL_USERPASS_PLAINTEXT:
        return "userpass";
      case GIT_CREDENTIAL_SSH_KEY:
        // The agent credential carries the user name taken from the URL.
        return "agent:" + std::string(git_credential_get_username(out));
      case GIT_CREDENTIAL_USERNAME:
        return "username:" + std::string(git_credential_get_username(out));
      case GIT_CREDENTIAL_DEFAULT:
        return "default";
      default:
        return "other";
    }
  };
  EXPECT_EQ(offer("frank"), "userpass");
  EXPECT_EQ(offer("frank"), "agent:frank");
  EXPECT_EQ(offer("frank"), "username:frank");
  EXPECT_EQ(offer("frank"), "default");
  EXPECT_EQ(offer("frank"),
            "authentication failed: configure a Git credential helper or SSH agent");

  // Assigning a fresh state resets the progress, so the next call starts again from the first
  // type.
  CredentialCallbackState fresh;
  fresh.config = config.get();
  state = fresh;
  // Without a user name in the URL: no agent key; the configured name.
  git_credential* out = nullptr;
  // Without a user name in the URL the SSH key type is passed over, and the username credential
  // falls back to credential.username.
  ASSERT_EQ(credentials_callback(&out, "git://example.com/r.git", nullptr,
                                 GIT_CREDENTIAL_SSH_KEY | GIT_CREDENTIAL_USERNAME, &state),
            0);
  CredentialPtr owned(out);
  EXPECT_EQ(out->credtype, GIT_CREDENTIAL_USERNAME);
  EXPECT_STREQ(git_credential_get_username(out), "configured");
}

}  // namespace
