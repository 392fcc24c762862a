// libgit2 failures as Error values.
#pragma once

#include <string>
#include <string_view>

#include "support/error.h"
#include "support/result.h"

namespace gitclient {

// libgit2's names for an error class and an error code, in camel case
// without prefix ("Net", "Index", "NotFound", "NotFastForward").
const char* git_error_class_name(int klass);
const char* git_error_code_name(int code);

// The outermost message of a libgit2 failure caused by a full disk.
inline constexpr const char* kNoSpaceLeft = "no space left on device";

// The last libgit2 error of this thread, rendered as
//   message; class=Name(n); code=Name(n)
// where the class part is left out for class none and the code part for the
// generic error (-1). `code` is the return value of the failed call. When the
// message reports a full disk, that error is wrapped in kNoSpaceLeft.
Error libgit2_error(int code);

// `text` without the class and code parts libgit2_error appends to a message
// ("; class=Net(12)", "; code=Auth(-16)"): for a failure known only as its
// chain text, what the window shows.
std::string without_diagnostics(std::string_view text);

// A libgit2 failure wrapped in a context message.
inline Error libgit2_error(int code, std::string context) {
  return Error::wrap(std::move(context), libgit2_error(code));
}

// Calls `git_libgit2_init` once per process; safe from any thread.
void ensure_libgit2();

}  // namespace gitclient
