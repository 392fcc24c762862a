// The steps that failures name ("create branch x", "checkout x", "git add
// a.c"), known by their English text, in the user's language: the engine
// writes a step as the context of its failure.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "support/error.h"

namespace gitclient {

// One step: its English text as a pattern ("create branch {name}"; "{{" and
// "}}" stand for braces) and the key of its text in the catalogue, whose
// en-US text is that pattern.
struct StepPattern {
  std::string_view pattern;
  std::string_view key;
};

// Every step the engine names that the window shows.
std::span<const StepPattern> step_patterns();

// The words of `step` when it matches one of the patterns (each placeholder
// filled by at least one character).
std::optional<Error::Words> step_words(std::string_view step);

}  // namespace gitclient
