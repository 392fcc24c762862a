// highlight_line on arbitrary bytes in every language. The tokens must give
// back the line exactly, and each token must be of the shape its kind says.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diff/highlight.h"
#include "fuzz_check.h"

namespace {

using namespace gitclient;
using fuzzing::escaped;

// The first input byte picks one of these eleven names by remainder: byte 13 gives 13 % 11 = 2, so
// "markdown".
constexpr std::array<std::string_view, 11> kLanguages = {
    "rust", "toml", "markdown", "json", "js", "python", "c", "shell", "yaml", "text", "unknown"};

// A Keyword token in "rust" must spell exactly one of these words, compared by contains.
constexpr std::array<std::string_view, 39> kRust = {
    "fn",    "let",   "mut",    "pub",    "use",   "mod",   "struct",   "enum",  "impl",   "trait",
    "for",   "while", "loop",   "if",     "else",  "match", "return",   "self",  "Self",   "crate",
    "super", "as",    "in",     "ref",    "where", "const", "static",   "move",  "async",  "await",
    "dyn",   "type",  "unsafe", "extern", "true",  "false", "continue", "break", "default"};

// The keyword set for every language other than "rust", including "text" and "unknown".
constexpr std::array<std::string_view, 33> kCommon = {
    "function", "var",    "const", "let",    "return", "if",    "else", "for",    "while",
    "class",    "import", "from",  "export", "def",    "elif",  "try",  "except", "True",
    "False",    "None",   "null",  "true",   "false",  "new",   "this", "public", "private",
    "static",   "void",   "int",   "string", "bool",   "double"};

// Every byte an Operator token may hold. '#' is listed, but a separate check below still rejects
// any run that contains it.
constexpr std::string_view kOperators = "+-*/%=<>!&|^~?:;,.(){}[]@#";

bool slash_comments(std::string_view language) {
  // False only for the four '#'-comment languages. For those, "//" neither starts a comment nor is
  // barred inside an operator run: "c" gives true, "yaml" false.
  return !(language == "python" || language == "shell" || language == "yaml" || language == "toml");
}

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& set, std::string_view word) {
  return std::find(set.begin(), set.end(), word) != set.end();
}

// Tokens before index from are skipped. pos is the offset in line where the next examined token
// must begin.
void check_tokens(std::string_view line, std::string_view language,
                  const std::vector<SyntaxToken>& tokens, std::size_t from) {
  // The context prefixed to every failure message.
  const std::string at = "language " + std::string(language) + ", line " + escaped(line);
  std::size_t pos = 0;
  for (std::size_t i = from; i < tokens.size(); ++i) {
    const SyntaxToken& t = tokens[i];
    // An empty token would leave pos unchanged, so each token must advance through the line.
    FUZZ_CHECK(!t.text.empty(), at);
    // Each token views the line itself, right after the previous one.
    FUZZ_CHECK(t.text.data() == line.data() + pos && pos + t.text.size() <= line.size(), at);
    pos += t.text.size();
    // Made unsigned so that bytes of 0x80 and above compare as large values in the TypeName case.
    const unsigned char first = static_cast<unsigned char>(t.text.front());
    switch (t.kind) {
      case TokenKind::Comment:
        // A comment runs to the end of the line, so it must be the last token.
        FUZZ_CHECK(i + 1 == tokens.size(), at + ": a token after the comment");
        FUZZ_CHECK(first == '#' || (slash_comments(language) && t.text.starts_with("//")), at);
        break;
      case TokenKind::String:
        FUZZ_CHECK(first == '"' || first == '\'', at);
        break;
      case TokenKind::Number:
        FUZZ_CHECK(first >= '0' && first <= '9', at);
        break;
      case TokenKind::Keyword:
        FUZZ_CHECK(language == "rust" ? contains(kRust, t.text) : contains(kCommon, t.text), at);
        break;
      case TokenKind::TypeName:
        // A type name may start with a capital letter or with any byte of 0x80 or above.
        FUZZ_CHECK(first >= 0x80 || (first >= 'A' && first <= 'Z'), at);
        break;
      case TokenKind::Operator:
        FUZZ_CHECK(t.text.find_first_not_of(kOperators) == std::string_view::npos, at);
        FUZZ_CHECK(t.text.find('#') == std::string_view::npos, at + ": '#' inside an operator run");
        FUZZ_CHECK(!slash_comments(language) || t.text.find("//") == std::string_view::npos,
                   at + ": a comment marker inside an operator run");
        break;
      case TokenKind::Plain:
        break;
      default:
        FUZZ_CHECK(false, at + ": unknown kind");
    }
  }
  // Together with the adjacency check, this proves the tokens are the line exactly, with no gap at
  // the end.
  FUZZ_CHECK(pos == line.size(), at + ": tokens do not cover the line");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Empty input has no language byte.
  if (size == 0) return 0;
  const std::string_view language = kLanguages[data[0] % kLanguages.size()];
  // Own buffer, so that reads past the line are caught.
  const std::string line(fuzzing::as_text(data + 1, size - 1));

  const std::vector<SyntaxToken> tokens = highlight_line(line, language);
  // An empty line must give no tokens.
  FUZZ_CHECK(!line.empty() || tokens.empty(), "");
  check_tokens(line, language, tokens, 0);

  // The appending form leaves what is there and appends the same tokens.
  std::vector<SyntaxToken> out{SyntaxToken{"x", TokenKind::Plain}};
  // The appending overload gets a vector that already holds one placeholder token.
  highlight_line(line, language, out);
  // The placeholder must stay first, followed by exactly the tokens of the returning form,
  // compared element by element.
  FUZZ_CHECK(
      out.size() == tokens.size() + 1 && std::equal(tokens.begin(), tokens.end(), out.begin() + 1),
      "");
  return 0;
}
