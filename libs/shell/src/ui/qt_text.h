// The TextRenderer on Qt: Inter for UI text, JetBrains Mono for code, sizes in
// logical pixels (fractional sizes included), unhinted for stable metrics,
// laid-out text cached between frames.
#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QStaticText>
#include <QTextLayout>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/canvas.h"
#include "ui/lru_cache.h"

namespace shell::ui {

// The fonts the shell draws with.
inline constexpr const char* UI_FAMILY = "Inter";
inline constexpr const char* CODE_FAMILY = "JetBrains Mono";

class QtTextRenderer final : public TextRenderer {
 public:
  static constexpr std::size_t TEXT_CACHE_CAPACITY = 4096;
  static constexpr std::size_t ELIDE_CACHE_CAPACITY = 2048;
  static constexpr std::size_t WRAP_CACHE_CAPACITY = 128;

  // `text_scale` enlarges every size (the desktop's text size, 1 = as given).
  explicit QtTextRenderer(double text_scale = 1.0);
  ~QtTextRenderer() override;
  double text_scale() const { return text_scale_; }

  Size measure_styled(std::string_view text, const TextStyle& style) const override;
  double line_height(const TextStyle& style) const override;
  std::string elide_to_width_styled(std::string_view text, const TextStyle& style,
                                    double width) const override;
  void draw_text_styled(Canvas& canvas, std::string_view text, Point top_left,
                        const TextStyle& style, Color color) const override;
  double draw_wrapped(Canvas& canvas, std::string_view text, Point top_left, double width,
                      const TextStyle& style, Color color) const override;
  double measure_wrapped(std::string_view text, double width,
                         const TextStyle& style) const override;
  std::vector<CaretStop> caret_stops(std::string_view text, const TextStyle& style) const override;

  // The font behind a style and the factor from its pixel size to logical
  // pixels (fractional sizes use a larger whole pixel size, scaled down).
  struct FontEntry {
    QFont font;
    double to_logical = 1.0;
    double ascent = 0;       // logical
    double line_height = 0;  // logical: ascent + descent
    double ellipsis = 0;     // logical width of "…"
    double tab_stop = 0;     // font pixels
    std::unique_ptr<QFontMetricsF> metrics;
  };
  const FontEntry& font_for(const TextStyle& style) const;

  std::size_t cached_texts() const { return texts_.size(); }

 private:
  double text_scale_ = 1.0;
  struct TextKey {
    std::string text;
    uint32_t font = 0;
    bool operator==(const TextKey&) const = default;
  };
  // A key looked up without copying its text.
  struct TextKeyView {
    std::string_view text;
    uint32_t font = 0;
  };
  struct TextKeyHash {
    using is_transparent = void;
    std::size_t operator()(const TextKey& k) const { return (*this)(TextKeyView{k.text, k.font}); }
    std::size_t operator()(const TextKeyView& k) const;
  };
  struct TextKeyEqual {
    using is_transparent = void;
    static TextKeyView view(const TextKey& k) { return {k.text, k.font}; }
    static TextKeyView view(const TextKeyView& k) { return k; }
    template <typename A, typename B>
    bool operator()(const A& a, const B& b) const {
      return view(a).font == view(b).font && view(a).text == view(b).text;
    }
  };
  struct WrapKey {
    std::string text;
    uint32_t font = 0;
    int64_t width = 0;  // 1/64 logical pixels
    bool operator==(const WrapKey&) const = default;
  };
  struct WrapKeyHash {
    std::size_t operator()(const WrapKey& k) const;
  };
  struct TextEntry {
    double width = 0;  // logical
    std::shared_ptr<QStaticText> prepared;
  };
  struct WrapEntry {
    double height = 0;  // logical
    std::shared_ptr<QTextLayout> layout;
  };

  uint32_t font_id(const TextStyle& style) const;
  uint32_t make_font_id(const TextStyle& style) const;
  TextEntry& entry_for(std::string_view text, uint32_t id) const;
  double width_of(const QString& s, const FontEntry& f) const;
  WrapEntry& wrapped(std::string_view text, double width, uint32_t id) const;

  mutable std::unordered_map<uint64_t, uint32_t> font_ids_;
  // The style asked for last and its font: runs of text mostly share one.
  mutable std::optional<std::pair<TextStyle, uint32_t>> last_font_;
  mutable std::vector<std::unique_ptr<FontEntry>> fonts_;
  mutable LruCache<TextKey, TextEntry, TextKeyHash, TextKeyEqual> texts_{TEXT_CACHE_CAPACITY};
  mutable LruCache<WrapKey, std::string, WrapKeyHash> elided_{ELIDE_CACHE_CAPACITY};
  mutable LruCache<WrapKey, WrapEntry, WrapKeyHash> wraps_{WRAP_CACHE_CAPACITY};
};

}  // namespace shell::ui
