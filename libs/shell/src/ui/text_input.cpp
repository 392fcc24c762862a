/*
 * Implements an editable text field in three modes: a single line, a multi-line editor and a
 * masked secret. Edits go through replace_selection and delete_range, which take undo snapshots,
 * bump the revision and pull the layout origin back. Drawing lays out caret stops only over a
 * window of bytes near the caret and caches them by revision; index_at_x and index_at trust those
 * stops only at a matching revision, so before the first draw after an edit they answer the text's
 * end. Grapheme boundaries are found inside windows bounded by code points that never join their
 * neighbours, so a long text is never segmented whole. A masked input keeps no undo copies, never
 * exports its text, and zeroes the buffers it drops.
 */
#include "shell/text_input.h"

#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "shell/surface.h"

namespace shell {
namespace {

// Valid UTF-8 for the field: invalid sequences become U+FFFD, tabs become
// blanks, line breaks become "\n" when kept and blanks otherwise, other
// control characters are dropped.
std::string clean_text(std::string_view in, bool keep_breaks) {
  // Each CRLF pair is folded first so that it gives one break rather than two; the per-character
  // pass below would otherwise turn the \r and the \n into a break each.
  QString s = QString::fromUtf8(in.data(), static_cast<qsizetype>(in.size()));
  s.replace(QStringLiteral("\r\n"), keep_breaks ? QStringLiteral("\n") : QStringLiteral(" "));
  QString out;
  out.reserve(s.size());
  // Surrogate halves match none of the tests below, so characters outside the BMP pass through
  // whole.
  for (QChar c : s) {
    const char16_t u = c.unicode();
    if (u == '\n' || u == '\r' || u == 0x2028 || u == 0x2029) {
      out.append(QLatin1Char(keep_breaks ? '\n' : ' '));
    } else if (u == '\t') {
      out.append(QLatin1Char(' '));
    } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0)) {
      continue;
    } else {
      out.append(c);
    }
  }
  return out.toStdString();
}

std::string single_line(std::string_view in) {
  return clean_text(in, false);
}

// Decodes the code point starting at byte `i` of valid UTF-8.
char32_t code_point_at(const std::string& s, std::size_t i, std::size_t* len) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The length comes from the lead byte alone and is clamped to the bytes that remain, so a
  // sequence cut off at the end is never read past the string.
  std::size_t n = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : 4;
  n = std::min(n, s.size() - i);
  char32_t cp = n == 1 ? b0 : n == 2 ? (b0 & 0x1F) : n == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < n; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  if (len) *len = n;
  return cp;
}

