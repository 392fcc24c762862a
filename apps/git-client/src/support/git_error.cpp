/*
 * Renders libgit2's per-thread last error as an Error whose message carries a suffix naming its
 * class and code. The two name tables supply the words for that suffix. libgit2_error builds the
 * error with Error::with_diagnostic, so plain() and reason() can leave the suffix out.
 * without_diagnostics strips the same suffixes from text known only as a chain. ensure_libgit2
 * initialises the library once.
 */
#include "support/git_error.h"

#include <git2.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace gitclient {

// Any class value not listed here comes out as "Unknown"; the suffix still carries the number, so
// such classes stay distinguishable.
const char* git_error_class_name(int klass) {
  switch (klass) {
    case GIT_ERROR_NONE:
      return "None";
    case GIT_ERROR_NOMEMORY:
      return "NoMemory";
    case GIT_ERROR_OS:
      return "Os";
    case GIT_ERROR_INVALID:
      return "Invalid";
    case GIT_ERROR_REFERENCE:
      return "Reference";
    case GIT_ERROR_ZLIB:
      return "Zlib";
    case GIT_ERROR_REPOSITORY:
      return "Repository";
    case GIT_ERROR_CONFIG:
      return "Config";
    case GIT_ERROR_REGEX:
      return "Regex";
    case GIT_ERROR_ODB:
      return "Odb";
    case GIT_ERROR_INDEX:
      return "Index";
    case GIT_ERROR_OBJECT:
      return "Object";
    case GIT_ERROR_NET:
      return "Net";
    case GIT_ERROR_TAG:
      return "Tag";
    case GIT_ERROR_TREE:
      return "Tree";
    case GIT_ERROR_INDEXER:
      return "Indexer";
    case GIT_ERROR_SSL:
      return "Ssl";
    case GIT_ERROR_SUBMODULE:
      return "Submodule";
    case GIT_ERROR_THREAD:
      return "Thread";
    case GIT_ERROR_STASH:
      return "Stash";
    case GIT_ERROR_CHECKOUT:
      return "Checkout";
    case GIT_ERROR_FETCHHEAD:
      return "FetchHead";
    case GIT_ERROR_MERGE:
      return "Merge";
    case GIT_ERROR_SSH:
      return "Ssh";
    case GIT_ERROR_FILTER:
      return "Filter";
    case GIT_ERROR_REVERT:
      return "Revert";
    case GIT_ERROR_CALLBACK:
      return "Callback";
    case GIT_ERROR_CHERRYPICK:
      return "CherryPick";
    case GIT_ERROR_DESCRIBE:
      return "Describe";
    case GIT_ERROR_REBASE:
      return "Rebase";
    case GIT_ERROR_FILESYSTEM:
      return "Filesystem";
    case GIT_ERROR_PATCH:
      return "Patch";
    case GIT_ERROR_WORKTREE:
      return "Worktree";
    case GIT_ERROR_SHA:
      return "Sha";
    case GIT_ERROR_HTTP:
      return "Http";
    case GIT_ERROR_INTERNAL:
      return "Internal";
    default:
      return "Unknown";
  }
}

const char* git_error_code_name(int code) {
  switch (code) {
    case GIT_OK:
      return "Ok";
    case GIT_ERROR:
      return "GenericError";
    case GIT_ENOTFOUND:
      return "NotFound";
    case GIT_EEXISTS:
      return "Exists";
    case GIT_EAMBIGUOUS:
      return "Ambiguous";
    case GIT_EBUFS:
      return "BufSize";
    case GIT_EUSER:
      return "User";
    case GIT_EBAREREPO:
      return "BareRepo";
    case GIT_EUNBORNBRANCH:
      return "UnbornBranch";
    case GIT_EUNMERGED:
      return "Unmerged";
    case GIT_ENONFASTFORWARD:
      return "NotFastForward";
    case GIT_EINVALIDSPEC:
      return "InvalidSpec";
    case GIT_ECONFLICT:
      return "Conflict";
    case GIT_ELOCKED:
      return "Locked";
    case GIT_EMODIFIED:
      return "Modified";
    case GIT_EAUTH:
      return "Auth";
    case GIT_ECERTIFICATE:
      return "Certificate";
    case GIT_EAPPLIED:
      return "Applied";
    case GIT_EPEEL:
      return "Peel";
    case GIT_EEOF:
      return "Eof";
    case GIT_EINVALID:
      return "Invalid";
    case GIT_EUNCOMMITTED:
      return "Uncommitted";
    case GIT_EDIRECTORY:
      return "Directory";
    case GIT_EMERGECONFLICT:
      return "MergeConflict";
    case GIT_PASSTHROUGH:
      return "PassThrough";
    case GIT_ITEROVER:
      return "IterOver";
    case GIT_RETRY:
      return "Retry";
    case GIT_EMISMATCH:
      return "HashsumMismatch";
    case GIT_EINDEXDIRTY:
      return "IndexDirty";
    case GIT_EAPPLYFAIL:
      return "ApplyFail";
    case GIT_EOWNER:
      return "Owner";
    default:
      return "Unknown";
  }
}

