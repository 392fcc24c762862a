/*
 * Turns a failing step's English text, such as "checkout main", back into a catalogue key and the
 * values that filled its placeholders, so the step can be shown in the user's language. Each
 * pattern in the table is split into literal and placeholder pieces, and the patterns are tried in
 * table order. The first pattern that consumes the whole text wins. A placeholder takes the
 * shortest non-empty stretch up to the next literal, and the last placeholder takes the rest.
 */
#include "app/step_texts.h"

#include <string>
#include <utility>
#include <vector>

namespace gitclient {

namespace {

// Order matters because the first match wins. "git add (deletion) {path}" must come before "git
// add {path}", which would also match "git add (deletion) a.c" with the path "(deletion) a.c".
// Patterns without placeholders, such as "merge" and "git reset HEAD", match only their exact
// text, so "merge main" falls through to "merge {branch}".
constexpr StepPattern kSteps[] = {
    {"create branch {name}", "git-step-create-branch"},
    {"delete branch {name}", "git-step-delete-branch"},
    {"checkout {name}", "git-step-checkout"},
    {"create tag {name}", "git-step-create-tag"},
    {"delete tag {name}", "git-step-delete-tag"},
    {"merge", "git-step-merge-plain"},
    {"merge {branch}", "git-step-merge"},
    {"create commit", "git-step-create-commit"},
    {"amend commit", "git-step-amend-commit"},
    {"git add (deletion) {path}", "git-step-stage-deletion"},
    {"git add {path}", "git-step-stage"},
    {"git reset HEAD", "git-step-unstage-all"},
    {"git reset HEAD -- {path}", "git-step-unstage"},
    {"git restore {path}", "git-step-discard"},
    {"discard lines of {path}", "git-step-discard-lines"},
    {"git discard hunk {hunk} of {path}", "git-step-discard-hunk"},
    {"git reset --{mode} {commit}", "git-step-reset"},
    {"git stash push", "git-step-stash-push"},
    {"git stash apply stash@{{{index}}}", "git-step-stash-apply"},
    {"git stash drop stash@{{{index}}}", "git-step-stash-drop"},
    {"git stash show stash@{{{index}}}", "git-step-stash-show"},
    {"git merge --abort", "git-step-merge-abort"},
    {"git cherry-pick --abort", "git-step-cherry-pick-abort"},
    {"git revert --abort", "git-step-revert-abort"},
    {"git remote add {name}", "git-step-remote-add"},
    {"git remote remove {name}", "git-step-remote-remove"},
    {"git remote rename {from} {to}", "git-step-remote-rename"},
    {"git remote set-url {name}", "git-step-remote-set-url"},
    {"set upstream of {branch}", "git-step-set-upstream"},
    {"git init {path}", "git-step-init"},
    {"git blame {path}", "git-step-blame"},
    {"history of {path}", "git-step-history"},
    {"search the history", "git-step-search-history"},
    {"cannot pull over local changes", "git-step-pull-over-changes"},
};

// A pattern's pieces: literal text, or a placeholder's name.
struct Piece {
  // Literal text, or the placeholder's name without its braces when placeholder is true.
  std::string text;
  bool placeholder = false;
};

// Splits a pattern into alternating pieces: consecutive literal characters join one piece, and a
// doubled brace becomes one literal brace. For "stash@{{{index}}}" this gives the literal
// "stash@{", the placeholder "index" and the literal "}".
std::vector<Piece> pieces_of(std::string_view pattern) {
  std::vector<Piece> out;
  const auto literal = [&](char c) {
    // A new literal piece starts at the beginning and after each placeholder, so two literal
    // pieces are never adjacent.
    if (out.empty() || out.back().placeholder) out.push_back({});
    out.back().text += c;
  };
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
      literal(c);
      ++i;
    } else if (c == '{') {
      // The name runs to the first closing brace; every placeholder in the table is closed.
      const std::size_t close = pattern.find('}', i);
      out.push_back({std::string(pattern.substr(i + 1, close - i - 1)), true});
      i = close;
    } else {
      literal(c);
    }
  }
  return out;
}

// Returns each placeholder's name with the text it took, in pattern order, or nothing as soon as a
// literal differs or text is left over.
std::optional<std::vector<std::pair<std::string, std::string>>> match(std::string_view pattern,
                                                                      std::string_view text) {
  const std::vector<Piece> pieces = pieces_of(pattern);
  std::vector<std::pair<std::string, std::string>> values;
  std::size_t at = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const Piece& piece = pieces[i];
    if (!piece.placeholder) {
      if (text.substr(at, piece.text.size()) != piece.text) return std::nullopt;
      at += piece.text.size();
      continue;
    }
    // A placeholder runs to the next literal's first place after one
    // character, the last one to the end.
    std::size_t end = text.size();
    // Searching from at + 1 keeps the value at least one character long. For "git remote rename a
    // b", {from} starts at 18 and the next space is at 19, so from is "a" and to is "b". With "a b
    // c" after "rename", to would be "b c".
    if (i + 1 < pieces.size()) {
      end = text.find(pieces[i + 1].text, at + 1);
      if (end == std::string_view::npos) return std::nullopt;
    }
    // Only the last placeholder can reach this check empty, when the literals before it already
    // consumed the whole text.
    if (end <= at) return std::nullopt;
    values.emplace_back(piece.text, std::string(text.substr(at, end - at)));
    at = end;
  }
  // Text left after the last piece means the pattern covered only a prefix, so "merge main" does
  // not match the plain "merge".
  if (at != text.size()) return std::nullopt;
  return values;
}

}  // namespace

// The span views the static table, so it stays valid for the whole run.
std::span<const StepPattern> step_patterns() {
  return kSteps;
}

// Wraps the first matching pattern's key and its placeholder values as the error's words; a step
// that no pattern matches gives nothing.
std::optional<Error::Words> step_words(std::string_view step) {
  for (const StepPattern& s : kSteps) {
    if (auto values = match(s.pattern, step))
      return Error::Words{std::string(s.key), std::move(*values)};
  }
  return std::nullopt;
}

}  // namespace gitclient