// Steps back over continuation bytes to the previous lead byte; at byte 0 it stays at 0.
std::size_t prev_code_point(const std::string& s, std::size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Marks count as word characters, so a combining accent stays inside its word for word moves and
// double-click.
bool is_word(char32_t cp) {
  return cp == '_' || QChar::isLetterOrNumber(cp) || QChar::isMark(cp);
}
bool is_space(char32_t cp) {
  return QChar::isSpace(cp);
}

// Long texts are never taken whole: boundaries, widths and drawing look at a
// window of text around the place in question, so that a key typed into a
// megabyte of text costs what it costs in a short one.
//
// How far to look for a place where a grapheme cluster surely begins.
constexpr std::size_t kLookAround = 1024;

// Code points that never join a neighbour into one grapheme cluster: between
// two of them there is always a cluster boundary, whatever came before (no
// marks, joiners, prepended signs, Hangul jamo or regional indicators).
bool stands_alone(char32_t cp) {
  // A code point outside these ranges is only treated as possibly joining, which makes the search
  // for a sure boundary try another position.
  return cp == '\n' || (cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp < 0x300 && cp != 0xAD) ||
         (cp >= 0x400 && cp < 0x483) || (cp >= 0x3041 && cp < 0x3097) ||
         (cp >= 0x30A1 && cp < 0x30FB) || (cp >= 0x4E00 && cp < 0xA000) ||
         (cp >= 0xAC00 && cp < 0xD7A4);
}

// True when byte `i` (a code point start) is surely a cluster boundary.
bool sure_boundary(const std::string& s, std::size_t i) {
  // The text's ends always count. Inside, both neighbours must stand alone: in "ab", byte 1 lies
  // between two printable ASCII letters and is sure.
  if (i == 0 || i >= s.size()) return true;
  return stands_alone(code_point_at(s, prev_code_point(s, i), nullptr)) &&
         stands_alone(code_point_at(s, i, nullptr));
}

// The nearest sure boundary at or before `i`, looking back kLookAround bytes
// (then the start of the text).
std::size_t sure_boundary_before(const std::string& s, std::size_t i) {
  // A start on a continuation byte is first moved back to its code point's lead byte, so each
  // probe decodes a whole code point.
  i = std::min(i, s.size());
  while (i > 0 && i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  // At most kLookAround bytes are tried; if none is sure the text's start is used, which makes the
  // segmentation longer but keeps it correct.
  const std::size_t stop = i > kLookAround ? i - kLookAround : 0;
  for (std::size_t p = i; p > stop; p = prev_code_point(s, p)) {
    if (sure_boundary(s, p)) return p;
  }
  return 0;
}

// The nearest sure boundary at or after `i`, looking ahead kLookAround bytes
// (then the end of the text).
std::size_t sure_boundary_after(const std::string& s, std::size_t i) {
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  // At most kLookAround bytes ahead; past that the text's end is used, just as the backward search
  // falls back to 0.
  const std::size_t stop = std::min(s.size(), i + kLookAround);
  std::size_t len = 0;
  for (std::size_t p = i; p < stop; p += len) {
    if (sure_boundary(s, p)) return p;
    // The step comes from the decoded length, so every probe lands on a lead byte.
    code_point_at(s, p, &len);
  }
  return s.size();
}

// Grapheme-cluster boundaries of `s` from `from` to `to` (both sure
// boundaries, or the ends) as byte offsets, both ends included.
std::vector<std::size_t> grapheme_bytes(const std::string& s, std::size_t from, std::size_t to) {
  // A window with nothing in it gives only its start.
  std::vector<std::size_t> out{from};
  if (to <= from) return out;
  const QString q = QString::fromUtf8(s.data() + from, static_cast<qsizetype>(to - from));
  // UTF-16 position -> byte offset, walking both encodings together.
  std::vector<std::size_t> bytes(static_cast<std::size_t>(q.size()) + 1, 0);
  // Builds a map from UTF-16 index to byte offset: a BMP unit takes 1, 2 or 3 bytes as in UTF-8,
  // and both halves of a surrogate pair map to the pair's start, which takes 4 bytes. For "aé"
  // starting at byte from, the offsets are from and from+1, and the end is from+3.
  std::size_t b = from;
  for (qsizetype i = 0; i < q.size(); ++i) {
    bytes[static_cast<std::size_t>(i)] = b;
    const char16_t u = q.at(i).unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < q.size()) {
      bytes[static_cast<std::size_t>(i) + 1] = b;
      b += 4;
      ++i;
    } else {
      b += u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
    }
  }
  bytes[static_cast<std::size_t>(q.size())] = b;
  // Qt finds the boundaries within the window only. The strictly increasing check keeps each byte
  // offset once.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, q);
  for (qsizetype p = finder.toNextBoundary(); p != -1; p = finder.toNextBoundary()) {
    const std::size_t at = bytes[static_cast<std::size_t>(p)];
    if (at > out.back()) out.push_back(at);
  }
  // The window's end is always the last entry, even if Qt reported no boundary there.
  if (out.back() != to) out.push_back(to);
  return out;
}

// The boundaries around byte `i`: from a sure boundary before it to one after.
std::vector<std::size_t> boundaries_around(const std::string& s, std::size_t i) {
  return grapheme_bytes(s, sure_boundary_before(s, i), sure_boundary_after(s, i));
}

// The window runs to a sure boundary after i + 1, so the whole cluster that holds byte i lies
// inside it; the first boundary past i is that cluster's end.
std::size_t next_grapheme(const std::string& s, std::size_t i) {
  if (i >= s.size()) return s.size();
  for (std::size_t b :
       grapheme_bytes(s, sure_boundary_before(s, i), sure_boundary_after(s, i + 1))) {
    if (b > i) return b;
  }
  return s.size();
}

// The window starts at a sure boundary before i - 1, so the cluster that ends at i lies inside it.
// The last boundary below i is the answer, or 0 if there is none.
std::size_t prev_grapheme(const std::string& s, std::size_t i) {
  if (i == 0) return 0;
  std::size_t best = 0;
  for (std::size_t b : grapheme_bytes(s, sure_boundary_before(s, i - 1), std::min(i, s.size()))) {
    if (b >= i) break;
    best = b;
  }
  return best;
}

// The nearest boundary at or before `i`.
std::size_t floor_boundary(const std::string& s, std::size_t i) {
  // A byte inside a cluster gives that cluster's start; at or past the end it gives the text's
  // size.
  i = std::min(i, s.size());
  std::size_t best = 0;
  for (std::size_t b : boundaries_around(s, i)) {
    if (b > i) break;
    best = b;
  }
  return best;
}

// Start of the word at or before `i`: skip non-word characters leftwards,
// then the word.
std::size_t word_left(const std::string& s, std::size_t i) {
  // From the end of "foo  bar" (byte 8), this loop stops at once on 'r' and the next one walks
  // back to byte 5. From byte 5, the blanks are skipped to byte 3 and the word walk then reaches
  // 0.
  while (i > 0) {
    const std::size_t p = prev_code_point(s, i);
    if (is_word(code_point_at(s, p, nullptr))) break;
    i = p;
  }
  while (i > 0) {
    const std::size_t p = prev_code_point(s, i);
    if (!is_word(code_point_at(s, p, nullptr))) break;
    i = p;
  }
  // The walk steps by code points and can stop inside a cluster, so the result is moved back to
  // that cluster's start.
  return floor_boundary(s, i);
}

// End of the word at or after `i`: skip non-word characters, then the word.
std::size_t word_right(const std::string& s, std::size_t i) {
  std::size_t len = 0;
  while (i < s.size() && !is_word(code_point_at(s, i, &len))) i += len;
  while (i < s.size() && is_word(code_point_at(s, i, &len))) i += len;
  // Rounds up to the next cluster boundary so the caret never lands inside a cluster.
  for (std::size_t b : boundaries_around(s, i)) {
    if (b >= i) return b;
  }
  return s.size();
}

// The run of word characters (or of blanks, or one other character) at `i`.
std::pair<std::size_t, std::size_t> word_at(const std::string& s, std::size_t i) {
  // A position at or past the end uses the last code point, so a double-click after the text still
  // picks its last word or blank run.
  if (s.empty()) return {0, 0};
  if (i >= s.size()) i = prev_code_point(s, s.size());
  std::size_t len = 0;
  const char32_t cp = code_point_at(s, i, &len);
  // A run grows only over the class of the character at i; for any other character nothing groups.
  auto same = [&](char32_t c) {
    return is_word(cp) ? is_word(c) : is_space(cp) ? is_space(c) : false;
  };
  // A character that is neither a word character nor a blank selects just its cluster:
  // prev_grapheme(i + 1) is the start of the cluster that holds byte i.
  if (!is_word(cp) && !is_space(cp)) return {prev_grapheme(s, i + 1), next_grapheme(s, i)};
  std::size_t from = i;
  while (from > 0) {
    const std::size_t p = prev_code_point(s, from);
    if (!same(code_point_at(s, p, nullptr))) break;
    from = p;
  }
  std::size_t to = i;
  while (to < s.size() && same(code_point_at(s, to, &len))) to += len;
  return {from, to};
}

// Start of the line holding byte `i`, and its end (the line break or the
// text's end).
std::size_t line_start(std::string_view s, std::size_t i) {
  i = std::min(i, s.size());
  if (i == 0) return 0;
  // The search begins at i - 1, so a position just after a break belongs to the next line: for
  // "ab\ncd" with i = 3 the start is 3.
  const std::size_t p = s.rfind('\n', i - 1);
  return p == std::string_view::npos ? 0 : p + 1;
}
std::size_t line_end(std::string_view s, std::size_t i) {
  // If byte i is itself a '\n', that break is the end of the line.
  const std::size_t p = s.find('\n', std::min(i, s.size()));
  return p == std::string_view::npos ? s.size() : p;
}

// The byte `columns` code points into the line starting at `from` (at most
// its end).
std::size_t column_byte(const std::string& s, std::size_t from, std::size_t columns) {
  std::size_t len = 0;
  std::size_t i = from;
  // Stops at the line break, so a column past a shorter line's end gives its break: column 5 of
  // "ab\n" gives byte 2.
  for (std::size_t k = 0; k < columns && i < s.size() && s[i] != '\n'; ++k) {
    code_point_at(s, i, &len);
    i += len;
  }
  return i;
}

// The number of code points from `from` to `to` (counted up to `limit`).
std::size_t columns_between(const std::string& s, std::size_t from, std::size_t to,
                            std::size_t limit) {
  std::size_t n = 0;
  // Counts lead bytes, which equals code points in valid UTF-8; the limit bounds the work on a
  // very long line.
  for (std::size_t i = from; i < to && n < limit; ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
  }
  return n;
}

// The nearest caret stop to `x` (stops run left to right).
std::size_t nearest_stop(const std::vector<TextRenderer::CaretStop>& stops, double x) {
  // With no stops (nothing laid out), the answer is offset 0.
  if (stops.empty()) return 0;
  auto it = std::lower_bound(stops.begin(), stops.end(), x,
                             [](const TextRenderer::CaretStop& s, double v) { return s.x < v; });
  if (it == stops.end()) {
    it = std::prev(it);
  } else if (it != stops.begin() && x - std::prev(it)->x <= it->x - x) {
    it = std::prev(it);
  }
  return it->byte;
}

// The x of byte `byte` (relative to the stretch) among `stops`.
double stop_x(const std::vector<TextRenderer::CaretStop>& stops, std::size_t byte) {
  // A byte between stops gets the x of the next stop, and one past the last stop gets the last x,
  // the right end of the stretch.
  if (stops.empty()) return 0.0;
  auto it =
      std::lower_bound(stops.begin(), stops.end(), byte,
                       [](const TextRenderer::CaretStop& s, std::size_t b) { return s.byte < b; });
  return it == stops.end() ? stops.back().x : it->x;
}

// Overwrites the whole capacity of `s` (bytes past its size may hold
// earlier contents) and empties it, in a way the compiler keeps.
void wipe(std::string& s) {
  // Resizing to the capacity exposes every allocated byte through the string. The volatile stores
  // force each write, and the asm statement that takes the buffer and clobbers memory keeps the
  // writes from counting as dead before clear().
  s.resize(s.capacity());
  volatile char* p = s.data();
  for (std::size_t i = 0; i < s.size(); ++i) p[i] = 0;
  asm volatile("" : : "r"(s.data()) : "memory");
  s.clear();
}

// One bullet per character of a masked input.
constexpr std::string_view kBullet = "\u2022";

}  // namespace

// Only a masked input is zeroed on destruction.
TextInput::~TextInput() {
  if (masked_) wipe(text_);
}

// Masking forces a single line; like the other with_ setters, it is called on a temporary and
// returns the moved object for chaining.
TextInput TextInput::with_masked() && {
  masked_ = true;
  multiline_ = false;
  return std::move(*this);
}

// Grows by copying into a new buffer and zeroing the old one, so no reallocation by the string
// itself leaves a freed copy of the secret behind. The capacity at least doubles, with 64 as the
// minimum, to keep this rare.
void TextInput::reserve_masked(std::size_t size) {
  if (size <= text_.capacity()) return;
  std::string grown;
  grown.reserve(std::max({size, 2 * text_.capacity(), std::size_t{64}}));
  grown.assign(text_);
  wipe(text_);
  text_.swap(grown);
}

