// The line tokenizer. Positions are byte offsets into UTF-8 text; characters
// are decoded where a rule looks beyond ASCII. Each ill-formed byte counts as
// one character outside every class, so no byte is ever lost.
#include <algorithm>
#include <array>
#include <cstring>

#include "diff/highlight.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

// Used only for the "rust" language name.
constexpr std::array<std::string_view, 39> kRustKeywords{
    "fn",    "let",   "mut",    "pub",    "use",   "mod",   "struct",   "enum",  "impl",    "trait",
    "for",   "while", "loop",   "if",     "else",  "match", "return",   "self",  "Self",    "crate",
    "super", "as",    "in",     "ref",    "where", "const", "static",   "move",  "async",   "await",
    "dyn",   "type",  "unsafe", "extern", "true",  "false", "continue", "break", "default",
};

// The set for every language name other than "rust", including unknown or empty names.
constexpr std::array<std::string_view, 33> kCommonKeywords{
    "function", "var",    "const", "let",    "return", "if",     "else", "for",    "while",
    "class",    "import", "from",  "export", "def",    "elif",   "try",  "except", "True",
    "False",    "None",   "null",  "true",   "false",  "new",    "this", "public", "private",
    "static",   "void",   "int",   "string", "bool",   "double",
};

// `keywords` points into one of the static arrays above and is searched linearly with
// `keyword_count` as its length.
struct LanguageRules {
  const std::string_view* keywords;
  std::size_t keyword_count;
  bool slash_comments;  // "//" starts a comment ("#" always does)
};

// "rust" gets its own words and "//" comments; "python", "shell", "yaml" and "toml" only "#"; any
// other name gets the common words with both markers.
LanguageRules rules_for(std::string_view language) {
  if (language == "rust") return {kRustKeywords.data(), kRustKeywords.size(), true};
  const bool hash_only =
      language == "python" || language == "shell" || language == "yaml" || language == "toml";
  return {kCommonKeywords.data(), kCommonKeywords.size(), !hash_only};
}

bool is_keyword(const LanguageRules& rules, std::string_view word) {
  const std::string_view* end = rules.keywords + rules.keyword_count;
  return std::find(rules.keywords, end, word) != end;
}

constexpr bool is_operator_char(char32_t c) {
  switch (c) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '%':
    case '=':
    case '<':
    case '>':
    case '!':
    case '&':
    case '|':
    case '^':
    case '~':
    case '?':
    case ':':
    case ';':
    case ',':
    case '.':
    case '(':
    case ')':
    case '{':
    case '}':
    case '[':
    case ']':
    case '@':
    case '#':
      return true;
    default:
      return false;
  }
}

bool is_ascii_digit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool is_ascii_alpha(unsigned char c) {
  // OR-ing 0x20 maps 'A'..'Z' onto 'a'..'z' and leaves lower case as is; neighbours such as '@'
  // (0x60) and '[' (0x7B) land outside the range.
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

bool comment_starts_at(const LanguageRules& rules, std::string_view line, std::size_t i) {
  // "#" starts a comment at any position, in every language, including mid-line.
  if (line[i] == '#') return true;
  return rules.slash_comments && line[i] == '/' && i + 1 < line.size() && line[i + 1] == '/';
}

// The character at byte `i`, and the byte offset after it.
char32_t char_at(std::string_view line, std::size_t i, std::size_t& next) {
  const unsigned char b = static_cast<unsigned char>(line[i]);
  // ASCII bytes are their own code points, so the decoder is only called for bytes from 0x80.
  if (b < 0x80) {
    next = i + 1;
    return b;
  }
  next = i;
  const char32_t c = utf8_next(line, next);
  // utf8_next maps an ill-formed byte to U+FFFD; a well-formed U+FFFD is
  // three bytes long, so the two cannot be confused.
  return c;
}

bool is_word_char(char32_t c) {
  return c == '_' || is_unicode_alphanumeric(c);
}

// Ends a run of "anything else" characters.
bool stops_plain_run(char32_t c) {
  // Every character that could begin a string, word, number or operator token, so plain runs hold
  // only what no other rule takes.
  return c == '"' || c == '\'' || c == '_' || is_operator_char(c) || is_unicode_alphanumeric(c);
}

}  // namespace

