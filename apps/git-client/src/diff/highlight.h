// A line-local syntax tokenizer for the diff view.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace gitclient {

enum class TokenKind : uint8_t {
  Plain = 0,     // identifiers, white space and other characters (theme: text)
  Keyword = 1,   // a word of the language's keyword set (syntax_keyword)
  String = 2,    // a quoted string or character literal (success)
  Comment = 3,   // from a comment marker to the end of the line (text_muted)
  Number = 4,    // a number (warning)
  TypeName = 5,  // a word beginning with an upper-case letter (info)
  Operator = 6,  // a run of operator and punctuation characters (text_soft)
};

// One token. `text` views the line given to highlight_line.
struct SyntaxToken {
  std::string_view text;
  TokenKind kind = TokenKind::Plain;

  friend bool operator==(const SyntaxToken&, const SyntaxToken&) = default;
};

// Splits `line` into tokens by the rules of `language` (a name from
// language_for_path). The tokens' texts concatenate to `line` exactly; an
// empty line gives no tokens. Bytes that are not UTF-8 are kept, each as a
// character of its own that is neither a letter nor a digit.
std::vector<SyntaxToken> highlight_line(std::string_view line, std::string_view language);

// The same, appending to `out` (reuses its capacity; `out` is not cleared).
void highlight_line(std::string_view line, std::string_view language,
                    std::vector<SyntaxToken>& out);

// Character classes used by the tokenizer (Unicode 14, generated tables).
bool is_unicode_alphabetic(char32_t c);
bool is_unicode_alphanumeric(char32_t c);  // Alphabetic or a numeral (Nd, Nl, No)
bool is_unicode_uppercase(char32_t c);

}  // namespace gitclient