TextInput TextInput::with_multiline() && {
  multiline_ = true;
  return std::move(*this);
}
// draw_lines uses these: summary_guide_ tints the first line past that column, and body_guide_
// draws a vertical line at that column.
TextInput TextInput::with_guides(std::size_t summary, std::size_t body) && {
  summary_guide_ = summary;
  body_guide_ = body;
  return std::move(*this);
}

// Line breaks are kept only in a multi-line input and become blanks otherwise.
std::string TextInput::cleaned(std::string_view in) const {
  return clean_text(in, multiline_);
}

TextInput TextInput::with_id(std::string id) && {
  id_ = std::move(id);
  return std::move(*this);
}
TextInput TextInput::with_kind(InputKind kind) && {
  kind_ = kind;
  return std::move(*this);
}
TextInput TextInput::with_label(std::string label) && {
  label_ = std::move(label);
  return std::move(*this);
}
TextInput TextInput::with_placeholder(std::string placeholder) && {
  placeholder_ = std::move(placeholder);
  return std::move(*this);
}
TextInput TextInput::with_radius(double radius) && {
  radius_ = radius;
  return std::move(*this);
}

void TextInput::set_text(std::string_view text) {
  if (masked_) {
    // The value is cut to MASKED_LIMIT bytes before cleaning. The old secret is zeroed before the
    // buffer can be replaced, and the cleaned temporary is zeroed after copying.
    std::string value = cleaned(text.substr(0, std::min(text.size(), MASKED_LIMIT)));
    wipe(text_);
    reserve_masked(value.size());
    text_.assign(value);
    wipe(value);
  } else {
    text_ = cleaned(text);
  }
  // Every position is reset: the caret goes to the end with no selection, there is no undo history
  // and no scroll, and the revision bump makes every cached layout stale.
  top_line_ = 0;
  goal_x_ = -1;
  caret_ = anchor_ = text_.size();
  preedit_.clear();
  undo_.clear();
  redo_.clear();
  run_ = EditRun::None;
  scroll_x_ = 0;
  origin_ = 0;
  ++revision_;
}

std::string TextInput::selected_text() const {
  // The caret and anchor may come in either order.
  const std::size_t a = std::min(caret_, anchor_);
  const std::size_t b = std::max(caret_, anchor_);
  return text_.substr(a, b - a);
}

void TextInput::select(std::size_t anchor, std::size_t caret) {
  // Both ends are moved to cluster starts, so a selection never splits a cluster.
  anchor_ = floor_boundary(text_, anchor);
  caret_ = floor_boundary(text_, caret);
  run_ = EditRun::None;
}

void TextInput::set_focused(bool focused) {
  // Gaining focus restarts the blink and asks the next draw to bring the caret into view; losing
  // focus ends a drag and drops any uncommitted composition.
  if (focused && !focused_) touch(Clock::now());
  focused_ = focused;
  if (!focused) {
    dragging_ = false;
    preedit_.clear();
  }
}

// Reads the flag and clears it, so each edit is reported once.
bool TextInput::take_edited() {
  const bool e = edited_;
  edited_ = false;
  return e;
}

// follow_ is consumed by the next draw_lines, which scrolls the caret into view.
void TextInput::touch(Clock::time_point now) {
  last_activity_ = now;
  follow_ = true;
}

// Edits of the same run kind share the one snapshot taken before the first of them; EditRun::None
// always takes a new snapshot. Only UNDO_LIMIT snapshots are kept, and the oldest is dropped
// first.
void TextInput::push_undo(EditRun run) {
  if (masked_) return;                              // no copies of a secret
  if (run != EditRun::None && run == run_) return;  // continues the current undo step
  undo_.push_back(Snapshot{text_, caret_, anchor_});
  if (undo_.size() > UNDO_LIMIT) undo_.erase(undo_.begin());
}

void TextInput::replace_selection(std::string_view insert, EditRun run) {
  const std::size_t a = std::min(caret_, anchor_);
  const std::size_t b = std::max(caret_, anchor_);
  // Inserting nothing over an empty selection changes nothing and takes no undo step.
  if (insert.empty() && a == b) return;
  if (masked_) {
    // An edit that would take a masked text past MASKED_LIMIT is dropped whole, not cut. Room is
    // made first through reserve_masked, so the replace below does not need to grow the buffer
    // itself.
    if (text_.size() - (b - a) + insert.size() > MASKED_LIMIT) return;
    reserve_masked(text_.size() - (b - a) + insert.size());
  }
  // Replacing a selection always breaks the run, so typing over a selection is its own undo step.
  push_undo(a == b ? run : EditRun::None);
  text_.replace(a, b - a, insert);
  edited_at(a);
  // The caret lands after the insert: replacing bytes 2..5 of "abcdef" with "X" gives "abXf" with
  // the caret at 3.
  caret_ = anchor_ = a + insert.size();
  run_ = a == b ? run : EditRun::None;
  redo_.clear();
  edited_ = true;
}

void TextInput::delete_range(std::size_t from, std::size_t to, EditRun run) {
  // The ends may come in either order. The upper end is clamped to the text, and an empty range
  // takes no undo step.
  if (from > to) std::swap(from, to);
  to = std::min(to, text_.size());
  if (from >= to) return;
  push_undo(run);
  text_.erase(from, to - from);
  edited_at(from);
  caret_ = anchor_ = from;
  run_ = run;
  redo_.clear();
  edited_ = true;
}

void TextInput::undo() {
  if (undo_.empty()) return;
  // The current state goes onto the redo stack first, so redo can come back to it.
  redo_.push_back(Snapshot{text_, caret_, anchor_});
  const Snapshot s = std::move(undo_.back());
  undo_.pop_back();
  text_ = s.text;
  caret_ = s.caret;
  anchor_ = s.anchor;
  preedit_.clear();
  run_ = EditRun::None;
  edited_ = true;
  // Any part of the text may differ, so the layout origin goes back to the start.
  edited_at(0);
}

void TextInput::redo() {
  if (redo_.empty()) return;
  undo_.push_back(Snapshot{text_, caret_, anchor_});
  const Snapshot s = std::move(redo_.back());
  redo_.pop_back();
  text_ = s.text;
  caret_ = s.caret;
  anchor_ = s.anchor;
  preedit_.clear();
  run_ = EditRun::None;
  edited_ = true;
  edited_at(0);
}

void TextInput::edited_at(std::size_t at) {
  // The revision bump makes the caret stops and mask bounds of the last draw stale.
  ++revision_;
  // Text before the change is as it was; from the change on, the layout
  // starts again at the change.
  if (at < origin_) origin_ = at;
}

void TextInput::move_caret(std::size_t to, bool extend) {
  // Every caret move forgets the column remembered for vertical moves; the vertical move handler
  // saves goal_x_ and puts it back afterwards.
  goal_x_ = -1;
  caret_ = std::min(to, text_.size());
  if (!extend) anchor_ = caret_;
  run_ = EditRun::None;
}

std::size_t TextInput::index_at_x(double x) const {
  if (masked_) {
    // Without bounds and a bullet width from a draw at this revision, the answer is the text's
    // end.
    if (mask_bounds_.empty() || mask_revision_ != revision_ || bullet_width_ <= 0)
      return text_.size();
    // Bullets are equally wide, so the nearest gap is found by rounding: with 8 px bullets, 19 px
    // right of the text's left edge rounds 2.375 to slot 2, clamped to the bullet count.
    const double k = std::round((x - text_left_) / bullet_width_);
    const std::size_t i =
        static_cast<std::size_t>(std::clamp(k, 0.0, static_cast<double>(mask_bounds_.size() - 1)));
    return mask_bounds_[i];
  }
  // The caret stays put during a composition.
  if (!preedit_.empty()) return caret_;
  // Stops are used only if they were laid out at this revision and without a composition, since a
  // composition shifts the bytes after the caret.
  if (stops_.empty() || stops_revision_ != revision_ || !stops_preedit_.empty()) {
    return text_.size();
  }
  // The nearest caret stop (stops run left to right).
  const double local = x - text_left_;
  auto it = std::lower_bound(stops_.begin(), stops_.end(), local,
                             [](const TextRenderer::CaretStop& s, double v) { return s.x < v; });
  if (it == stops_.end()) {
    it = std::prev(it);
  } else if (it != stops_.begin() && local - std::prev(it)->x <= it->x - local) {
    it = std::prev(it);
  }
  // Stop bytes count from the start of the laid-out stretch, so that start is added; the result is
  // clamped to the text.
  return std::min(stops_begin_ + it->byte, text_.size());
}