void highlight_line(std::string_view line, std::string_view language,
                    std::vector<SyntaxToken>& out) {
  const LanguageRules rules = rules_for(language);
  const std::size_t n = line.size();
  std::size_t i = 0;
  // Tokens view `line` itself, so they are only valid while the caller's line text lives.
  const auto emit = [&](std::size_t from, std::size_t to, TokenKind kind) {
    out.push_back(SyntaxToken{line.substr(from, to - from), kind});
  };
  while (i < n) {
    // Checked first at each position, so a comment marker wins over every other rule and ends the
    // scan.
    if (comment_starts_at(rules, line, i)) {
      emit(i, n, TokenKind::Comment);
      return;
    }
    const unsigned char b = static_cast<unsigned char>(line[i]);
    const std::size_t start = i;

    // An unclosed quote runs to the end of the line: the loop exits with j == n.
    if (b == '"' || b == '\'') {
      // Quotes and the backslash are ASCII, and no byte of a multi-byte
      // character is ASCII, so scanning bytes is scanning characters here.
      std::size_t j = i + 1;
      unsigned char prev = b;
      while (j < n) {
        const unsigned char ch = static_cast<unsigned char>(line[j]);
        ++j;
        if (ch == b && prev != '\\') break;
        prev = ch;
      }
      emit(start, j, TokenKind::String);
      i = j;
      continue;
    }

    // A number is an ASCII digit followed by digits, letters, "_" and ".", so "0x1F_u8" and "3.14"
    // are single tokens; a leading letter goes to the word rule instead.
    if (is_ascii_digit(b)) {
      std::size_t j = i + 1;
      while (j < n) {
        const unsigned char ch = static_cast<unsigned char>(line[j]);
        if (!(is_ascii_digit(ch) || is_ascii_alpha(ch) || ch == '_' || ch == '.')) break;
        ++j;
      }
      emit(start, j, TokenKind::Number);
      i = j;
      continue;
    }

    std::size_t next = 0;
    const char32_t c = char_at(line, i, next);

    // ASCII starts are decided by the byte tests; the Unicode table is consulted only for code
    // points from U+00AA, and words continue over "_" and any alphanumeric character.
    if (is_ascii_alpha(b) || b == '_' || (c >= 0xAA && is_unicode_alphabetic(c))) {
      std::size_t j = next;
      while (j < n) {
        std::size_t after = 0;
        const char32_t ch = char_at(line, j, after);
        if (!is_word_char(ch)) break;
        j = after;
      }
      const std::string_view word = line.substr(start, j - start);
      TokenKind kind = TokenKind::Plain;
      // Keywords are tested before the case rule, so "Self" and "True" stay Keyword rather than
      // TypeName.
      if (is_keyword(rules, word)) {
        kind = TokenKind::Keyword;
      } else if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && is_unicode_uppercase(c))) {
        kind = TokenKind::TypeName;
      }
      emit(start, j, kind);
      i = j;
      continue;
    }

    if (is_operator_char(c)) {
      std::size_t j = i + 1;
      // The byte cast keeps any non-ASCII lead byte out of the run; stopping at a comment marker
      // splits "x=//c" into "=" and a Comment, and keeps "#" out of operator runs.
      while (j < n && is_operator_char(static_cast<unsigned char>(line[j])) &&
             !comment_starts_at(rules, line, j)) {
        ++j;
      }
      emit(start, j, TokenKind::Operator);
      i = j;
      continue;
    }

    // Anything else: white space, symbols, numerals of other scripts.
    std::size_t j = next;
    while (j < n) {
      std::size_t after = 0;
      const char32_t ch = char_at(line, j, after);
      if (stops_plain_run(ch)) break;
      j = after;
    }
    emit(start, j, TokenKind::Plain);
    i = j;
  }
}

// Convenience form that returns a fresh vector rather than appending to one.
std::vector<SyntaxToken> highlight_line(std::string_view line, std::string_view language) {
  std::vector<SyntaxToken> tokens;
  highlight_line(line, language, tokens);
  return tokens;
}

}  // namespace gitclient
