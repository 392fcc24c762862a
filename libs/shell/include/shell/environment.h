// Reading environment variables through a seam tests can replace.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace shell {

// Reads an environment variable; nothing when unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The process environment.
std::optional<std::string> process_env(const char* name);

}  // namespace shell