bool TextInput::handle_event(const Event& event, EventContext& ctx) {
  if (disabled_) return false;
  switch (event.kind) {
    case EventKind::KeyPress:
      if (!focused_) return false;
      // Only keys that are handled restart the blink and bring the caret into view.
      if (handle_key(event, ctx)) {
        touch(ctx.now);
        return true;
      }
      return false;
    case EventKind::PointerPress:
      return handle_press(event, ctx);
    case EventKind::PointerMove:
      if (!dragging_) return false;
      {
        // Positions arrive in device pixels and are divided by the scale. A drag moves only the
        // caret, so the anchor from the press stays and the selection grows.
        const double scale = ctx.scale > 0 ? ctx.scale : 1.0;
        caret_ = multiline_ ? index_at(Point{event.position.x / scale, event.position.y / scale})
                            : index_at_x(event.position.x / scale);
      }
      touch(ctx.now);
      return true;
    case EventKind::PointerRelease:
      if (!dragging_) return false;
      dragging_ = false;
      return true;
    case EventKind::ImePreedit:
      if (!focused_) return false;
      // A masked input shows no composition in the clear.
      if (masked_) return true;
      preedit_ = single_line(event.text);
      touch(ctx.now);
      return true;
    case EventKind::ImeCommit:
      if (!focused_) return false;
      preedit_.clear();
      {
        // The commit is cleaned to one line even in a multi-line input, replaces the selection as
        // its own undo step, and a masked copy is zeroed afterwards.
        std::string committed = single_line(event.text);
        replace_selection(committed, EditRun::None);
        if (masked_) wipe(committed);
      }
      run_ = EditRun::None;
      touch(ctx.now);
      return true;
    case EventKind::FocusOut:
      // Ends a drag and drops the composition but leaves focused_ as it was.
      dragging_ = false;
      preedit_.clear();
      return false;
    case EventKind::Wheel: {
      if (!multiline_) return false;
      const double scale = ctx.scale > 0 ? ctx.scale : 1.0;
      if (!rect_.contains(Point{event.position.x / scale, event.position.y / scale})) return false;
      // A pixel delta is turned into lines by the last drawn row height (at least 1). A negative
      // delta moves the top row down the text: a pixel delta of -40 with 20 px rows gives two
      // lines forward.
      const double dy = event.has_pixel_delta
                            ? event.pixel_delta.y / scale / std::max(row_height_, 1.0)
                            : event.line_delta.y;
      const long lines = std::lround(-dy);
      // A delta under half a line is taken without scrolling.
      if (lines == 0) return true;
      std::size_t top = line_start(text_, top_line_);
      for (long k = 0; k < std::abs(lines); ++k) {
        if (lines < 0) {
          if (top == 0) break;
          top = line_start(text_, top - 1);
        } else {
          const std::size_t e = line_end(text_, top);
          if (e >= text_.size()) break;
          top = e + 1;
        }
      }
      top_line_ = top;
      // follow_ is cleared so the next draw keeps the scrolled view instead of jumping back to the
      // caret.
      follow_ = false;
      return true;
    }
    case EventKind::KeyRelease:
    case EventKind::FocusIn:
      break;
  }
  return false;
}

std::size_t TextInput::index_at(Point p) const {
  // During a composition the caret stays put; without stops from this revision the answer is the
  // text's end.
  if (!preedit_.empty()) return caret_;
  if (shown_lines_.empty() || stops_revision_ != revision_) return text_.size();
  const ShownLine* line = &shown_lines_.front();
  // The point belongs to the last shown line whose top is at or above its y; a point above the
  // first row stays on that row.
  for (const ShownLine& l : shown_lines_) {
    if (p.y >= l.top) line = &l;
  }
  // Above the first row, when that row is the text's first line, the answer is the very start.
  if (p.y < shown_lines_.front().top && line->begin == 0) return 0;
  return std::min(line->begin + nearest_stop(line->stops, p.x - text_left_), text_.size());
}

// Gives the caret byte `lines` rows up (negative) or down, keeping the horizontal place. That
// place is the remembered goal_x_ if it is set, else the caret's x on its shown line.
std::size_t TextInput::line_moved(std::ptrdiff_t lines) {
  const std::size_t from = line_start(text_, caret_);
  // Where the caret is: x when the line was laid out, else its column.
  double x = goal_x_;
  const bool laid_out = stops_revision_ == revision_ && preedit_.empty();
  if (x < 0 && laid_out) {
    for (const ShownLine& l : shown_lines_) {
      if (caret_ >= l.begin && caret_ <= l.end) x = stop_x(l.stops, caret_ - l.begin);
    }
  }
  goal_x_ = x;
  std::size_t target = from;
  for (std::ptrdiff_t k = 0; k < std::abs(lines); ++k) {
    if (lines < 0) {
      // Going up from the first line gives byte 0. Going down from the last line before any step
      // gives the text's end; after some steps it gives the start of the line reached.
      if (target == 0) return k == 0 ? 0 : target;
      target = line_start(text_, target - 1);
    } else {
      const std::size_t e = line_end(text_, target);
      if (e >= text_.size()) return k == 0 ? text_.size() : target;
      target = e + 1;
    }
  }
  // The target line's own stops are used only if it is on screen at this revision.
  if (x >= 0 && laid_out) {
    for (const ShownLine& l : shown_lines_) {
      if (l.start == target) {
        return floor_boundary(text_, l.begin + nearest_stop(l.stops, x));
      }
    }
  }
  // Otherwise the column in code points carries over, counted up to 1 << 16: a caret 3 code points
  // into its line goes 3 into the target line, or to its end if that is shorter.
  const std::size_t column = columns_between(text_, from, caret_, 1 << 16);
  return floor_boundary(text_, column_byte(text_, target, column));
}

bool TextInput::handle_press(const Event& event, EventContext& ctx) {
  // Only a primary press inside the field is taken; it focuses the input and drops any
  // composition.
  if (event.button != MouseButton::Primary) return false;
  const double scale = ctx.scale > 0 ? ctx.scale : 1.0;
  const Point p{event.position.x / scale, event.position.y / scale};
  if (!rect_.contains(p)) return false;
  focused_ = true;
  preedit_.clear();
  const std::size_t at = multiline_ ? index_at(p) : index_at_x(p.x);
  // A triple click selects the line with its break in a multi-line input, and the whole text
  // otherwise.
  if (event.click_count >= 3) {
    if (multiline_) {
      // The line, with its line break.
      anchor_ = line_start(text_, at);
      caret_ = std::min(text_.size(), line_end(text_, at) + 1);
    } else {
      select_all();
    }
    dragging_ = false;
  } else if (event.click_count == 2 && masked_) {
    select_all();  // words would tell where the secret has blanks
    dragging_ = false;
  } else if (event.click_count == 2) {
    const auto [from, to] = word_at(text_, at);
    anchor_ = from;
    caret_ = to;
    dragging_ = false;
  } else {
    // Shift extends from the existing anchor; a plain press starts a drag that then moves only the
    // caret.
    move_caret(at, event.modifiers.shift);
    dragging_ = true;
  }
  run_ = EditRun::None;
  touch(ctx.now);
  return true;
}

