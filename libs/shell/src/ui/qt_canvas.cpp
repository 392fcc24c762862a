#include "ui/qt_canvas.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QStaticText>
#include <algorithm>
#include <cmath>

namespace shell::ui {
namespace {

Qt::PenCapStyle to_qcap(LineCap cap) {
  switch (cap) {
    case LineCap::Round:
      return Qt::RoundCap;
    case LineCap::Square:
      return Qt::SquareCap;
    case LineCap::Flat:
      break;
  }
  return Qt::FlatCap;
}

QRectF to_qrect(const Rect& r) {
  return QRectF(r.left, r.top, r.width(), r.height());
}

}  // namespace

QtCanvas::QtCanvas(QPainter& painter, double scale, const Rect& bounds)
    : painter_(painter), scale_(scale > 0 ? scale : 1.0) {
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
  clips_.push_back(bounds);
  own_clips_ = !painter_.hasClipping() && painter_.worldTransform().isIdentity();
}

QtCanvas::~QtCanvas() {
  leave_text();
  while (clips_.size() > 1) pop_clip();
  antialias(antialiased_);  // smoothing back on, as the canvas found it
}

void QtCanvas::leave_text() {
  if (text_scale_ == 1) return;
  text_scale_ = 1;
  painter_.setWorldTransform(QTransform());
}

void QtCanvas::draw_static_text(const QFont& font, double to_logical, Color color, Point at,
                                const QStaticText& text) {
  antialias(true);
  plain_.reset();
  if (!text_font_ || !text_font_->isCopyOf(font)) {
    painter_.setFont(font);
    text_font_ = font;
  }
  if (text_pen_ != color) {
    // Pens made once per colour: the painter takes one of them without
    // building (and freeing) a pen for each change of colour.
    auto it = std::find_if(text_pens_.begin(), text_pens_.end(),
                           [&](const auto& p) { return p.first == color; });
    if (it == text_pens_.end()) {
      constexpr std::size_t kMostPens = 32;
      if (text_pens_.size() >= kMostPens) text_pens_.clear();
      text_pens_.emplace_back(color, QPen(to_qcolor(color)));
      it = text_pens_.end() - 1;
    }
    painter_.setPen(it->second);
    text_pen_ = color;
  }
  if (to_logical == 1.0) {
    leave_text();
    painter_.drawStaticText(QPointF(at.x, at.y), text);
    return;
  }
  if (text_scale_ != to_logical) {
    leave_text();
    if (painter_.worldTransform().isIdentity()) {
      // Scaled once for the texts that follow; they are placed in glyph
      // coordinates. The scales are powers of two, so dividing by them is
      // exact and the text lands where a transform moved to `at` puts it.
      painter_.setWorldTransform(QTransform::fromScale(to_logical, to_logical));
      text_scale_ = to_logical;
    }
  }
  if (text_scale_ == to_logical) {
    painter_.drawStaticText(QPointF(at.x / to_logical, at.y / to_logical), text);
    return;
  }
  // Under a transform of the caller's: moved and scaled for this text only.
  const QTransform world = painter_.worldTransform();
  painter_.setWorldTransform(QTransform(to_logical, 0, 0, to_logical, at.x, at.y) * world);
  painter_.drawStaticText(QPointF(0, 0), text);
  painter_.setWorldTransform(world);
}

void QtCanvas::antialias(bool on) {
  if (!smooth_) {
    smooth_ = true;
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
  }
  if (antialiased_ == on) return;
  antialiased_ = on;
  painter_.setRenderHint(QPainter::Antialiasing, on);
}

void QtCanvas::fill_device_rect(const Rect& s, Color c) {
  if (s.is_empty()) return;
  const Rect area = s.intersect(clips_.back());
  if (area.is_empty()) return;
  if (plain_ && plain_->color == c && plain_->area.left <= area.left &&
      plain_->area.top <= area.top && plain_->area.right >= area.right &&
      plain_->area.bottom >= area.bottom)
    return;
  leave_text();
  antialias(false);
  painter_.fillRect(to_qrect(s), to_qcolor(c));
  if (c.a == 255) {
    plain_ = Plain{area, c};
  } else {
    plain_.reset();
  }
}

double QtCanvas::snap(double v) const {
  return std::round(v * scale_) / scale_;
}

Rect QtCanvas::snap(const Rect& r) const {
  return Rect{snap(r.left), snap(r.top), snap(r.right), snap(r.bottom)};
}

void QtCanvas::fill_rect(const Rect& r, Color c) {
  if (c.a == 0 || r.is_empty()) return;
  fill_device_rect(snap(r), c);
}

void QtCanvas::fill_rounded_rect(const Rect& r, double radius, Color c) {
  if (c.a == 0 || r.is_empty()) return;
  const Rect s = snap(r);
  radius = std::clamp(radius, 0.0, std::min(s.width(), s.height()) / 2);
  if (radius <= 0) {
    fill_device_rect(s, c);
    return;
  }
  if (c.a == 255) {
    // Opaque: a cross of grid-aligned rectangles and four antialiased
    // corner discs covers the same shape at a fraction of the cost of a
    // rasterised path (overlaps do not show with an opaque colour). The
    // cross is a band across the middle and the two strips above and below
    // it, so no pixel of it is filled twice.
    const double middle_top = snap(s.top + radius);
    const double middle_bottom = snap(s.bottom - radius);
    fill_device_rect(Rect{s.left, middle_top, s.right, middle_bottom}, c);
    const double strip_left = snap(s.left + radius);
    const double strip_right = snap(s.right - radius);
    fill_device_rect(Rect{strip_left, s.top, strip_right, middle_top}, c);
    fill_device_rect(Rect{strip_left, middle_bottom, strip_right, s.bottom}, c);
    plain_.reset();
    leave_text();
    text_pen_.reset();
    antialias(true);
    painter_.setPen(Qt::NoPen);
    painter_.setBrush(to_qcolor(c));
    for (const QPointF& center :
         {QPointF(s.left + radius, s.top + radius), QPointF(s.right - radius, s.top + radius),
          QPointF(s.left + radius, s.bottom - radius),
          QPointF(s.right - radius, s.bottom - radius)}) {
      painter_.drawEllipse(center, radius, radius);
    }
    return;
  }
  plain_.reset();
  leave_text();
  text_pen_.reset();
  antialias(true);
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(to_qcolor(c));
  painter_.drawRoundedRect(to_qrect(s), radius, radius);
}

void QtCanvas::stroke_rounded_rect(const Rect& r, double radius, double width, Color c) {
  if (c.a == 0 || r.is_empty() || width <= 0) return;
  plain_.reset();
  // The stroke lies inside the rectangle: its outer edge is the rectangle's.
  const Rect s = snap(r);
  const double w = std::max(1.0, std::round(width * scale_)) / scale_;
  const Rect mid = s.inset(w / 2, w / 2);
  if (mid.width() < 0 || mid.height() < 0) return;
  radius = std::clamp(radius - w / 2, 0.0, std::min(mid.width(), mid.height()) / 2);
  leave_text();
  text_pen_.reset();
  antialias(true);
  QPen pen(to_qcolor(c));
  pen.setWidthF(w);
  pen.setJoinStyle(Qt::MiterJoin);
  painter_.setPen(pen);
  painter_.setBrush(Qt::NoBrush);
  if (radius <= 0) {
    painter_.drawRect(to_qrect(mid));
  } else {
    painter_.drawRoundedRect(to_qrect(mid), radius, radius);
  }
}

void QtCanvas::line(Point a, Point b, double width, Color c, LineCap cap) {
  if (c.a == 0 || width <= 0) return;
  const bool horizontal = a.y == b.y;
  const bool vertical = a.x == b.x;
  if ((horizontal || vertical) && cap != LineCap::Round) {
    // Axis-aligned lines cover whole device pixels: a filled band whose
    // thickness is a whole number of device pixels.
    const double dw = std::max(1.0, std::round(width * scale_));
    auto band = [&](double across) {
      const double d = across * scale_;
      const double lo =
          (static_cast<long>(dw) % 2 == 1) ? std::floor(d) + 0.5 - dw / 2 : std::round(d) - dw / 2;
      return std::pair{lo / scale_, (lo + dw) / scale_};
    };
    const double ext = cap == LineCap::Square ? width / 2 : 0;
    if (horizontal) {
      auto [t, btm] = band(a.y);
      fill_device_rect(Rect{snap(std::min(a.x, b.x) - ext), t, snap(std::max(a.x, b.x) + ext), btm},
                       c);
    } else {
      auto [l, r] = band(a.x);
      fill_device_rect(Rect{l, snap(std::min(a.y, b.y) - ext), r, snap(std::max(a.y, b.y) + ext)},
                       c);
    }
    return;
  }
  plain_.reset();
  leave_text();
  text_pen_.reset();
  antialias(true);
  QPen pen(to_qcolor(c));
  pen.setWidthF(width);
  pen.setCapStyle(to_qcap(cap));
  pen.setJoinStyle(Qt::RoundJoin);
  painter_.setPen(pen);
  painter_.setBrush(Qt::NoBrush);
  painter_.drawLine(QPointF(a.x, a.y), QPointF(b.x, b.y));
}

bool QtCanvas::fill_dot(Point center, double radius, Color c) {
  constexpr double kLargestDot = 3.0;  // device pixels of radius
  const double device_radius = radius * scale_;
  if (device_radius > kLargestDot || !painter_.worldTransform().isIdentity()) return false;
  const double x = center.x * scale_, y = center.y * scale_;
  const double px = std::floor(x), py = std::floor(y);
  const int fx = std::min(3, static_cast<int>((x - px) * 4));
  const int fy = std::min(3, static_cast<int>((y - py) * 4));
  const std::uint32_t rgba = (std::uint32_t{c.r} << 24) | (std::uint32_t{c.g} << 16) |
                             (std::uint32_t{c.b} << 8) | std::uint32_t{c.a};
  const long key = std::lround(device_radius * 16);
  auto it = std::find_if(dots_.begin(), dots_.end(), [&](const Dot& d) {
    return d.rgba == rgba && d.radius == key && d.fx == fx && d.fy == fy;
  });
  if (it == dots_.end()) {
    Dot dot{rgba, key, fx, fy, static_cast<int>(std::ceil(device_radius)) + 1, QImage()};
    const int side = 2 * dot.offset + 2;
    dot.image = QImage(side, side, QImage::Format_ARGB32_Premultiplied);
    dot.image.fill(Qt::transparent);
    {
      QPainter p(&dot.image);
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(Qt::NoPen);
      p.setBrush(to_qcolor(c));
      p.drawEllipse(QPointF(dot.offset + (fx + 0.5) / 4.0, dot.offset + (fy + 0.5) / 4.0),
                    device_radius, device_radius);
    }
    dot.image.setDevicePixelRatio(scale_);
    dots_.push_back(std::move(dot));
    it = dots_.end() - 1;
  }
  // The image lands on whole device pixels, so it is copied, not resampled.
  // Smoothing stays off for the dots that follow; whatever else is drawn
  // turns it back on first.
  if (smooth_) {
    smooth_ = false;
    painter_.setRenderHint(QPainter::SmoothPixmapTransform, false);
  }
  painter_.drawImage(QPointF((px - it->offset) / scale_, (py - it->offset) / scale_), it->image);
  return true;
}

void QtCanvas::fill_circle(Point center, double radius, Color c) {
  if (c.a == 0 || radius <= 0) return;
  plain_.reset();
  leave_text();
  if (fill_dot(center, radius, c)) return;
  text_pen_.reset();
  antialias(true);
  painter_.setPen(Qt::NoPen);
  painter_.setBrush(to_qcolor(c));
  painter_.drawEllipse(QPointF(center.x, center.y), radius, radius);
}

void QtCanvas::stroke_bezier(Point p0, Point c1, Point c2, Point p3, double width, Color c,
                             LineCap cap) {
  if (c.a == 0 || width <= 0) return;
  plain_.reset();
  QPainterPath path(QPointF(p0.x, p0.y));
  path.cubicTo(QPointF(c1.x, c1.y), QPointF(c2.x, c2.y), QPointF(p3.x, p3.y));
  QPen pen(to_qcolor(c));
  pen.setWidthF(width);
  pen.setCapStyle(to_qcap(cap));
  pen.setJoinStyle(Qt::RoundJoin);
  leave_text();
  text_pen_.reset();
  antialias(true);
  painter_.strokePath(path, pen);
}

Color QtCanvas::blend(Color bottom, Color top) const {
  if (top.a == 255 || top.a == 0 || bottom.a != 255) return Canvas::blend(bottom, top);
  for (const Blend& b : blends_) {
    if (b.bottom == bottom && b.top == top) return b.result;
  }
  QImage::Format format = QImage::Format_ARGB32_Premultiplied;
  if (const auto* image = dynamic_cast<const QImage*>(painter_.device())) {
    if (image->depth() == 32) format = image->format();
  }
  QImage pixel(1, 1, format);
  pixel.fill(to_qcolor(bottom));
  {
    QPainter p(&pixel);
    p.fillRect(QRectF(0, 0, 1, 1), to_qcolor(top));
  }
  const QRgb v = pixel.pixel(0, 0);
  const Color result{static_cast<uint8_t>(qRed(v)), static_cast<uint8_t>(qGreen(v)),
                     static_cast<uint8_t>(qBlue(v)), 255};
  constexpr std::size_t kMostBlends = 64;
  if (blends_.size() >= kMostBlends) blends_.clear();
  blends_.push_back(Blend{bottom, top, result});
  return result;
}

void QtCanvas::push_clip(const Rect& r) {
  const Rect clip = snap(r).intersect(clips_.back());
  clips_.push_back(clip);
  leave_text();
  if (own_clips_) {
    // The clip replaced by the intersection (on whole device pixels, so the
    // same pixels as intersecting): saving and restoring the whole painter
    // state for each clip costs more than the drawing of a row.
    painter_.setClipRect(to_qrect(clip), Qt::ReplaceClip);
    return;
  }
  text_states_.push_back(TextState{text_font_, text_pen_});
  painter_.save();
  painter_.setClipRect(to_qrect(clip), Qt::IntersectClip);
}

void QtCanvas::pop_clip() {
  if (clips_.size() <= 1) return;  // the device bounds stay
  clips_.pop_back();
  leave_text();
  if (own_clips_) {
    if (clips_.size() == 1) {
      painter_.setClipping(false);
    } else {
      painter_.setClipRect(to_qrect(clips_.back()), Qt::ReplaceClip);
    }
    return;
  }
  painter_.restore();
  antialiased_ = painter_.testRenderHint(QPainter::Antialiasing);
  smooth_ = painter_.testRenderHint(QPainter::SmoothPixmapTransform);
  text_font_ = std::move(text_states_.back().font);
  text_pen_ = text_states_.back().pen;
  text_states_.pop_back();
}

Rect QtCanvas::clip_bounds() const {
  return clips_.back();
}

}  // namespace shell::ui
