/*
 * Tests the single-line syntax highlighter in four ways. A table of lines, one language each, is
 * checked against the exact token text and kind. The Unicode character-class predicates are
 * checked on single code points. The appending overload is checked, and a randomized check
 * requires every token to be non-empty and the tokens to rejoin into the input. The `tokens`
 * helper flattens `highlight_line`'s output into text/kind pairs, so a whole expected sequence is
 * compared with one `EXPECT_EQ`, and any extra split or merge fails.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "diff/highlight.h"

namespace gitclient {
namespace {

using K = TokenKind;
using Tokens = std::vector<std::pair<std::string, TokenKind>>;

// Copies each token's text and kind into a pair, so gtest can compare and print whole sequences
// without comparing `SyntaxToken` objects themselves.
Tokens tokens(std::string_view line, std::string_view language) {
  Tokens out;
  for (const SyntaxToken& t : highlight_line(line, language)) out.emplace_back(t.text, t.kind);
  return out;
}

// One table row. `what` is printed only on failure, and `want` is the complete expected token list
// in order.
struct Case {
  const char* what;
  const char* language;
  const char* line;
  Tokens want;
};

// The rows pin down a few rules. "1.5e-3" gives "1.5e", "-", "3", so an exponent's sign is not
// part of the number. "//" starts a comment under rust but is an operator under python and toml.
// Runs of blanks and symbols, and ill-formed bytes, come out as Plain tokens instead of being
// dropped.
TEST(Highlight, Rules) {
  const Case cases[] = {
      {"keyword, blank, name",
       "rust",
       "let x = 5;",
       {{"let", K::Keyword},
        {" ", K::Plain},
        {"x", K::Plain},
        {" ", K::Plain},
        {"=", K::Operator},
        {" ", K::Plain},
        {"5", K::Number},
        {";", K::Operator}}},
      {"operator run stops before a comment marker",
       "rust",
       "a+=1;// note",
       {{"a", K::Plain},
        {"+=", K::Operator},
        {"1", K::Number},
        {";", K::Operator},
        {"// note", K::Comment}}},
      {"// is an operator in python",
       "python",
       "a // b # c",
       {{"a", K::Plain},
        {" ", K::Plain},
        {"//", K::Operator},
        {" ", K::Plain},
        {"b", K::Plain},
        {" ", K::Plain},
        {"# c", K::Comment}}},
      {"// is an operator in toml",
       "toml",
       "x=1//2",
       {{"x", K::Plain},
        {"=", K::Operator},
        {"1", K::Number},
        {"//", K::Operator},
        {"2", K::Number}}},
      {"type name and path under rust",
       "rust",
       "Vec::from",
       {{"Vec", K::TypeName}, {"::", K::Operator}, {"from", K::Plain}}},
      {"from is a common keyword",
       "js",
       "Vec::from",
       {{"Vec", K::TypeName}, {"::", K::Operator}, {"from", K::Keyword}}},
      {"escaped quote inside a string",
       "c",
       R"(s = "a\"b" + 1)",
       {{"s", K::Plain},
        {" ", K::Plain},
        {"=", K::Operator},
        {" ", K::Plain},
        {R"("a\"b")", K::String},
        {" ", K::Plain},
        {"+", K::Operator},
        {" ", K::Plain},
        {"1", K::Number}}},
      {"only the one preceding character counts", "c", R"("a\\" b)", {{R"("a\\" b)", K::String}}},
      {"unterminated string", "rust", "'abc def", {{"'abc def", K::String}}},
      {"empty strings", "js", R"(""'')", {{R"("")", K::String}, {"''", K::String}}},
      {"hex literal with member", "rust", "0x1F.max", {{"0x1F.max", K::Number}}},
      {"exponent sign splits a number",
       "c",
       "1.5e-3",
       {{"1.5e", K::Number}, {"-", K::Operator}, {"3", K::Number}}},
      {"preprocessor line", "c", "#include <stdio.h>", {{"#include <stdio.h>", K::Comment}}},
      {"rust attribute", "rust", "#[derive(Debug)]", {{"#[derive(Debug)]", K::Comment}}},
      {"# after operators",
       "markdown",
       "x(#y",
       {{"x", K::Plain}, {"(", K::Operator}, {"#y", K::Comment}}},
      {"Self under rust", "rust", "Self", {{"Self", K::Keyword}}},
      {"True False None under the common set",
       "python",
       "True False None",
       {{"True", K::Keyword},
        {" ", K::Plain},
        {"False", K::Keyword},
        {" ", K::Plain},
        {"None", K::Keyword}}},
      {"True is a type name under rust", "rust", "True", {{"True", K::TypeName}}},
      {"keywords are case-sensitive",
       "js",
       "Return return",
       {{"Return", K::TypeName}, {" ", K::Plain}, {"return", K::Keyword}}},
      {"words take digits and underscores",
       "rust",
       "_x1 a_B2",
       {{"_x1", K::Plain}, {" ", K::Plain}, {"a_B2", K::Plain}}},
      {"accented word joined by _", "text", "élan_à_côté", {{"élan_à_côté", K::Plain}}},
      {"upper-case accented word", "text", "Ärger_x", {{"Ärger_x", K::TypeName}}},
      {"Greek capital",
       "text",
       "Σίγμα σ",
       {{"Σίγμα", K::TypeName}, {" ", K::Plain}, {"σ", K::Plain}}},
      {"Roman numeral letter is upper-case and alphabetic", "text", "Ⅻ", {{"Ⅻ", K::TypeName}}},
      {"CJK word", "text", "漢字かな", {{"漢字かな", K::Plain}}},
      {"feminine ordinal starts a word",
       "text",
       "ªb µs",
       {{"ªb", K::Plain}, {" ", K::Plain}, {"µs", K::Plain}}},
      {"superscript digit continues a word",
       "text",
       "x² ²",
       {{"x²", K::Plain}, {" ", K::Plain}, {"²", K::Plain}}},
      {"numerals of other scripts are single plain tokens",
       "text",
       "٣٤",
       {{"٣", K::Plain}, {"٤", K::Plain}}},
      {"symbols and spaces run together",
       "text",
       " \t😀→ x",
       {{" \t😀→ ", K::Plain}, {"x", K::Plain}}},
      {"no-break space is plain",
       "text",
       "a\u00a0b",
       {{"a", K::Plain}, {"\u00a0", K::Plain}, {"b", K::Plain}}},
      {"ill-formed bytes are kept",
       "text",
       "\xff\xfe"
       "ab\xc3",
       {{"\xff\xfe", K::Plain}, {"ab", K::Plain}, {"\xc3", K::Plain}}},
      {"yaml",
       "yaml",
       "key: 'v' # c",
       {{"key", K::Plain},
        {":", K::Operator},
        {" ", K::Plain},
        {"'v'", K::String},
        {" ", K::Plain},
        {"# c", K::Comment}}},
      {"empty line", "rust", "", {}},
  };
  // Every row is checked even after a failure, and the row's description is attached to the
  // message so the broken rule can be found.
  for (const Case& c : cases) EXPECT_EQ(tokens(c.line, c.language), c.want) << c.what;
}

// Letter and word tests differ on purpose. U+0660 is alphanumeric but not alphabetic, U+2160
// counts as alphabetic, and the title-case U+01C5 is not upper-case.
TEST(Highlight, CharacterClasses) {
  EXPECT_TRUE(is_unicode_alphabetic(U'a'));
  EXPECT_FALSE(is_unicode_alphabetic(U'1'));
  EXPECT_TRUE(is_unicode_alphabetic(0x345));   // combining ypogegrammeni: Other_Alphabetic
  EXPECT_TRUE(is_unicode_alphabetic(0x2160));  // Roman numeral one (Nl)
  EXPECT_FALSE(is_unicode_alphabetic(0x660));  // Arabic-Indic zero
  EXPECT_TRUE(is_unicode_alphanumeric(0x660));
  EXPECT_TRUE(is_unicode_alphanumeric(0xBD));  // one half (No)
  EXPECT_FALSE(is_unicode_alphanumeric(0x1F600));
  EXPECT_FALSE(is_unicode_alphanumeric(0x10FFFF));
  EXPECT_TRUE(is_unicode_alphabetic(0x20000));  // CJK extension B
  EXPECT_TRUE(is_unicode_uppercase(0x1D400));   // mathematical bold capital A
  EXPECT_TRUE(is_unicode_uppercase(0x24B6));    // circled capital A: Other_Uppercase
  EXPECT_FALSE(is_unicode_uppercase(0x1C5));    // title case Dž is not upper-case
  EXPECT_FALSE(is_unicode_uppercase(0xDF));
}

// The three-argument overload appends to `out` instead of clearing it. After two calls, the first
// call's "fn" Keyword token is still at index 0, followed by "x" from the second call.
TEST(Highlight, AppendingOverloadKeepsEarlierTokens) {
  std::vector<SyntaxToken> out;
  highlight_line("fn", "rust", out);
  highlight_line("x", "rust", out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0].kind, K::Keyword);
  EXPECT_EQ(out[1].text, "x");
}

// Whatever the input, the tokens are non-empty and give back the line.
TEST(Highlight, TokensConcatenateToTheLine) {
  // The pieces mix multi-byte UTF-8 with lone or truncated sequences such as "\xff" and
  // "\xe2\x82". Random concatenations therefore give ill-formed lines and code points split at
  // piece boundaries.
  const std::vector<std::string> pieces = {
      "a",    "Z",    "_",        "0",  "9",    " ",    "\t", "\"", "'", "\\", "/", "//",
      "#",    "+",    "::",       ".",  "é",    "Ä",    "σ",  "漢", "٣", "²",  "😀", "\u00a0",
      "\xff", "\xc3", "\xe2\x82", "fn", "True", "0x1F", "\r", "@",  "$", "`",  "~"};
  const char* languages[] = {"rust",     "python", "shell", "yaml", "toml",
                             "markdown", "json",   "js",    "c",    "text"};
  // A fixed seed makes every run build the same 3000 lines, so a failure reproduces.
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string line;
    // Each line has 0 to 23 pieces, so the empty line is among the inputs.
    const int n = static_cast<int>(rng() % 24);
    for (int i = 0; i < n; ++i) line += pieces[rng() % pieces.size()];
    for (const char* language : languages) {
      std::string joined;
      for (const SyntaxToken& t : highlight_line(line, language)) {
        // ASSERT stops at the first bad token, so a broken rule does not flood the output with
        // thousands of repeated failures.
        ASSERT_FALSE(t.text.empty()) << line;
        joined += t.text;
      }
      ASSERT_EQ(joined, line) << language;
    }
  }
}

}  // namespace
}  // namespace gitclient