// Every recognised key returns true even when nothing happens, such as a copy from a masked input
// or an empty clipboard, so the key counts as handled.
bool TextInput::handle_shortcut(const std::string& key, bool shift, EventContext& ctx) {
  if (key == "a") {
    select_all();
    return true;
  }
  if (key == "c" || key == "x") {
    // A masked input never hands its text to the clipboard.
    if (masked_ || !has_selection()) return true;
    if (ctx.clipboard) ctx.clipboard->set_text(selected_text());
    // Cut copies first, then deletes as its own undo step.
    if (key == "x") replace_selection({}, EditRun::None);
    return true;
  }
  if (key == "v") {
    if (ctx.clipboard) {
      std::string pasted = cleaned(ctx.clipboard->text());
      if (!pasted.empty()) replace_selection(pasted, EditRun::None);
      if (masked_) wipe(pasted);
    }
    return true;
  }
  if (key == "z") {
    // With Shift the same key redoes.
    shift ? redo() : undo();
    return true;
  }
  if (key == "y") {
    redo();
    return true;
  }
  return false;
}

bool TextInput::handle_key(const Event& event, EventContext& ctx) {
  const Modifiers& m = event.modifiers;
  // A masked input moves by words to its ends only: word boundaries would
  // tell where the secret has blanks.
  const bool word = m.ctrl;
  if (masked_ && word) {
    switch (event.key) {
      case Key::ArrowLeft:
        move_caret(0, m.shift);
        return true;
      case Key::ArrowRight:
        move_caret(text_.size(), m.shift);
        return true;
      case Key::Backspace:
        // Ctrl+Backspace in a masked input removes everything before the caret, and Ctrl+Delete
        // everything after it.
        delete_range(0, caret_, EditRun::None);
        return true;
      case Key::Delete:
        delete_range(caret_, text_.size(), EditRun::None);
        return true;
      default:
        break;
    }
  }
  // Any key that gets this far ends a composition.
  preedit_.clear();
  switch (event.key) {
    case Key::ArrowLeft:
    case Key::ArrowRight: {
      const bool left = event.key == Key::ArrowLeft;
      // With a selection and neither Shift nor Ctrl, an arrow collapses to the selection's left or
      // right end without moving further.
      if (has_selection() && !m.shift && !word) {
        move_caret(left ? std::min(caret_, anchor_) : std::max(caret_, anchor_), false);
        return true;
      }
      const std::size_t to =
          left ? (word ? word_left(text_, caret_) : prev_grapheme(text_, caret_))
               : (word ? word_right(text_, caret_) : next_grapheme(text_, caret_));
      move_caret(to, m.shift);
      return true;
    }
    case Key::Home:
      // Ctrl+Home and Ctrl+End go to the text's ends even in a multi-line input; plain Home and
      // End stay on the caret's line.
      move_caret(multiline_ && !word ? line_start(text_, caret_) : 0, m.shift);
      return true;
    case Key::End:
      move_caret(multiline_ && !word ? line_end(text_, caret_) : text_.size(), m.shift);
      return true;
    case Key::Backspace:
      if (has_selection()) {
        replace_selection({}, EditRun::None);
      } else {
        // Backspaces in a row share one undo step through DeletingBack.
        delete_range(word ? word_left(text_, caret_) : prev_grapheme(text_, caret_), caret_,
                     EditRun::DeletingBack);
      }
      return true;
    case Key::Delete:
      if (m.shift && !word) {  // shift+Delete cuts
        return handle_shortcut("x", false, ctx);
      }
      if (has_selection()) {
        replace_selection({}, EditRun::None);
      } else {
        delete_range(caret_, word ? word_right(text_, caret_) : next_grapheme(text_, caret_),
                     EditRun::DeletingForward);
      }
      return true;
    case Key::None:
      break;
    case Key::Enter:
      // A single-line input, and Enter with Ctrl, Meta or Alt, leave the key unhandled.
      if (!multiline_ || m.ctrl || m.meta || m.alt) return false;
      replace_selection("\n", EditRun::None);
      return true;
    case Key::ArrowUp:
    case Key::ArrowDown:
    case Key::PageUp:
    case Key::PageDown: {
      if (!multiline_) return false;
      // A page moves one row less than the rows shown, and at least one: 10 rows move 9 lines.
      const std::ptrdiff_t rows = static_cast<std::ptrdiff_t>(std::max<std::size_t>(rows_, 2) - 1);
      const std::ptrdiff_t step = event.key == Key::ArrowUp     ? -1
                                  : event.key == Key::ArrowDown ? 1
                                  : event.key == Key::PageUp    ? -rows
                                                                : rows;
      const std::size_t to = line_moved(step);
      // move_caret clears goal_x_, so it is saved and put back to keep the column across repeated
      // vertical moves.
      const double goal = goal_x_;
      move_caret(to, m.shift);
      goal_x_ = goal;
      return true;
    }
    case Key::Escape:
    case Key::Tab:
    case Key::F5:
    case Key::Menu:
    case Key::F10:
      return false;
  }
  // Other keys become text: with Ctrl or Meta the lowercased text names a shortcut, with Alt the
  // key is refused, and otherwise the text is typed.
  if (event.text.empty()) return false;
  if (m.ctrl || m.meta) {
    std::string key = event.text;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return handle_shortcut(key, m.shift, ctx);
  }
  if (m.alt) return false;
  std::string typed = single_line(event.text);
  if (typed.empty()) return false;
  // Typing joins the current run, so a typed word undoes in one step.
  replace_selection(typed, EditRun::Typing);
  if (masked_) wipe(typed);
  return true;
}

// Focus and Activate both just focus the input, even a disabled one. SetValue replaces the whole
// text as one undo step (none for a masked input, since push_undo skips it) and cuts a masked
// value to MASKED_LIMIT after cleaning.
bool TextInput::perform(const ActionRequest& request) {
  switch (request.action) {
    case SemanticAction::Focus:
    case SemanticAction::Activate:
      set_focused(true);
      return true;
    case SemanticAction::SetValue: {
      if (disabled_) return false;
      std::string value = cleaned(request.value);
      push_undo(EditRun::None);
      redo_.clear();
      if (masked_) {
        value.resize(std::min(value.size(), MASKED_LIMIT));
        wipe(text_);
        reserve_masked(value.size());
        text_.assign(value);
        wipe(value);
      } else {
        text_ = value;
      }
      edited_at(0);
      caret_ = anchor_ = text_.size();
      preedit_.clear();
      run_ = EditRun::None;
      edited_ = true;
      return true;
    }
  }
  return false;
}

AccessNode TextInput::access_node() const {
  AccessNode n;
  n.id = id_;
  n.role = Role::TextInput;
  n.name = label_;
  // A masked input's text never leaves it.
  if (!masked_) n.value = text_;
  n.masked = masked_;
  n.focused = focused_;
  n.disabled = disabled_;
  n.multiline = multiline_;
  n.bounds = rect_;
  return n;
}

// The caret blinks, so it needs redraws only until BLINK_TIMEOUT after the last activity; after
// that it stays solid.
bool TextInput::animating_at(Clock::time_point now) const {
  return focused_ && !disabled_ && now - last_activity_ < BLINK_TIMEOUT;
}

std::optional<Rect> TextInput::caret_rect() const {
  if (!focused_ || disabled_ || rect_.is_empty()) return std::nullopt;
  // The rectangle from the last draw; there is none while the input is unfocused, disabled or not
  // placed.
  return caret_rect_;
}

void TextInput::draw(Canvas& canvas, const TextRenderer& text, const Theme& theme) {
  draw(canvas, text, theme, Clock::now());
}

