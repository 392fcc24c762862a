/*
 * Turns failures and catalogue keys into text in the user's language. `filled` substitutes named
 * placeholders into a catalogue pattern, and `words_text` builds on it, recursing through an
 * Error::Words tree of nested parts, notes and a tail. `error_part_text` renders one link of an
 * Error chain. `error_reason` and `error_chain_text` walk the chain and join the parts with the
 * catalogue's "git-error-in-step" pattern. Both return the engine's own text unchanged when the
 * catalogue is in its default locale and not in pseudo mode. `resolve_first_message` maps the
 * engine's words for an action to a plural catalogue key.
 */
#include "app/error_texts.h"

#include <cstdint>

#include "app/step_texts.h"
#include "engine/conflict_ops.h"
#include "support/git_error.h"

namespace gitclient {

namespace {

// Copies `text` and replaces each `{name}` whose name appears in `args` with its value, turning
// doubled braces into single ones. For example, "{n} files, {{x}}" with n=3 gives "3 files, {x}".
// A name not found in `args`, or a `{` with no closing `}`, is copied as it stands, so "{missing}"
// stays in the output. When a name is listed twice, the first pair wins.
std::string filled(const std::string& text,
                   const std::vector<std::pair<std::string, std::string>>& args) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A doubled brace is checked before a placeholder, so "{{n}}" never looks up `n`. Skipping the
    // second brace keeps it from opening a placeholder of its own.
    if ((c == '{' || c == '}') && i + 1 < text.size() && text[i + 1] == c) {
      out += c;
      ++i;
      continue;
    }
    if (c == '{') {
      const std::size_t close = text.find('}', i + 1);
      // The name runs up to the next `}`, so no nesting is possible: in "{a{b}" the name looked up
      // is "a{b".
      if (close != std::string::npos) {
        const std::string_view name(text.data() + i + 1, close - i - 1);
        bool filled = false;
        for (const auto& [arg, value] : args) {
          if (arg != name) continue;
          out += value;
          filled = true;
          break;
        }
        if (filled) {
          // On a match the index jumps to the closing brace, and the loop's ++i moves past it. On
          // no match the `{` falls through and is copied like any other character.
          i = close;
          continue;
        }
      }
    }
    out += c;
  }
  return out;
}

// `cause` after the step it stopped, as the language joins them.
std::string in_step(const shell::I18nManager& catalogue, const std::string& step,
                    const std::string& cause) {
  // The catalogue pattern decides the order of step and cause, so a language can put the cause
  // first.
  return filled(catalogue.lookup("git-error-in-step"), {{"step", step}, {"cause", cause}});
}

}  // namespace

std::string message_with_args(const shell::I18nManager& catalogue, std::string_view key,
                              const std::vector<std::pair<std::string, std::string>>& args) {
  return filled(catalogue.lookup(key), args);
}

std::string words_text(const shell::I18nManager& catalogue, const Error::Words& words) {
  // `args` is a copy, so adding {parts} leaves `words` untouched. Each part is written through
  // this same function, so parts may nest to any depth, and they are joined with ", ".
  std::vector<std::pair<std::string, std::string>> args = words.args;
  if (!words.parts.empty()) {
    std::string list;
    for (const Error::Words& part : words.parts) {
      if (!list.empty()) list += ", ";
      list += words_text(catalogue, part);
    }
    args.emplace_back("parts", std::move(list));
  }
  std::string text;
  bool counted = false;
  // Only `words.args` is searched, not the copy with {parts}, and the first "count" found decides.
  // Its value is read as decimal digits, so "12" gives 1*10+2 = 12, and that number chooses the
  // plural form of `words.key`. The same args, {parts} included, then fill the pattern.
  for (const auto& [name, value] : words.args) {
    if (name != "count") continue;
    uint64_t count = 0;
    for (const char digit : value) count = count * 10 + static_cast<uint64_t>(digit - '0');
    text = filled(catalogue.plural(words.key, count), args);
    counted = true;
    break;
  }
  if (!counted) text = message_with_args(catalogue, words.key, args);
  // Notes are appended straight after the main text with no separator, each one written
  // recursively. The literal tail comes last.
  for (const Error::Words& note : words.notes) text += words_text(catalogue, note);
  return text + words.tail;
}

std::string error_part_text(const shell::I18nManager& catalogue, const Error& error) {
  // Words take precedence. A part that wraps a cause is also tried against step_words, so a known
  // step's plain text still comes out in the user's language. Anything else is shown as its plain
  // text.
  if (const Error::Words* words = error.words()) return words_text(catalogue, *words);
  // A part that wraps a cause names the step that failed.
  if (error.cause() != nullptr) {
    if (auto step = step_words(error.plain())) return words_text(catalogue, *step);
  }
  return error.plain();
}

std::string error_reason(const shell::I18nManager& catalogue, const Error& error) {
  // In the default locale, unless pseudo mode is on, Error::reason is returned unchanged. Only
  // other locales, or pseudo mode, go through the catalogue.
  if (!catalogue.pseudo() && catalogue.locale() == catalogue.default_locale())
    return error.reason();
  const Error* inner = &error;
  while (inner->cause() != nullptr) inner = inner->cause();
  // A single-part error has no cause to join, so its own text is the whole reason.
  if (inner == &error) return error_part_text(catalogue, error);
  return in_step(catalogue, error_part_text(catalogue, error), error_part_text(catalogue, *inner));
}

// Unlike error_reason, every link is kept. Each level wraps the text of the rest, so A→B→C becomes
// in_step(A, in_step(B, C)).
std::string error_chain_text(const shell::I18nManager& catalogue, const Error& error) {
  if (!catalogue.pseudo() && catalogue.locale() == catalogue.default_locale())
    return without_diagnostics(error.chain());
  // A leaf without words is git's or libgit2's own message, and it is passed through with its
  // diagnostics removed. A leaf with words is written from the catalogue instead.
  if (error.cause() == nullptr && error.words() == nullptr)
    return without_diagnostics(error.text());
  if (error.cause() == nullptr) return error_part_text(catalogue, error);
  return in_step(catalogue, error_part_text(catalogue, error),
                 error_chain_text(catalogue, *error.cause()));
}

std::string resolve_first_message(const shell::I18nManager& catalogue, std::size_t conflicts,
                                  std::string_view doing) {
  // Only these five engine words have catalogue keys. Each picks its plural form by the number of
  // conflicted files.
  static constexpr std::pair<std::string_view, std::string_view> kKeys[] = {
      {"committing", "git-text-resolve-before-committing"},
      {"amending", "git-text-resolve-before-amending"},
      {"stashing", "git-text-resolve-before-stashing"},
      {"checking out", "git-text-resolve-before-checking-out"},
      {"staging all changes", "git-text-resolve-before-staging-all"},
  };
  for (const auto& [words, key] : kKeys) {
    if (words == doing) return catalogue.plural(key, conflicts);
  }
  // Any other `doing` falls back to resolve_first_text, which gets no catalogue.
  return resolve_first_text(conflicts, doing);
}

}  // namespace gitclient
