/*
 * Turns a name into up to two upper-cased initials and paints them centred on a filled circle.
 * initials_for_name splits the UTF-8 name at white space. It takes the first letter or digit of
 * the first and last words that have one, and gives "?" when no word does.
 */
#include "shell/avatar.h"

#include <QString>
#include <algorithm>
#include <vector>

namespace shell {
namespace {

// The first letter or digit of a word (a whole code point), upper-cased.
QString initial_of(const QString& word) {
  for (qsizetype i = 0; i < word.size(); ++i) {
    // A valid surrogate pair becomes one code point, so a letter outside the basic plane counts
    // whole. A lone surrogate is tested as it stands and is never a letter.
    char32_t cp = word.at(i).unicode();
    if (QChar::isHighSurrogate(cp) && i + 1 < word.size() &&
        QChar::isLowSurrogate(word.at(i + 1).unicode())) {
      cp = QChar::surrogateToUcs4(word.at(i).unicode(), word.at(i + 1).unicode());
      ++i;
    }
    if (QChar::isLetterOrNumber(cp)) {
      const char32_t upper = QChar::toUpper(cp);
      return QString::fromUcs4(&upper, 1);
    }
  }
  return {};
}

}  // namespace

std::string Avatar::initials_for_name(std::string_view name) {
  const QString q = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  // Words are runs between white space; words without a letter or digit
  // (a lone "-" or "(") do not count.
  std::vector<QString> initials;
  QString word;
  auto flush = [&] {
    if (!word.isEmpty()) {
      QString i = initial_of(word);
      if (!i.isEmpty()) initials.push_back(std::move(i));
      word.clear();
    }
  };
  // White space is tested per UTF-16 unit; surrogates are never spaces, so a pair always stays
  // within one word.
  for (QChar c : q) {
    if (c.isSpace()) {
      flush();
    } else {
      word.append(c);
    }
  }
  flush();
  // An empty or all-space name, or one like "- ( )", gives "?".
  if (initials.empty()) return "?";
  QString out = initials.front();
  // Middle words are ignored: "jean - luc picard" gives "JP", and a single word gives one initial.
  if (initials.size() > 1) out += initials.back();
  return out.toStdString();
}

void Avatar::draw_at(Canvas& canvas, const TextRenderer& text, Point top_left, double size) const {
  // Written as a negation so that a NaN size is rejected as well as zero and negatives.
  if (!(size > 0)) return;
  const double r = size / 2;
  const Point center{top_left.x + r, top_left.y + r};
  canvas.fill_circle(center, r, color);
  // The glyph height follows the circle (42 % of it), with a floor of 6 so tiny avatars stay
  // readable; the text is elided to 90 % of the diameter.
  const TextStyle style = TextStyle::ui(std::max(6.0, size * 0.42), FontWeight::Semibold);
  const std::string shown = text.elide_to_width_styled(initials, style, size * 0.9);
  const Size s = text.measure_styled(shown, style);
  text.draw_text_styled(canvas, shown, Point{center.x - s.width / 2, center.y - s.height / 2},
                        style, Color::white());
}

}  // namespace shell