void TextInput::draw(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                     Clock::time_point now) {
  const Rect r = rect_;
  if (r.is_empty()) return;
  const Colors& c = theme.colors;
  const bool active = focused_ && !disabled_;

  // Field and focus ring.
  surface::card(canvas, theme, r, radius_, disabled_ ? c.lift(c.border, 0.6) : c.surface);
  if (active) {
    // When active, a faint 3 px halo goes outside the field and a 1.5 px accent edge on it.
    canvas.stroke_rounded_rect(r.inset(-3, -3), radius_ + 3, 3, c.accent.with_alpha(70));
    canvas.stroke_rounded_rect(r, radius_, 1.5, c.accent);
  }
  if (multiline_) {
    draw_lines(canvas, text, theme, now);
    return;
  }
  if (masked_) {
    draw_masked(canvas, text, theme, now);
    return;
  }

  const TextStyle style = TextStyle::ui(TEXT_SIZE);
  const double lh = text.line_height(style);
  // A field shorter than two lines plus 12 px centres the text vertically; a taller one puts it
  // PADDING below the top (with 16 px lines the limit is 44 px).
  const double text_top =
      r.height() < 2 * lh + 12 ? r.top + (r.height() - lh) / 2 : r.top + PADDING;
  const double inner_left = r.left + PADDING;
  const double inner_w = std::max(0.0, r.width() - 2 * PADDING);

  std::string composed;
  // A composition is shown spliced in at the caret, so in `shown` the bytes after the caret move
  // by its length.
  if (!preedit_.empty()) composed = text_.substr(0, caret_) + preedit_ + text_.substr(caret_);
  const std::string& shown = preedit_.empty() ? text_ : composed;
  const std::size_t caret_at = caret_ + preedit_.size();

  // The stretch of text laid out: all of a short text; of a long one, from
  // the layout origin (at most SPAN bytes before the caret) to 3 SPAN bytes
  // past it, at least 2 SPAN bytes past the caret, which is wider than any
  // field. Positions and the scroll offset are measured from the origin.
  std::size_t begin = 0;
  std::size_t end = shown.size();
  if (shown.size() > WHOLE_TEXT) {
    // The origin moves only when the caret leaves [origin_, origin_ + SPAN]. The new origin is
    // SPAN / 2 before the caret, moved back to a cluster start.
    if (caret_ < origin_ || caret_ - origin_ > SPAN) {
      const std::size_t origin = floor_boundary(text_, caret_ > SPAN / 2 ? caret_ - SPAN / 2 : 0);
      // A short step forward subtracts the width of the bytes dropped before the new origin, so
      // the text keeps its place on screen.
      if (caret_ > origin_ && caret_ - origin_ <= 3 * SPAN) {
        // A few steps to the right: the view stays where it was.
        scroll_x_ -=
            text.measure_styled(std::string_view(text_).substr(origin_, origin - origin_), style)
                .width;
      } else {
        // A jump: the caret goes to the edge it came from (see below).
        scroll_x_ = caret_ < origin_ ? std::numeric_limits<double>::max() : 0.0;
      }
      origin_ = origin;
    }
    begin = origin_;
    // Fixed while the origin stays, so that moving the caret lays out nothing.
    end = floor_boundary(shown, std::min(shown.size(), origin_ + preedit_.size() + 3 * SPAN));
    // If a long composition pushes the caret past this end, the rest of the text is laid out so
    // that the caret has a stop.
    if (end < caret_at) end = shown.size();
  } else if (origin_ != 0) {
    origin_ = 0;  // short again: measured from the start
    scroll_x_ = 0;
  }
  // The stops are laid out again only when the revision, the composition or the stretch has
  // changed.
  if (stops_.empty() || stops_revision_ != revision_ || stops_preedit_ != preedit_ ||
      stops_begin_ != begin || stops_end_ != end) {
    stops_ = text.caret_stops(std::string_view(shown).substr(begin, end - begin), style);
    stops_revision_ = revision_;
    stops_preedit_ = preedit_;
    stops_begin_ = begin;
    stops_end_ = end;
  }
  // The x of a byte of `shown`; bytes outside the laid-out stretch lie
  // beyond the field's edges.
  auto x_of = [&](std::size_t byte) {
    if (stops_.empty()) return 0.0;
    // Bytes before the stretch get an x a field width and more to the left of the view, and bytes
    // after it one past the right, so a selection reaching them is painted to the edge and
    // clipped.
    if (byte < begin) return scroll_x_ - inner_w - 2 * PADDING;
    if (byte > end) return scroll_x_ + 2 * inner_w + 2 * PADDING;
    auto it = std::lower_bound(
        stops_.begin(), stops_.end(), byte - begin,
        [](const TextRenderer::CaretStop& s, std::size_t b) { return s.byte < b; });
    return it == stops_.end() ? stops_.back().x : it->x;
  };
  const double stretch_w = stops_.empty() ? 0.0 : stops_.back().x;
  const double caret_x = x_of(caret_at);

  // Keep the caret inside the field; never scroll past the text's end.
  if (caret_x - scroll_x_ > inner_w - 1) scroll_x_ = caret_x - inner_w + 1;
  if (caret_x - scroll_x_ < 0) scroll_x_ = caret_x;
  // The scroll is limited only when the stretch reaches the text's end; otherwise more text lies
  // past it. A stretch 500 px wide in a 200 px field allows at most 301.
  const double max_scroll = end == shown.size() ? std::max(0.0, stretch_w - inner_w + 1)
                                                : std::numeric_limits<double>::max();
  scroll_x_ = std::clamp(scroll_x_, 0.0, max_scroll);
  // text_left_ is kept for the hit tests between draws.
  text_left_ = inner_left - scroll_x_;

  ClipGuard clip(canvas, Rect{inner_left - 2, r.top + 1, r.right - PADDING + 2, r.bottom - 1});
  if (shown.empty()) {
    if (!placeholder_.empty()) {
      text.draw_text_styled(canvas, text.elide_to_width_styled(placeholder_, style, inner_w),
                            Point{inner_left, text_top}, style, c.text_muted);
    }
  } else {
    // No selection is painted during a composition.
    if (has_selection() && preedit_.empty()) {
      const double x0 = x_of(std::min(caret_, anchor_));
      const double x1 = x_of(std::max(caret_, anchor_));
      canvas.fill_rect(Rect{text_left_ + std::min(x0, x1), text_top - 1,
                            text_left_ + std::max(x0, x1), text_top + lh + 1},
                       focused_ ? c.lift(c.accent, 0.7) : c.lift(c.text_muted, 0.78));
    }
    const Color ink = disabled_ ? c.text_faint : c.text;
    if (shown.size() <= WHOLE_TEXT) {
      text.draw_text_styled(canvas, shown, Point{text_left_, text_top}, style, ink);
    } else if (!stops_.empty()) {
      // Only what shows, from a few clusters before the left edge to a few
      // past the right one.
      auto first =
          std::upper_bound(stops_.begin(), stops_.end(), scroll_x_,
                           [](double v, const TextRenderer::CaretStop& s) { return v < s.x; });
      auto last =
          std::lower_bound(stops_.begin(), stops_.end(), scroll_x_ + inner_w,
                           [](const TextRenderer::CaretStop& s, double v) { return s.x < v; });
      first = std::prev(first, std::min<std::ptrdiff_t>(4, first - stops_.begin()));
      // When last is end(), the step of -1 brings it back to the final stop.
      last = std::next(last, std::min<std::ptrdiff_t>(4, stops_.end() - last - 1));
      if (last > first) {
        text.draw_text_styled(
            canvas, std::string_view(shown).substr(begin + first->byte, last->byte - first->byte),
            Point{text_left_ + first->x, text_top}, style, ink);
      }
    }
    if (!preedit_.empty()) {
      // The composition is underlined at the bottom of the line box, on a half pixel so the 1 px
      // line covers one device row at scale 1.
      const double y = std::round(text_top + lh) - 0.5;
      canvas.line(Point{text_left_ + x_of(caret_), y},
                  Point{text_left_ + x_of(caret_ + preedit_.size()), y}, 1, c.text);
    }
  }

  caret_rect_ = Rect{text_left_ + caret_x, text_top, text_left_ + caret_x + 1, text_top + lh};
  if (active) {
    const auto idle = now - last_activity_;
    // Shown once the blink has stopped, when the clock went backwards, or in even half periods:
    // with a 500 ms half period, idle 1.2 s is half period 2 and shown.
    const bool visible = idle >= BLINK_TIMEOUT || idle < Clock::duration::zero() ||
                         (idle / BLINK_HALF_PERIOD) % 2 == 0;
    if (visible) canvas.fill_rect(caret_rect_, c.text);
  }
}