Error libgit2_error(int code) {
  const ::git_error* last = git_error_last();
  int klass = GIT_ERROR_NONE;
  std::string text;
  // When no error is recorded, or it has no message, the result is a generic text with class none,
  // so the class part of the suffix is left out.
  if (last != nullptr && last->message != nullptr) {
    klass = last->klass;
    text = last->message;
  } else {
    text = "an unknown error occurred";
  }
  std::string diagnostic;
  if (klass != GIT_ERROR_NONE) {
    diagnostic += "; class=";
    diagnostic += git_error_class_name(klass);
    diagnostic += "(" + std::to_string(klass) + ")";
  }
  // Example: a call returning GIT_ENOTFOUND (-3) after a Reference (4) error gives "<message>;
  // class=Reference(4); code=NotFound(-3)"; a generic -1 with class none gives the bare message.
  if (code != GIT_ERROR) {
    diagnostic += "; code=";
    diagnostic += git_error_code_name(code);
    diagnostic += "(" + std::to_string(code) + ")";
  }
  // The suffix goes after the message, so the plain length marks where it starts.
  Error error = Error::with_diagnostic(std::move(text), diagnostic, code, klass);
  // libgit2 reports a failed write with the system's message; a full disk is
  // named first, in a few plain words, so that it reads as what it is.
  if (error.text().find(std::strerror(ENOSPC)) != std::string::npos) {
    // The wrapper takes the inner error's code and class, so callers that check them still see the
    // original failure; the words key lets the window show it translated.
    return Error::wrap(kNoSpaceLeft, std::move(error)).with_words("git-error-no-space-left");
  }
  return error;
}

std::string without_diagnostics(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  // Scans one byte at a time: a complete suffix part starting here is skipped whole, and any other
  // byte is copied.
  while (i < text.size()) {
    // "; class=Name(n)" or "; code=Name(n)": a word, then a signed number in
    // parentheses.
    bool dropped = false;
    for (const std::string_view key : {std::string_view("; class="), std::string_view("; code=")}) {
      if (text.substr(i, key.size()) != key) continue;
      std::size_t j = i + key.size();
      const std::size_t name_start = j;
      while (j < text.size() && std::isalpha(static_cast<unsigned char>(text[j]))) ++j;
      // A key without letters and a '(' after it is not a suffix; breaking leaves dropped false,
      // so the ';' is copied and scanning goes on from the next byte.
      if (j == name_start || j >= text.size() || text[j] != '(') break;
      ++j;
      if (j < text.size() && text[j] == '-') ++j;
      const std::size_t digits = j;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      // Example: "denied; code=Auth(-16)" skips past the ')' and gives "denied"; "x; code=Auth()"
      // has no digits and stays as it is.
      if (j == digits || j >= text.size() || text[j] != ')') break;
      i = j + 1;
      dropped = true;
      break;
    }
    if (!dropped) out += text[i++];
  }
  return out;
}

// call_once makes concurrent first callers wait until one of them has run git_libgit2_init; later
// calls return at once.
void ensure_libgit2() {
  static std::once_flag once;
  std::call_once(once, [] { git_libgit2_init(); });
}

}  // namespace gitclient
