// The branch named by a stash message: the text after "WIP on " up to the
// first colon; empty for every other message.
#include <cstdint>
#include <string>

#include "engine/snapshot.h"
#include "fuzz_check.h"

using namespace gitclient;
using fuzzing::escaped;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string message(fuzzing::as_text(data, size));
  const std::string branch = stash_branch(message);
  const std::string prefix = "WIP on ";
  if (!message.starts_with(prefix)) {
    FUZZ_CHECK(branch.empty(), escaped(message));
    return 0;
  }
  const std::string rest = message.substr(prefix.size());
  FUZZ_CHECK(branch.find(':') == std::string::npos, escaped(message));
  FUZZ_CHECK(rest.starts_with(branch), escaped(message));
  FUZZ_CHECK(branch.size() == rest.size() || rest[branch.size()] == ':', escaped(message));
  return 0;
}
