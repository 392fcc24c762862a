/*
 * Measures, elides, wraps and draws text with Qt fonts, caching each step. A TextStyle maps to a
 * font id, an index into fonts_, and font_id remembers the last style so runs of one style skip
 * the map lookup. Per text and font, entry_for caches the width and, once drawn, a prepared
 * QStaticText. wrapped and elide_to_width_styled cache their results by text, font and width in
 * 1/64 pixels. Glyphs are shaped at a whole pixel size and scaled by to_logical, and drawing
 * happens only through a QtCanvas.
 */
#include "ui/qt_text.h"

#include <QPainter>
#include <QStringList>
#include <QTextBoundaryFinder>
#include <QTextLine>
#include <QTextOption>
#include <algorithm>
#include <cmath>

#include "ui/qt_canvas.h"

namespace shell::ui {
namespace {

// The single horizontal ellipsis character, measured once per font and appended by elision.
constexpr QChar kEllipsis(0x2026);

// Invalid UTF-8 does not survive the round trip through QString, which caret_stops relies on to
// detect it.
QString to_qstring(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Regular, and any value not listed, falls back to QFont::Normal.
QFont::Weight to_qweight(FontWeight w) {
  switch (w) {
    case FontWeight::Semibold:
      return QFont::DemiBold;
    case FontWeight::Bold:
      return QFont::Bold;
    case FontWeight::Heaviest:
      return QFont::Black;
    case FontWeight::Regular:
      break;
  }
  return QFont::Normal;
}

// Qt takes whole pixel sizes; a fractional size is drawn from the smallest
// whole multiple of it and scaled down, which keeps unhinted metrics exact.
std::pair<int, double> pixel_size_for(double size) {
  // Sizes are clamped to a quarter pixel so every font has at least a one-pixel size.
  size = std::max(size, 0.25);
  // The first multiple giving a whole number wins: 13.5 becomes {27, 0.5}, 12 becomes {12, 1};
  // 10.3 matches none and becomes {82, 1/8}, slightly off.
  for (int m : {1, 2, 4, 8}) {
    const double v = size * m;
    if (std::abs(v - std::round(v)) < 1e-6) {
      return {std::max(1, static_cast<int>(std::lround(v))), 1.0 / m};
    }
  }
  return {std::max(1, static_cast<int>(std::lround(size * 8))), 1.0 / 8};
}

// Tabs need tab stops and newlines need replacing, so such text goes through a QTextLayout; other
// text is measured by the font metrics alone.
bool needs_layout(const QString& s) {
  return s.contains(QLatin1Char('\t')) || s.contains(QLatin1Char('\n'));
}

// The tab stop distance is in the font's own pixels, not logical pixels, since layouts measure in
// glyph units.
QTextOption single_line_option(double tab_stop) {
  QTextOption opt;
  opt.setWrapMode(QTextOption::NoWrap);
  opt.setTabStopDistance(tab_stop);
  return opt;
}

// Grapheme-cluster boundaries of `s` (UTF-16 positions), 0 and the end included.
std::vector<qsizetype> grapheme_boundaries(const QString& s) {
  // The list starts at 0 and keeps only increasing positions; the end is appended if the finder
  // did not report it, so an empty string gives {0}.
  std::vector<qsizetype> out{0};
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
  finder.setPosition(0);
  for (qsizetype p = finder.toNextBoundary(); p != -1; p = finder.toNextBoundary()) {
    if (p > out.back()) out.push_back(p);
  }
  if (out.back() != s.size()) out.push_back(s.size());
  return out;
}

// For every UTF-16 position of `s`, the UTF-8 byte offset of the same place.
std::vector<std::size_t> utf8_offsets(const QString& s) {
  // Both halves of a surrogate pair map to the pair's start. For example, "aé😀" gives {0, 1, 3, 3,
  // 7}, and a lone surrogate counts as three bytes.
  std::vector<std::size_t> out(static_cast<std::size_t>(s.size()) + 1, 0);
  std::size_t bytes = 0;
  for (qsizetype i = 0; i < s.size(); ++i) {
    out[static_cast<std::size_t>(i)] = bytes;
    const char16_t u = s.at(i).unicode();
    if (QChar::isHighSurrogate(u) && i + 1 < s.size() &&
        QChar::isLowSurrogate(s.at(i + 1).unicode())) {
      out[static_cast<std::size_t>(i) + 1] = bytes;
      bytes += 4;
      ++i;
      continue;
    }
    bytes += u < 0x80 ? 1 : (u < 0x800 ? 2 : 3);
  }
  out[static_cast<std::size_t>(s.size())] = bytes;
  return out;
}

}  // namespace

// The font id is mixed in through a large odd multiplier, so the same text in two fonts hashes
// apart.
std::size_t QtTextRenderer::TextKeyHash::operator()(const TextKeyView& k) const {
  return std::hash<std::string_view>{}(k.text) ^
         (static_cast<std::size_t>(k.font) * 0x9E3779B97F4A7C15ULL);
}

// The width is the floored width in 1/64 pixels, matching how WrapKey is built.
std::size_t QtTextRenderer::WrapKeyHash::operator()(const WrapKey& k) const {
  return std::hash<std::string>{}(k.text) ^
         (static_cast<std::size_t>(k.font) * 0x9E3779B97F4A7C15ULL) ^
         (static_cast<std::size_t>(k.width) * 0xC2B2AE3D27D4EB4FULL);
}

// A non-positive scale is treated as 1.
QtTextRenderer::QtTextRenderer(double text_scale)
    : text_scale_(text_scale > 0 ? text_scale : 1.0) {}
QtTextRenderer::~QtTextRenderer() = default;

uint32_t QtTextRenderer::font_id(const TextStyle& style) const {
  // The fast path compares size, weight and family with the last style looked up and returns its
  // id without building a key.
  if (last_font_ && last_font_->first.size == style.size &&
      last_font_->first.weight == style.weight && last_font_->first.family == style.family) {
    return last_font_->second;
  }
  const uint32_t id = make_font_id(style);
  last_font_.emplace(style, id);
  return id;
}

uint32_t QtTextRenderer::make_font_id(const TextStyle& style) const {
  // Size is in 1/64 pixels in the low 48 bits, with weight and family above it. Sizes within about
  // 1/128 pixel share a font, and a negative size becomes 0.
  const uint64_t size_key = static_cast<uint64_t>(std::llround(std::max(style.size, 0.0) * 64));
  const uint64_t key = (static_cast<uint64_t>(style.family) << 56) |
                       (static_cast<uint64_t>(style.weight) << 48) | (size_key & 0xFFFFFFFFFFFFULL);
  if (auto it = font_ids_.find(key); it != font_ids_.end()) return it->second;

  // Entries are held by pointer, so references from font_for stay valid as fonts_ grows.
  auto entry = std::make_unique<FontEntry>();
  QFont& f = entry->font;
  if (style.family == FontFamily::Code) {
    f.setFamilies({QString::fromLatin1(CODE_FAMILY), QStringLiteral("DejaVu Sans Mono"),
                   QStringLiteral("Noto Sans Mono"), QStringLiteral("Noto Sans Symbols2"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    // Code is shown character for character: no ligatures ("->", "=>", "!=").
    f.setStyleStrategy(QFont::PreferNoShaping);
  } else {
    f.setFamilies({QString::fromLatin1(UI_FAMILY), QStringLiteral("Noto Sans"),
                   QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans Symbols2"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setStyleHint(QFont::SansSerif);
  }
  f.setWeight(to_qweight(style.weight));
  // Without hinting, advances scale linearly with pixel size, so metrics multiplied by to_logical
  // match the scaled-down drawing.
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(true);
  // The font is built at size times text_scale_; to_logical is the factor pixel_size_for returns
  // for that product.
  const auto [pixels, to_logical] = pixel_size_for(style.size * text_scale_);
  f.setPixelSize(pixels);
  entry->to_logical = to_logical;
  entry->metrics = std::make_unique<QFontMetricsF>(f);
  entry->ascent = entry->metrics->ascent() * to_logical;
  entry->line_height = (entry->metrics->ascent() + entry->metrics->descent()) * to_logical;
  entry->ellipsis = entry->metrics->horizontalAdvance(QString(kEllipsis)) * to_logical;
  // The tab stop is four spaces in glyph units, left unscaled because it feeds QTextOption.
  entry->tab_stop = 4 * entry->metrics->horizontalAdvance(QLatin1Char(' '));

  // The id is the index into fonts_, which only grows, so ids stay valid for the renderer's life.
  const auto id = static_cast<uint32_t>(fonts_.size());
  fonts_.push_back(std::move(entry));
  font_ids_.emplace(key, id);
  return id;
}

const QtTextRenderer::FontEntry& QtTextRenderer::font_for(const TextStyle& style) const {
  return *fonts_[font_id(style)];
}

double QtTextRenderer::width_of(const QString& s, const FontEntry& f) const {
  if (s.isEmpty()) return 0;
  // Newlines become spaces so the layout yields one line, and the natural width in glyph units is
  // scaled to logical pixels.
  if (!needs_layout(s)) return f.metrics->horizontalAdvance(s) * f.to_logical;
  QString line = s;
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  QTextLayout layout(line, f.font);
  layout.setTextOption(single_line_option(f.tab_stop));
  layout.beginLayout();
  QTextLine l = layout.createLine();
  const double w = l.isValid() ? l.naturalTextWidth() : 0;
  layout.endLayout();
  return w * f.to_logical;
}

QtTextRenderer::TextEntry& QtTextRenderer::entry_for(std::string_view text, uint32_t id) const {
  // A hit is found by view without copying the text; only a miss stores an owned copy.
  if (TextEntry* e = texts_.find(TextKeyView{text, id})) return *e;
  const FontEntry& f = *fonts_[id];
  TextEntry e;
  e.width = width_of(to_qstring(text), f);
  return texts_.put(TextKey{std::string(text), id}, std::move(e));
}

Size QtTextRenderer::measure_styled(std::string_view text, const TextStyle& style) const {
  const uint32_t id = font_id(style);
  const FontEntry& f = *fonts_[id];
  // Empty text still has the font's full line height and creates no cache entry.
  if (text.empty()) return Size{0, f.line_height};
  return Size{entry_for(text, id).width, f.line_height};
}

double QtTextRenderer::line_height(const TextStyle& style) const {
  return font_for(style).line_height;
}

std::string QtTextRenderer::elide_to_width_styled(std::string_view text, const TextStyle& style,
                                                  double width) const {
  // The negated test also rejects a NaN width.
  if (text.empty() || !(width > 0)) return {};
  const uint32_t id = font_id(style);
  const FontEntry& f = *fonts_[id];
  if (entry_for(text, id).width <= width) return std::string(text);
  // If not even the ellipsis fits, the result is empty rather than a bare ellipsis.
  if (width < f.ellipsis) return {};

  // Widths are floored to 1/64 pixel for the key: 100.01 and 100.015 both give 6400 and share a
  // cached result.
  WrapKey key{std::string(text), id, static_cast<int64_t>(std::floor(width * 64))};
  if (std::string* cached = elided_.find(key)) return *cached;

  const QString s = to_qstring(text);
  const std::vector<qsizetype> bounds = grapheme_boundaries(s);
  const double budget = width - f.ellipsis;
  // The longest grapheme prefix that fits in front of the ellipsis.
  std::size_t lo = 0;
  // This is a binary search over boundary indexes, where index lo always fits (index 0 is empty).
  // The mid rounds up so the loop ends, and each probe measures the whole prefix.
  std::size_t hi = bounds.size() - 1;
  while (lo < hi) {
    const std::size_t mid = (lo + hi + 1) / 2;
    if (width_of(s.left(bounds[mid]), f) <= budget) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  // Trailing whitespace is dropped so the ellipsis follows the last visible character.
  QString kept = s.left(bounds[lo]);
  while (!kept.isEmpty() && kept.back().isSpace()) kept.chop(1);
  kept.append(kEllipsis);
  return elided_.put(std::move(key), kept.toStdString());
}

void QtTextRenderer::draw_text_styled(Canvas& canvas, std::string_view text, Point top_left,
                                      const TextStyle& style, Color color) const {
  auto* qc = dynamic_cast<QtCanvas*>(&canvas);
  // On a canvas that is not a QtCanvas, nothing is drawn.
  if (qc == nullptr || text.empty() || color.a == 0) return;
  const uint32_t id = font_id(style);
  const FontEntry& f = *fonts_[id];
  TextEntry& e = entry_for(text, id);
  // Text wholly outside the clip costs nothing (a margin covers overhangs).
  const double margin = f.line_height;
  // A margin of one line height on each side keeps glyph overhangs from being culled.
  const Rect box{top_left.x - margin, top_left.y, top_left.x + e.width + margin,
                 top_left.y + f.line_height};
  if (!box.intersects(qc->clip_bounds())) return;
  // The QStaticText is built on the first draw only, so text that is only measured never prepares
  // one.
  if (!e.prepared) {
    auto st = std::make_shared<QStaticText>(to_qstring(text));
    st->setTextFormat(Qt::PlainText);
    st->setTextOption(single_line_option(f.tab_stop));
    e.prepared = std::move(st);
  }
  qc->draw_static_text(f.font, f.to_logical, color, top_left, *e.prepared);
}

QtTextRenderer::WrapEntry& QtTextRenderer::wrapped(std::string_view text, double width,
                                                   uint32_t id) const {
  // Negative widths key as 0, and the layout later gets at least one glyph pixel of width.
  WrapKey key{std::string(text), id, static_cast<int64_t>(std::floor(std::max(width, 0.0) * 64))};
  if (WrapEntry* e = wraps_.find(key)) return *e;
  const FontEntry& f = *fonts_[id];
  QString s = to_qstring(text);
  // A line separator breaks the line inside one paragraph instead of starting a new layout block.
  s.replace(QLatin1Char('\n'), QChar::LineSeparator);
  auto layout = std::make_shared<QTextLayout>(s, f.font);
  QTextOption opt;
  opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  opt.setTabStopDistance(f.tab_stop);
  layout->setTextOption(opt);
  layout->setCacheEnabled(true);
  // Logical width is turned into glyph pixels, for example 200 at to_logical 0.5 gives 400.
  const double line_width = std::max(width, 1.0) / f.to_logical;
  double y = 0;
  layout->beginLayout();
  for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
    line.setLineWidth(line_width);
    line.setPosition(QPointF(0, y));
    // Lines are stacked by ascent plus descent with no extra leading, and the total is scaled to
    // logical pixels below.
    y += line.ascent() + line.descent();
  }
  layout->endLayout();
  WrapEntry e{y * f.to_logical, std::move(layout)};
  return wraps_.put(std::move(key), std::move(e));
}

double QtTextRenderer::measure_wrapped(std::string_view text, double width,
                                       const TextStyle& style) const {
  if (text.empty()) return 0;
  return wrapped(text, width, font_id(style)).height;
}

double QtTextRenderer::draw_wrapped(Canvas& canvas, std::string_view text, Point top_left,
                                    double width, const TextStyle& style, Color color) const {
  if (text.empty()) return 0;
  const uint32_t id = font_id(style);
  const FontEntry& f = *fonts_[id];
  WrapEntry& e = wrapped(text, width, id);
  auto* qc = dynamic_cast<QtCanvas*>(&canvas);
  // The height is returned even when nothing is drawn, so callers can lay out on any canvas.
  if (qc == nullptr || color.a == 0) return e.height;
  const Rect box{top_left.x - f.line_height, top_left.y, top_left.x + width + f.line_height,
                 top_left.y + e.height};
  if (!box.intersects(qc->clip_bounds())) return e.height;
  // painter() discards the canvas's cached pen, font and transform state, and save and restore
  // keep this transform and pen from leaking out.
  QPainter& p = qc->painter();
  p.save();
  p.setPen(to_qcolor(color));
  p.translate(top_left.x, top_left.y);
  p.scale(f.to_logical, f.to_logical);
  e.layout->draw(&p, QPointF(0, 0));
  p.restore();
  return e.height;
}

std::vector<TextRenderer::CaretStop> QtTextRenderer::caret_stops(std::string_view text,
                                                                 const TextStyle& style) const {
  // Empty text has a single stop at byte 0 and x 0.
  if (text.empty()) return {{0, 0}};
  const QString s = to_qstring(text);
  const QByteArray round_trip = s.toUtf8();
  // A size or byte mismatch after the round trip means the input was not valid UTF-8.
  if (round_trip.size() != static_cast<qsizetype>(text.size()) ||
      std::string_view(round_trip.constData(), static_cast<std::size_t>(round_trip.size())) !=
          text) {
    // Not valid UTF-8: fall back to measuring byte-wise prefixes.
    return TextRenderer::caret_stops(text, style);
  }
  const FontEntry& f = font_for(style);
  QString line = s;
  // Newlines become spaces, matching width_of, so stop positions agree with measured widths.
  line.replace(QLatin1Char('\n'), QLatin1Char(' '));
  QTextLayout layout(line, f.font);
  layout.setTextOption(single_line_option(f.tab_stop));
  layout.beginLayout();
  QTextLine l = layout.createLine();
  layout.endLayout();
  const std::vector<std::size_t> bytes = utf8_offsets(s);
  std::vector<CaretStop> stops;
  // There is one stop per grapheme boundary, pairing its UTF-8 byte offset with cursorToX scaled
  // to logical pixels.
  for (qsizetype pos : grapheme_boundaries(s)) {
    const double x = l.isValid() ? l.cursorToX(static_cast<int>(pos)) : 0;
    stops.push_back({bytes[static_cast<std::size_t>(pos)], x * f.to_logical});
  }
  return stops;
}

}  // namespace shell::ui
