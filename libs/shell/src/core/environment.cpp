/*
 * Looks up a variable in the process environment, giving no value when unset.
 */
#include "shell/environment.h"

#include <cstdlib>

namespace shell {

std::optional<std::string> process_env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

}  // namespace shell