// The multi-line editor: the rows from `top_line_` down, each line laid out
// only over a stretch (all of a short line; of a long one, the same window
// of bytes as the caret's line), so that neither the text's length nor a
// line's length makes a key cost more.
void TextInput::draw_lines(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                           Clock::time_point now) {
  const Rect r = rect_;
  const Colors& c = theme.colors;
  const bool active = focused_ && !disabled_;
  const TextStyle style = TextStyle::code(TEXT_SIZE - 0.5);
  const double lh = text.line_height(style);
  // Rows are whole pixels with 4 px of spacing; the height is kept for converting wheel pixel
  // deltas.
  const double row = std::ceil(lh + 4);
  row_height_ = row;
  const double pad_y = PADDING * 0.7;
  const double inner_left = r.left + PADDING;
  const double inner_w = std::max(0.0, r.width() - 2 * PADDING);
  const double inner_top = r.top + pad_y;
  // The whole rows that fit, at least 1; paging and following the caret use this.
  rows_ = static_cast<std::size_t>(std::max(1.0, std::floor((r.height() - 2 * pad_y) / row)));

  std::string composed;
  if (!preedit_.empty()) composed = text_.substr(0, caret_) + preedit_ + text_.substr(caret_);
  const std::string& shown = preedit_.empty() ? text_ : composed;
  const std::size_t caret_at = caret_ + preedit_.size();

  // The caret's line (before the caret, `shown` and the text agree).
  const std::size_t cls = line_start(text_, caret_);
  const std::size_t cle = line_end(shown, caret_at);
  // cle is an offset in `shown`, so taking off the composition's length gives the same end in
  // text_.
  const std::size_t cle_text = cle - preedit_.size();

  // The first row: kept, unless the caret must be brought into view.
  top_line_ = line_start(text_, top_line_);
  // If the caret's line is above the top row, the view jumps up to it when following or composing.
  if (top_line_ > cls && (follow_ || !preedit_.empty())) top_line_ = cls;
  if (follow_) {
    std::size_t n = 0;
    std::size_t p = top_line_;
    while (p < cls && n < rows_) {
      p = line_end(text_, p) + 1;
      ++n;
    }
    if (top_line_ > cls || p < cls || n >= rows_) {
      std::size_t top = cls;
      for (std::size_t k = 0; k + 1 < rows_ && top > 0; ++k) top = line_start(text_, top - 1);
      top_line_ = top;
    }
  }
  // The request to follow is used up by each draw.
  follow_ = false;

  // The stretch of the caret's line, as a single-line field lays it out.
  std::size_t begin = cls;
  std::size_t end = cle;
  if (cle_text - cls > WHOLE_TEXT) {
    // An origin off the caret's line counts as a jump, as does a caret that left [origin_, origin_
    // + SPAN].
    if (origin_ < cls || origin_ > cle_text || caret_ < origin_ || caret_ - origin_ > SPAN) {
      const std::size_t origin =
          std::max(cls, floor_boundary(text_, caret_ > cls + SPAN / 2 ? caret_ - SPAN / 2 : cls));
      if (origin_ >= cls && origin_ <= cle_text && caret_ > origin_ &&
          caret_ - origin_ <= 3 * SPAN) {
        scroll_x_ -=
            text.measure_styled(std::string_view(text_).substr(origin_, origin - origin_), style)
                .width;
      } else {
        // Scrolling to the far right happens only when the origin was on this line and the caret
        // went back before it; any other jump starts at 0.
        scroll_x_ = origin_ >= cls && caret_ < origin_ ? std::numeric_limits<double>::max() : 0.0;
      }
      origin_ = origin;
    }
    begin = origin_;
    end = std::min(cle, floor_boundary(shown, origin_ + preedit_.size() + 3 * SPAN));
    if (end < caret_at) end = cle;
  } else if (origin_ != cls) {
    // On a short line the scroll is reset if the old origin was not a line start, as after leaving
    // a window into a long line; moving between short lines keeps it.
    if (origin_ > 0 && (origin_ > text_.size() || text_[origin_ - 1] != '\n')) scroll_x_ = 0;
    origin_ = cls;
  }
  // How far the caret line's stretch begins into its line. Other rows start the same distance into
  // their own lines, so the columns line up under the one horizontal scroll.
  const std::size_t shift = begin - cls;

  // The rows' stretches, laid out again only when they changed.
  std::vector<ShownLine> lines;
  {
    std::size_t p = top_line_;
    // One row more than fits is laid out, for a partly shown last row, and the loop ends after the
    // text's last line.
    for (std::size_t i = 0; i <= rows_ && p <= shown.size(); ++i) {
      const std::size_t e = line_end(shown, p);
      ShownLine l;
      l.start = p;
      l.top = inner_top + static_cast<double>(i) * row;
      if (p == cls) {
        l.begin = begin;
        l.end = end;
      } else {
        // The start is moved back to a cluster start and is at most the line's end; a long line is
        // laid out over 3 SPAN bytes from there.
        l.begin = shift == 0 ? p : std::min(e, floor_boundary(shown, p + shift));
        l.end =
            e - l.begin > WHOLE_TEXT ? std::min(e, floor_boundary(shown, l.begin + 3 * SPAN)) : e;
      }
      // A row's old stops are reused only at the same index, start and stretch, at this revision
      // and with the same composition; scrolling the rows changes their starts and lays them out
      // again.
      const bool reuse = stops_revision_ == revision_ && stops_preedit_ == preedit_ &&
                         i < shown_lines_.size() && shown_lines_[i].begin == l.begin &&
                         shown_lines_[i].end == l.end && shown_lines_[i].start == l.start;
      l.stops =
          reuse ? std::move(shown_lines_[i].stops)
                : text.caret_stops(std::string_view(shown).substr(l.begin, l.end - l.begin), style);
      lines.push_back(std::move(l));
      if (e >= shown.size()) break;
      p = e + 1;
    }
  }
  shown_lines_ = std::move(lines);
  stops_revision_ = revision_;
  stops_preedit_ = preedit_;

  const ShownLine* caret_line = nullptr;
  for (const ShownLine& l : shown_lines_) {
    if (l.start == cls) caret_line = &l;
  }
  // The caret's line may be off screen after a wheel scroll; it then has no x.
  const double caret_x = caret_line ? stop_x(caret_line->stops, caret_at - caret_line->begin) : 0;
  if (caret_line != nullptr) {
    // The horizontal scroll follows the caret only while its line is on screen.
    if (caret_x - scroll_x_ > inner_w - 1) scroll_x_ = caret_x - inner_w + 1;
    if (caret_x - scroll_x_ < 0) scroll_x_ = caret_x;
    const double width = caret_line->stops.empty() ? 0.0 : caret_line->stops.back().x;
    const double max_scroll =
        end == cle ? std::max(0.0, width - inner_w + 1) : std::numeric_limits<double>::max();
    scroll_x_ = std::clamp(scroll_x_, 0.0, max_scroll);
  }
  text_left_ = inner_left - scroll_x_;

  ClipGuard clip(canvas, Rect{inner_left - 2, r.top + 1, r.right - PADDING + 2, r.bottom - 1});
  const double text_dy = (row - lh) / 2;
  if (shown.empty() && !placeholder_.empty()) {
    text.draw_text_styled(canvas, text.elide_to_width_styled(placeholder_, style, inner_w),
                          Point{inner_left, inner_top + text_dy}, style, c.text_muted);
  }
  // The guides' columns are measured in widths of '0'.
  const double column_w = text.measure_styled("0", style).width;
  // The guide past the body's line length, from the second line down.
  if (body_guide_ > 0 && shift == 0 && !shown_lines_.empty()) {
    const double x = std::round(text_left_ + static_cast<double>(body_guide_) * column_w) + 0.5;
    // The guide starts one row down when the first row is the text's first line, and otherwise at
    // the field's top.
    const double from = shown_lines_.front().start == 0 ? inner_top + row : r.top + 1;
    if (x < r.right - PADDING) canvas.line(Point{x, from}, Point{x, r.bottom - 1}, 1, c.border);
  }
  const std::size_t sel_a = std::min(caret_, anchor_);
  const std::size_t sel_b = std::max(caret_, anchor_);
  const Color ink = disabled_ ? c.text_faint : c.text;
  for (const ShownLine& l : shown_lines_) {
    const double y = l.top + text_dy;
    auto x_of = [&](std::size_t byte) {
      // Bytes before the stretch lie left of the view, so selections reaching them are clipped at
      // the edge.
      if (byte < l.begin) return scroll_x_ - inner_w - 2 * PADDING;
      return stop_x(l.stops, byte - l.begin);
    };
    // The first line past the summary's length: a soft mark behind the rest.
    if (summary_guide_ > 0 && l.start == 0 && shift == 0) {
      const std::size_t mark = column_byte(shown, 0, summary_guide_);
      if (mark < l.end) {
        canvas.fill_rect(
            Rect{text_left_ + x_of(mark), l.top + 1, text_left_ + x_of(l.end), l.top + row - 1},
            c.warning.with_alpha(50));
      }
    }
    // A selection touching this line; if it goes on past the line break, the highlight reaches
    // half a line height beyond the line's end to show that the break is selected.
    if (has_selection() && preedit_.empty() && sel_b > l.start && sel_a <= l.end) {
      const std::size_t line_end_byte = line_end(shown, l.start);
      const double x0 = x_of(std::max(sel_a, l.start));
      const double x1 = sel_b > line_end_byte ? x_of(std::min(l.end, line_end_byte)) + lh / 2
                                              : x_of(std::min(sel_b, l.end));
      canvas.fill_rect(Rect{text_left_ + x0, l.top, text_left_ + x1, l.top + row},
                       focused_ ? c.lift(c.accent, 0.7) : c.lift(c.text_muted, 0.78));
    }
    // A line with a single stop has nothing to draw.
    if (l.stops.size() > 1) {
      auto first =
          std::upper_bound(l.stops.begin(), l.stops.end(), scroll_x_,
                           [](double v, const TextRenderer::CaretStop& st) { return v < st.x; });
      auto last =
          std::lower_bound(l.stops.begin(), l.stops.end(), scroll_x_ + inner_w,
                           [](const TextRenderer::CaretStop& st, double v) { return st.x < v; });
      first = std::prev(first, std::min<std::ptrdiff_t>(4, first - l.stops.begin()));
      last = std::next(last, std::min<std::ptrdiff_t>(4, l.stops.end() - last - 1));
      if (last > first) {
        text.draw_text_styled(
            canvas, std::string_view(shown).substr(l.begin + first->byte, last->byte - first->byte),
            Point{text_left_ + first->x, y}, style, ink);
      }
    }
    if (!preedit_.empty() && l.start == cls) {
      const double u = std::round(y + lh) - 0.5;
      canvas.line(Point{text_left_ + x_of(caret_), u},
                  Point{text_left_ + x_of(caret_ + preedit_.size()), u}, 1, c.text);
    }
  }

  // With the caret's line off screen, the caret rectangle is put two rows above the field, outside
  // it.
  const double caret_top = caret_line ? caret_line->top + text_dy : r.top - 2 * row;
  caret_rect_ = Rect{text_left_ + caret_x, caret_top, text_left_ + caret_x + 1, caret_top + lh};
  if (active && caret_line != nullptr) {
    const auto idle = now - last_activity_;
    const bool visible = idle >= BLINK_TIMEOUT || idle < Clock::duration::zero() ||
                         (idle / BLINK_HALF_PERIOD) % 2 == 0;
    if (visible) canvas.fill_rect(caret_rect_, c.text);
  }
}

}  // namespace shell

