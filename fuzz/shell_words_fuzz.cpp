// The shell-word splitter and the helper-definition reader. Any list of
// words, single-quoted and joined, splits back into the same list; and a
// helper definition must name the same command whether it runs through
// "sh -c" (its shell text) or directly (program and arguments).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "transport/credentials.h"
#include "transport/shell_words.h"

using namespace gitclient;
using fuzzing::escaped;

namespace {

std::string single_quoted(std::string_view word) {
  std::string out = "'";
  for (const char c : word) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += "'";
  return out;
}

std::string join_quoted(const std::vector<std::string>& words, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += separator;
    out += single_quoted(words[i]);
  }
  return out;
}

std::string show(const std::vector<std::string>& words) {
  std::string out = "[";
  for (const auto& w : words) out += "<" + escaped(w) + ">";
  return out + "]";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(fuzzing::as_text(data, size));

  // 1. Splitting arbitrary text, then quoting and joining what came out.
  const auto words = split_shell_words(input);
  if (words) {
    for (const std::string_view separator : {" ", "\t", " \\\n "}) {
      const auto again = split_shell_words(join_quoted(*words, separator));
      FUZZ_CHECK(again && *again == *words, escaped(input) + " -> " + show(*words));
    }
  }
  (void)needs_shell(input);

  // 2. Arbitrary words (separated by NUL in the input) survive quoting.
  std::vector<std::string> list;
  if (!input.empty()) {
    for (std::size_t start = 0;;) {
      const std::size_t nul = input.find('\0', start);
      list.emplace_back(input.substr(start, nul - start));
      if (nul == std::string::npos) break;
      start = nul + 1;
    }
  }
  const auto split = split_shell_words(join_quoted(list, " "));
  FUZZ_CHECK(split && *split == list, show(list));
  FUZZ_CHECK(!needs_shell(join_quoted(list, " ")), show(list) + ": quoted words need a shell");

  // 3. A helper definition: the shell form and the direct form agree.
  auto command = helper_command(input);
  if (!command.ok()) return 0;
  if (command->shell_only) {
    FUZZ_CHECK(!input.empty() && input.front() == '!' && command->shell_text == input.substr(1),
               escaped(input));
    return 0;
  }
  FUZZ_CHECK(!command->program.empty(), escaped(input));
  FUZZ_CHECK(command->program == "git" || command->program.front() == '/' ||
                 starts_with_windows_absolute_path(command->program),
             escaped(input));
  if (command->program == "git") {
    FUZZ_CHECK(!command->args.empty() && command->args.front().starts_with("credential-"),
               escaped(input));
  }
  // Without a shell the helper runs directly, but only when its shell text
  // needs no shell; then both forms must run the very same words.
  if (needs_shell(command->shell_text)) return 0;

  std::vector<std::string> direct{command->program};
  direct.insert(direct.end(), command->args.begin(), command->args.end());
  const auto through_shell = split_shell_words(command->shell_text);
  FUZZ_CHECK(through_shell && *through_shell == direct,
             escaped(input) + ": sh runs " + (through_shell ? show(*through_shell) : "nothing") +
                 ", direct runs " + show(direct));
  return 0;
}