namespace shell {

// A masked input: a bullet per grapheme cluster, the caret between bullets,
// scrolled like a plain field.
void TextInput::draw_masked(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                            Clock::time_point now) {
  const Rect r = rect_;
  const Colors& c = theme.colors;
  const bool active = focused_ && !disabled_;
  const TextStyle style = TextStyle::ui(TEXT_SIZE);
  const double lh = text.line_height(style);
  const double text_top =
      r.height() < 2 * lh + 12 ? r.top + (r.height() - lh) / 2 : r.top + PADDING;
  const double inner_left = r.left + PADDING;
  const double inner_w = std::max(0.0, r.width() - 2 * PADDING);

  // The secret's cluster bounds map bytes to bullet slots; they are found again only when the
  // revision changes.
  if (mask_bounds_.empty() || mask_revision_ != revision_) {
    mask_bounds_ = grapheme_bytes(text_, 0, text_.size());
    mask_revision_ = revision_;
  }
  // The bullet's width is measured once and kept.
  if (bullet_width_ <= 0) bullet_width_ = text.measure_styled(kBullet, style).width;
  const std::size_t count = mask_bounds_.size() - 1;
  // A byte's slot is its index among the bounds: byte 5 in bounds {0, 2, 5, 8} is slot 2.
  const auto slot_of = [&](std::size_t byte) {
    const auto it = std::lower_bound(mask_bounds_.begin(), mask_bounds_.end(), byte);
    return static_cast<double>(it - mask_bounds_.begin());
  };
  const double caret_x = slot_of(caret_) * bullet_width_;
  const double width = static_cast<double>(count) * bullet_width_;
  if (caret_x - scroll_x_ > inner_w - 1) scroll_x_ = caret_x - inner_w + 1;
  if (caret_x - scroll_x_ < 0) scroll_x_ = caret_x;
  scroll_x_ = std::clamp(scroll_x_, 0.0, std::max(0.0, width - inner_w + 1));
  text_left_ = inner_left - scroll_x_;

  ClipGuard clip(canvas, Rect{inner_left - 2, r.top + 1, r.right - PADDING + 2, r.bottom - 1});
  if (count == 0) {
    if (!placeholder_.empty()) {
      text.draw_text_styled(canvas, text.elide_to_width_styled(placeholder_, style, inner_w),
                            Point{inner_left, text_top}, style, c.text_muted);
    }
  } else {
    if (has_selection()) {
      const double x0 = slot_of(std::min(caret_, anchor_)) * bullet_width_;
      const double x1 = slot_of(std::max(caret_, anchor_)) * bullet_width_;
      canvas.fill_rect(Rect{text_left_ + x0, text_top - 1, text_left_ + x1, text_top + lh + 1},
                       focused_ ? c.lift(c.accent, 0.7) : c.lift(c.text_muted, 0.78));
    }
    // Only the bullets that show.
    const std::size_t first =
        static_cast<std::size_t>(std::max(0.0, std::floor(scroll_x_ / bullet_width_)));
    const std::size_t last = std::min(
        count, static_cast<std::size_t>(std::ceil((scroll_x_ + inner_w) / bullet_width_)) + 1);
    std::string bullets;
    for (std::size_t k = first; k < last; ++k) bullets += kBullet;
    text.draw_text_styled(canvas, bullets,
                          Point{text_left_ + static_cast<double>(first) * bullet_width_, text_top},
                          style, disabled_ ? c.text_faint : c.text);
  }
  caret_rect_ = Rect{text_left_ + caret_x, text_top, text_left_ + caret_x + 1, text_top + lh};
  if (active) {
    const auto idle = now - last_activity_;
    const bool visible = idle >= BLINK_TIMEOUT || idle < Clock::duration::zero() ||
                         (idle / BLINK_HALF_PERIOD) % 2 == 0;
    if (visible) canvas.fill_rect(caret_rect_, c.text);
  }
}

}  // namespace shell
