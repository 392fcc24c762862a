/*
 * Draws the whole window each frame from the application state and records in a WindowFrame every
 * rectangle that later clicks, keys and automation read. draw_window clears the previous frame but
 * keeps the diff cache, hides every text input, then takes one of two paths. With no repository it
 * draws the empty state; otherwise it draws the top bar and then stacks the operation,
 * pull-choice, host-key, sign-in, passphrase and transfer bands below it, each growing
 * frame.bar_height. The screen area starts below the last band and holds the changes, history or
 * branches screen. Popups and the view menu come last so they lie over everything, and the window
 * controls are built from the finished frame.
 */
#include "draw/window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "draw/conflicts_view.h"
#include "draw/loading_view.h"
#include "draw/window_controls.h"
#include "shell/button.h"
#include "shell/surface.h"
#include "support/utf8.h"

namespace gitclient {
namespace {

using shell::Canvas;
using shell::Color;
using shell::FontWeight;
using shell::Point;
using shell::Rect;
using shell::TextRenderer;
using shell::TextStyle;
using shell::Theme;

// Top bar.
constexpr TextStyle kNameStyle = TextStyle::ui(15, FontWeight::Heaviest);
// Type styles of the top bar: the repository name uses kNameStyle, the status line below it
// kStatusStyle, the tab labels kTabStyle, the tool labels kToolStyle and the branch pill
// kPillStyle.
constexpr TextStyle kStatusStyle = TextStyle::ui(11.5);
constexpr TextStyle kTabStyle = TextStyle::ui(13, FontWeight::Semibold);
constexpr TextStyle kToolStyle = TextStyle::ui(12, FontWeight::Semibold);
constexpr TextStyle kPillStyle = TextStyle::ui(14, FontWeight::Semibold);
// The same inset serves both edges: the identity block starts this far from the left and the
// rightmost tool ends this far from the right.
constexpr double kEdgeInset = 20;       // identity from the left, tools from the right
constexpr double kNarrowIdentity = 64;  // identity from the left beside the toggle
constexpr double kToggleLeft = 12;
constexpr double kToggleRadius = 8;
constexpr double kToggleBarInset = 8;
constexpr double kToggleBarPitch = 6;
constexpr double kToolGap = 12;
constexpr double kToolPadding = 24;
constexpr double kToolRadius = 9;
constexpr double kToolInset = 3;
constexpr double kToolFillRadius = 7;
constexpr double kTabPadding = 28;
constexpr double kCompactTabPadding = 16;
constexpr double kTabGap = 6;
constexpr double kTabCardReach = 6;
constexpr double kTabsBeforeTools = 24;
constexpr double kTabsRowLeft = 26;
constexpr double kIdentityBeforeTabs = 8;
constexpr double kIdentityBeforeTools = 12;
// Free width needed between the identity block and the inline tab card for the whole bar to fit in
// one row.
constexpr double kOneRowRoom = 96;
// Free width needed between the identity block and the leftmost tool for the tools to share the
// first row while the tabs drop to a second row.
constexpr double kTwoRowRoom = 40;
constexpr double kMinIdentityWidth = 40;
constexpr double kPillGap = 8;
constexpr double kPillPadding = 6;
constexpr double kStatusGap = 3;
constexpr std::string_view kChevron = "\u25BE";  // ▾
constexpr TextStyle kChevronStyle = TextStyle::ui(12);

// Empty state.
constexpr double kEmptyMaxWidth = 520;
constexpr double kEmptyMargin = 48;
constexpr double kEmptyMinTop = 80;
constexpr double kEmptyTopFraction = 0.3;
constexpr double kGlyphSquare = 44;
constexpr double kGlyphRadius = 12;
constexpr double kGlyphTop = 8;
constexpr TextStyle kGlyphStyle = TextStyle::ui(24, FontWeight::Heaviest);
constexpr double kEmptyTitleTop = 64;
constexpr TextStyle kEmptyTitleStyle = TextStyle::ui(20, FontWeight::Heaviest);
constexpr double kEmptyTextGap = 30;
constexpr TextStyle kEmptyTextStyle = TextStyle::ui(13);
constexpr double kEmptyRowGap = 40;
constexpr double kEmptyRowHeight = 40;
// Width the path input leaves at the right of its row: the input ends 102 before the column's
// right edge, the button starts kOpenGap later, so the open button is 92 wide.
constexpr double kOpenReserve = 102;
constexpr double kOpenGap = 10;
constexpr double kOpenTextSize = 14;
constexpr double kOpenRadius = 8;
// The error text's top is measured from the row's top, so it sits below the 40-tall input row.
constexpr double kErrorBelowInput = 56;
constexpr TextStyle kErrorStyle = TextStyle::ui(12.5);

// Branches band.
constexpr double kBranchButtonTextSize = 12;
constexpr double kBranchButtonRadius = 6;

// Order of the tabs from left to right; draw_top_bar also uses these positions as indices into its
// per-tab widths.
constexpr std::array<Screen, 3> kScreens{Screen::Changes, Screen::History, Screen::Branches};

// Text made only of whitespace counts as blank; blank inputs disable the buttons that would act on
// them.
bool is_blank(std::string_view s) {
  return trim_whitespace(s).empty();
}

// Only the width of the measured text is used; layouts here take line heights from line_height
// instead.
double text_width(const TextRenderer& text, std::string_view s, const TextStyle& style) {
  return text.measure_styled(s, style).width;
}

// Draws `s` centred horizontally in [left, right) with its top at `top`.
void draw_centred(Canvas& canvas, const TextRenderer& text, std::string_view s, double left,
                  double right, double top, const TextStyle& style, Color color) {
  // Centring: with left 0, right 100 and a text 40 wide the text starts at 30; a text wider than
  // the column starts left of `left` and overflows both sides evenly.
  const double w = text_width(text, s, style);
  text.draw_text_styled(canvas, s, Point{left + (right - left - w) / 2, top}, style, color);
}

// Splits `s` into lines no wider than `width` at blanks (a word wider than
// the width stands on a line of its own).
std::vector<std::string> wrap_words(const TextRenderer& text, std::string_view s, double width,
                                    const TextStyle& style) {
  // Words are split only at plain spaces, so runs of spaces collapse to one and other whitespace
  // stays inside a word. Empty or all-space input gives no lines.
  std::vector<std::string> lines;
  std::string line;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    // Trailing spaces end the loop here, so no empty word is appended.
    if (i >= s.size()) break;
    std::size_t j = s.find(' ', i);
    if (j == std::string_view::npos) j = s.size();
    const std::string_view word = s.substr(i, j - i);
    std::string candidate = line.empty() ? std::string(word) : line + " " + std::string(word);
    // A word always goes on an empty line even when it alone is too wide. Example: if "a b" fits
    // but "a b c" does not, the lines are "a b" and "c".
    if (!line.empty() && text_width(text, candidate, style) > width) {
      lines.push_back(std::move(line));
      line = std::string(word);
    } else {
      line = std::move(candidate);
    }
    i = j;
  }
  // The last line collected is only added here, after the loop.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

// Draws `s` wrapped to the column [left, right), each line centred; returns
// the height used.
double draw_centred_wrapped(Canvas& canvas, const TextRenderer& text, std::string_view s,
                            double left, double right, double top, const TextStyle& style,
                            Color color) {
  // The height returned is the number of wrapped lines times the line height, so an empty text
  // uses no height.
  const double lh = text.line_height(style);
  double y = top;
  for (const std::string& line : wrap_words(text, s, right - left, style)) {
    draw_centred(canvas, text, line, left, right, y, style, color);
    y += lh;
  }
  return y - top;
}

// Hides an input for this frame: no rectangle, so no click reaches it.
void hide_input(shell::TextInput& input) {
  // draw_window calls this for every input at the start of the frame; only the inputs that
  // place_input lays out again can be clicked in that frame.
  input.apply_layout_external(Rect{});
}

// Layout comes before drawing so the input both draws at and takes clicks in this frame's
// rectangle.
void place_input(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                 shell::TextInput& input, const Rect& rect, shell::Clock::time_point now) {
  input.apply_layout_external(rect);
  input.draw(canvas, text, theme, now);
}

// ---------------------------------------------------------------- empty state

void draw_empty_state(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                      const Rect& window, AppState& state, WindowFrame& frame,
                      shell::Clock::time_point now) {
  // The column is min(window width - 48, 520) wide and centred: an 800-wide window gives 520 with
  // 140 on each side; a 400-wide window gives 352 with 24 on each side.
  const shell::Colors& c = theme.colors;
  canvas.fill_rect(window, c.background);
  const double w = std::min(window.width() - kEmptyMargin, kEmptyMaxWidth);
  const double left = window.left + (window.width() - w) / 2;
  const double right = left + w;
  // Example: a window 600 tall puts the column's top at 180; one 200 tall still puts it at 80.
  const double top = window.top + std::max(kEmptyTopFraction * window.height(), kEmptyMinTop);

  const Rect square =
      Rect::from_xywh(left + (w - kGlyphSquare) / 2, top, kGlyphSquare, kGlyphSquare);
  canvas.fill_rounded_rect(square, kGlyphRadius, c.accent_soft);
  draw_centred(canvas, text, EMPTY_GLYPH, square.left, square.right, square.top + kGlyphTop,
               kGlyphStyle, c.link);

  // The title is placed a fixed 64 below the column's top, under the 44-tall glyph square.
  const double title_top = top + kEmptyTitleTop;
  draw_centred(canvas, text, state.ui_texts.empty_title, left, right, title_top, kEmptyTitleStyle,
               c.text);

  const double text_top = title_top + kEmptyTextGap;
  const double text_height = draw_centred_wrapped(canvas, text, state.ui_texts.empty_hint, left,
                                                  right, text_top, kEmptyTextStyle, c.text_muted);
  // The row follows the text; a text wrapped onto several lines pushes it
  // down instead of running into it.
  const double row_top = text_top + std::max(kEmptyRowGap, text_height + 24);
  // The path input and the open button share one row; their rectangles go into the frame so clicks
  // can find them.
  frame.path_input = Rect{left, row_top, right - kOpenReserve, row_top + kEmptyRowHeight};
  frame.open_button =
      Rect{frame.path_input.right + kOpenGap, row_top, right, row_top + kEmptyRowHeight};

  place_input(canvas, text, theme, state.path_input, frame.path_input, now);
  shell::Button::emphasised(state.ui_texts.open_button)
      .with_text_size(kOpenTextSize)
      .with_radius(kOpenRadius)
      .with_disabled(is_blank(state.path_input.text()))
      .paint(canvas, text, theme, frame.open_button);

  // Without an error the list starts 16 below the input row.
  double list_top = row_top + kEmptyRowHeight + 16;
  if (state.status_error) {
    const double h = draw_centred_wrapped(canvas, text, *state.status_error, left, right,
                                          row_top + kErrorBelowInput, kErrorStyle, c.danger);
    // An error is drawn under the input row and pushes the list below its last wrapped line, with
    // 12 to spare.
    list_top = row_top + kErrorBelowInput + h + 12;
  }
  // The same list and commands the switcher offers.
  const double list_bottom = std::max(list_top, window.bottom - 16);
  // The rows use frame.overlay, the same panel and hits the switcher popup fills, so clicks on
  // them go through the switcher's handling.
  frame.overlay.panel = Rect{left, list_top, right, list_bottom};
  draw_switcher_rows(canvas, text, theme, frame.overlay.panel, state, frame.overlay.hits);
}

// ---------------------------------------------------------------- top bar

struct ToolWidths {
  // Widths of the right-aligned tools of the top bar, each the label width plus kToolPadding.
  double syntax = 0;
  double half = 0;  // one half of the diff-layout switch
  double layout = 0;
  double refresh = 0;
};

ToolWidths tool_widths(const TextRenderer& text, const UiTexts& texts) {
  ToolWidths w;
  w.syntax = text_width(text, texts.syntax, kToolStyle) + kToolPadding;
  // Both halves of the layout switch get the width of the wider label, so the switch does not
  // change size when the selected half changes.
  w.half = std::max(text_width(text, texts.unified, kToolStyle),
                    text_width(text, texts.split, kToolStyle)) +
           kToolPadding;
  // The whole switch is two halves plus kToolInset on each side; halves 80 wide make it 166.
  w.layout = w.half * 2 + 2 * kToolInset;
  w.refresh = text_width(text, texts.refresh, kToolStyle) + kToolPadding;
  return w;
}

// Draws the narrow layout's hamburger-style toggle: accent fill with white bars while open, a card
// with muted bars while closed.
void draw_navigation_toggle(Canvas& canvas, const Theme& theme, const Rect& r, bool open) {
  const shell::Colors& c = theme.colors;
  Color icon = c.text_muted;
  if (open) {
    canvas.fill_rounded_rect(r, kToggleRadius, c.accent);
    icon = Color::white();
  } else {
    shell::surface::card(canvas, theme, r, kToggleRadius, c.background);
  }
  const double k = r.height();
  // The three bars are 2 tall and 6 apart, so they span 14 from the first bar's top to the last
  // bar's bottom; this centres that span, for example at top + 9 in a 32-tall toggle.
  const double first = r.top + (k - 14) / 2;
  for (int i = 0; i < 3; ++i) {
    const double y = first + i * kToggleBarPitch;
    canvas.fill_rounded_rect(Rect{r.left + kToggleBarInset, y, r.right - kToggleBarInset, y + 2}, 1,
                             icon);
  }
}

void draw_layout_switch(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& r,
                        double half, bool split, const UiTexts& texts) {
  const shell::Colors& c = theme.colors;
  shell::surface::card(canvas, theme, r, kToolRadius, c.background);
  // The split point lies one inset plus one half from the left, so both halves have equal width
  // inside the card's insets.
  const double mid = r.left + kToolInset + half;
  const Rect left_half{r.left + kToolInset, r.top + kToolInset, mid, r.bottom - kToolInset};
  const Rect right_half{mid, r.top + kToolInset, r.right - kToolInset, r.bottom - kToolInset};
  // Only the chosen half gets the accent fill; its label is white and the other label is muted.
  canvas.fill_rounded_rect(split ? right_half : left_half, kToolFillRadius, c.accent);
  // Centres one tool-style line vertically in the control.
  const double label_top = r.top + (r.height() - text.line_height(kToolStyle)) / 2;
  draw_centred(canvas, text, texts.unified, left_half.left, left_half.right, label_top, kToolStyle,
               split ? c.text_muted : Color::white());
  draw_centred(canvas, text, texts.split, right_half.left, right_half.right, label_top, kToolStyle,
               split ? Color::white() : c.text_muted);
}

void draw_syntax_toggle(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& r,
                        bool on, std::string_view label) {
  const shell::Colors& c = theme.colors;
  // On: solid accent with a white label; off: a card with a muted label, as the layout switch does
  // for its halves.
  if (on) {
    canvas.fill_rounded_rect(r, kToolRadius, c.accent);
  } else {
    shell::surface::card(canvas, theme, r, kToolRadius, c.background);
  }
  const double label_top = r.top + (r.height() - text.line_height(kToolStyle)) / 2;
  draw_centred(canvas, text, label, r.left, r.right, label_top, kToolStyle,
               on ? Color::white() : c.text_muted);
}

void draw_refresh_button(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                         const Rect& r, std::string_view label) {
  const shell::Colors& c = theme.colors;
  // The refresh button has no on state: always a card with a muted label.
  shell::surface::card(canvas, theme, r, kToolRadius, c.background);
  const double label_top = r.top + (r.height() - text.line_height(kToolStyle)) / 2;
  draw_centred(canvas, text, label, r.left, r.right, label_top, kToolStyle, c.text_muted);
}

// The identity block: name, branch pill and status line in [x, limit).
void draw_identity(Canvas& canvas, const TextRenderer& text, const Theme& theme, double x,
                   double limit, double row_top, double row_height, const TopBarMetrics& m,
                   const AppState& state, const std::string& running_message, WindowFrame& frame) {
  // The block is at least kMinIdentityWidth wide even when less room is left before `limit`, so in
  // a cramped bar the text can reach past the limit.
  const shell::Colors& c = theme.colors;
  const double w = std::max(limit - x, kMinIdentityWidth);
  // The name line and the status line, with kStatusGap between them, are centred together in the
  // row.
  const double name_top =
      row_top + (row_height - (m.name_height + kStatusGap + m.status_height)) / 2;

  // The name is the repository switcher's button: the name and a chevron.
  const double chevron_w = text_width(text, kChevron, kChevronStyle) + 6;
  // The name is elided to leave room for the chevron, which always shows.
  const std::string name =
      text.elide_to_width_styled(state.snapshot.name, kNameStyle, std::max(w - chevron_w, 0.0));
  text.draw_text_styled(canvas, name, Point{x, name_top}, kNameStyle, c.text);
  double block_right = x + text_width(text, name, kNameStyle);
  const double chevron_top = name_top + (m.name_height - text.line_height(kChevronStyle)) / 2;
  text.draw_text_styled(canvas, kChevron, Point{block_right + 4, chevron_top}, kChevronStyle,
                        state.overlay == Overlay::Switcher ? c.accent : c.text_muted);
  block_right += chevron_w;
  // The switcher's click target wraps the drawn name and chevron with 4 to the left, 2 to the
  // right and 3 above and below; the popup is anchored under it.
  frame.switcher_button = Rect{x - 4, name_top - 3, block_right + 2, name_top + m.name_height + 3};
  if (state.overlay == Overlay::Switcher) {
    canvas.stroke_rounded_rect(frame.switcher_button, 6, 1, c.accent);
  }

  const std::string& head = state.snapshot.head_label;
  if (!head.empty()) {
    const double label_w = text_width(text, head, kPillStyle);
    const double pill_w = label_w + 2 * kPillPadding;
    const double label_h = text.line_height(kPillStyle);
    // The pill is at least 18 tall, and its corner radius of half its height makes it fully
    // rounded.
    const double pill_h = std::max(label_h + 2.5, 18.0);
    const double pill_left = block_right + kPillGap;
    // The branch pill is drawn only when it fits before `limit`; otherwise it is left out whole
    // rather than elided.
    if (pill_left + pill_w <= limit) {
      const double pill_top = name_top + (m.name_height - pill_h) / 2;
      canvas.fill_rounded_rect(Rect::from_xywh(pill_left, pill_top, pill_w, pill_h), pill_h / 2,
                               c.accent);
      text.draw_text_styled(canvas, head,
                            Point{pill_left + kPillPadding, pill_top + (pill_h - label_h) / 2},
                            kPillStyle, Color::white());
      block_right = pill_left + pill_w;
    }
  }

  Color status_color = c.text_muted;
  // The status line shows, in this order of precedence: the error in the danger colour, the
  // running remote operation's message, a notice, or else the count of pending changes.
  if (state.status_error) {
    // Also while a remote operation runs: a click refused because of it
    // says so here.
    frame.status_text = *state.status_error;
    status_color = c.danger;
  } else if (state.remote_active) {
    frame.status_text = running_message;
  } else if (state.status_notice) {
    frame.status_text = *state.status_notice;
  } else {
    frame.status_text = pending_changes_text(pending_change_count(state.snapshot), state.ui_texts);
  }
  const double status_top = name_top + m.name_height + kStatusGap;
  // The status is elided to the block's width, and status_rect spans that whole width whatever the
  // text's length.
  const std::string shown = text.elide_to_width_styled(frame.status_text, kStatusStyle, w);
  text.draw_text_styled(canvas, shown, Point{x, status_top}, kStatusStyle, status_color);
  frame.status_rect = Rect{x, status_top, x + w, status_top + m.status_height};
  // The repository block reaches right to whichever is wider: the name, chevron and pill, or the
  // status text as shown.
  frame.repository_block =
      Rect{x, row_top, std::max(block_right, x + text_width(text, shown, kStatusStyle)),
           row_top + row_height};
}

// Lays out the top bar in one, two or three rows depending on the window's width, and records the
// rectangles of the toggle, switcher, tools and tabs into the frame.
void draw_top_bar(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& window,
                  const AppState& state, WindowFrame& frame, const std::string& running_message) {
  const shell::Colors& c = theme.colors;
  const TopBarMetrics m = top_bar_metrics(text);
  const double L = window.left;
  const double R = window.right;
  // In the narrow layout the identity starts further right to leave room for the navigation
  // toggle.
  const double identity_left = L + (frame.narrow ? kNarrowIdentity : kEdgeInset);

  // Tools, right-aligned.
  const ToolWidths tw = tool_widths(text, state.ui_texts);
  // Tools are placed from the right edge leftwards: syntax toggle, layout switch, view menu
  // button, then refresh; tools_left is the refresh button's left edge, the leftmost of all tools.
  const double syntax_left = R - kEdgeInset - tw.syntax;
  const double layout_left = syntax_left - kToolGap - tw.layout;
  // Reading the diff: the view menu sits left of the layout switch.
  const double view_w = view_menu_button_width(text, state.view_menu_labels);
  const double view_left = layout_left - kToolGap - view_w;
  const double tools_left = view_left - kToolGap - tw.refresh;  // S

  // Tabs.
  const double padding = window.width() < COMPACT_TABS_BELOW ? kCompactTabPadding : kTabPadding;
  std::array<double, 3> tab_w{};
  double tabs_w = 0;
  for (std::size_t i = 0; i < kScreens.size(); ++i) {
    tab_w[i] = text_width(text, screen_label(kScreens[i], state.ui_texts), kTabStyle) + padding;
    tabs_w += tab_w[i];
  }
  tabs_w += kTabGap * (kScreens.size() - 1);
  // The card reaches kTabCardReach past the first and last tab on both sides.
  const double card_w = tabs_w + 2 * kTabCardReach;
  const double inline_card_left = tools_left - kTabsBeforeTools - card_w;  // T

  // Three rows unless there is room. Example: identity at 20, tools_left 700, a card 300 wide: the
  // inline card starts at 700 - 24 - 300 = 376 and 376 - 8 - 20 = 348 is at least 96, so one row.
  int rows = 3;
  if (inline_card_left - kIdentityBeforeTabs - identity_left >= kOneRowRoom) {
    rows = 1;
  } else if (tools_left - kIdentityBeforeTools - identity_left >= kTwoRowRoom) {
    rows = 2;
  }
  const double G = m.first_row;
  const double B = m.further_row;
  const double K = m.control;
  frame.bar_rows = rows;
  // One row: identity, tabs and tools all in G. Two rows: tabs move to a B-tall second row, tools
  // stay beside the identity. Three rows: identity in G, tabs in B, tools in a further G row, so
  // 2G + B.
  frame.bar_height = rows == 1 ? G : rows == 2 ? G + B : 2 * G + B;
  const Rect bar{L, window.top, R, window.top + frame.bar_height};
  canvas.fill_rect(bar, c.surface);
  // A 1-unit rule along the bar's bottom edge separates it from what lies below.
  canvas.fill_rect(Rect{L, bar.bottom - 1, R, bar.bottom}, c.edge_on(c.surface));

  const double row1 = window.top;
  const double tabs_row = rows == 1 ? row1 : row1 + G;
  const double tabs_row_h = rows == 1 ? G : B;
  const double tools_row = rows == 3 ? row1 + G + B : row1;
  const double tools_row_h = G;

  // Navigation toggle.
  if (frame.narrow) {
    // The toggle is a K-by-K square centred vertically in the first row.
    frame.navigation_toggle = Rect::from_xywh(L + kToggleLeft, row1 + (G - K) / 2, K, K);
    draw_navigation_toggle(canvas, theme, frame.navigation_toggle, state.flap.is_open());
  }

  // Identity.
  const double identity_limit = rows == 1   ? inline_card_left - kIdentityBeforeTabs
                                : rows == 2 ? tools_left - kIdentityBeforeTools
                                            : R - kEdgeInset;
  draw_identity(canvas, text, theme, identity_left, identity_limit, row1, G, m, state,
                running_message, frame);

  // Tools.
  const double tools_top = tools_row + (tools_row_h - K) / 2;
  frame.refresh_button = Rect::from_xywh(tools_left, tools_top, tw.refresh, K);
  draw_refresh_button(canvas, text, theme, frame.refresh_button, state.ui_texts.refresh);
  frame.diff_layout_switch = Rect::from_xywh(layout_left, tools_top, tw.layout, K);
  frame.syntax_toggle = Rect::from_xywh(syntax_left, tools_top, tw.syntax, K);
  draw_layout_switch(canvas, text, theme, frame.diff_layout_switch, tw.half, state.view.split,
                     state.ui_texts);
  draw_syntax_toggle(canvas, text, theme, frame.syntax_toggle, state.view.syntax_highlight,
                     state.ui_texts.syntax);
  // Only the view menu's button is drawn here; its open list is drawn by draw_window after all
  // screens, so it lies over them.
  frame.view_menu.button = Rect::from_xywh(view_left, tools_top, view_w, K);
  draw_view_menu_button(canvas, text, theme, frame.view_menu.button, state.view_menu_labels,
                        state.view_menu.open);

  // Tabs.
  const double card_left = rows == 1 ? inline_card_left : L + kTabsRowLeft - kTabCardReach;
  const double tabs_top = tabs_row + (tabs_row_h - K) / 2;
  frame.tab_group = Rect::from_xywh(card_left, tabs_top, card_w, K);
  shell::surface::card(canvas, theme, frame.tab_group, kToolRadius, c.background);
  const double label_top = tabs_top + (K - text.line_height(kTabStyle)) / 2;
  // Tabs start inside the card's reach and are laid out left to right with kTabGap between them.
  double x = card_left + kTabCardReach;
  for (std::size_t i = 0; i < kScreens.size(); ++i) {
    const Rect tab{x, tabs_top, x + tab_w[i], tabs_top + K};
    const bool current = state.screen == kScreens[i];
    if (current) {
      // The current tab's fill is inset vertically by kToolInset, as the layout switch's fill is.
      canvas.fill_rounded_rect(tab.inset(0, kToolInset), kToolFillRadius, c.accent);
    }
    draw_centred(canvas, text, screen_label(kScreens[i], state.ui_texts), tab.left, tab.right,
                 label_top, kTabStyle, current ? Color::white() : c.text_muted);
    // Each tab's rectangle goes into the frame so a click can switch to its screen.
    frame.tabs.push_back(ScreenTab{kScreens[i], tab});
    x = tab.right + kTabGap;
  }
}

// While a merge, cherry-pick, revert or rebase is in progress, a band under
// the bar's rows names it and offers its abort; the bar grows by the band.
void draw_operation_band(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                         const Rect& window, const AppState& state, WindowFrame& frame) {
  const OperationInProgress& operation = state.snapshot.in_progress;
  // Nothing is drawn, and the bar height stays as it is, when no operation is in progress.
  if (operation.kind == OperationKind::None) return;
  const double top = window.top + frame.bar_height;
  const Rect band{window.left, top, window.right, top + operation_bar_height(text)};
  // Rebasing: the bar's text leaves room for the rebase's buttons.
  const bool rebasing = operation.kind == OperationKind::Rebase;
  const OperationBarResult r = draw_operation_bar(
      canvas, text, theme, band, operation, state.snapshot.head_label,
      rebasing ? rebase_buttons_width(text, theme, state.ui_texts) : 0, state.ui_texts);
  if (rebasing)
    frame.rebase_buttons = draw_rebase_buttons(canvas, text, theme, band, state.ui_texts);
  // The bar height now includes the band, so the bands and the screen area drawn afterwards start
  // below it.
  frame.bar_height = band.bottom - window.top;
  frame.operation_label = r.label;
  frame.operation_text = r.text;
  frame.abort_button = r.abort_button;
  frame.abort_text = std::string(abort_label(operation.kind, state.ui_texts));
}

// ---------------------------------------------------------------- screens

// In the narrow layout the flap slides over a dimmed window: the scrim
// covers everything from the window's top to the screen area's bottom. The
// navigation toggle stays live while the flap is open, so it is drawn again
// above the scrim.
void draw_scrim(Canvas& canvas, const Theme& theme, const Rect& window, const AppState& state,
                const WindowFrame& frame) {
  // The scrim's alpha follows the flap's reveal: half revealed gives half of SCRIM_ALPHA. It is
  // clamped to [0, 1] and rounded to a byte.
  const double reveal = state.flap.reveal();
  const double alpha = std::clamp(SCRIM_ALPHA * reveal, 0.0, 1.0);
  canvas.fill_rect(Rect{window.left, window.top, window.right, frame.screen_area.bottom},
                   Color::black().with_alpha(static_cast<uint8_t>(std::lround(alpha * 255))));
  // The toggle rectangle is only set in the narrow layout, so in the wide layout nothing is
  // redrawn here.
  if (!frame.navigation_toggle.is_empty()) {
    draw_navigation_toggle(canvas, theme, frame.navigation_toggle, state.flap.is_open());
  }
}

// The left edge of the sliding flap.
double flap_left(const AppState& state, const Rect& area) {
  // Fully slid in (1) the flap's left edge is the area's left; at 0 it lies a whole FLAP_WIDTH
  // further left, out of view; at 0.25 it is shifted left by 0.75 of FLAP_WIDTH.
  return area.left - (1 - state.flap.slide()) * FLAP_WIDTH;
}

// A pane's thin scroll bar, while the pointer is over the pane or a moment
// after it scrolled.
void draw_pane_scroll_bar(Canvas& canvas, const Theme& theme, const AppState& state,
                          ScrollPane pane, const Rect& viewport, double content_height,
                          double offset, shell::Clock::time_point now) {
  // The bar shows while this pane was the last one scrolled and SCROLL_BAR_LINGER has not yet
  // passed, or while the pointer is inside the viewport.
  const bool scrolling =
      state.scrolled_pane == pane && now - state.pane_scrolled_at < SCROLL_BAR_LINGER;
  if (!scrolling && !viewport.contains(state.pointer)) return;
  // Clipping keeps the bar inside the pane's viewport.
  shell::ClipGuard clip(canvas, viewport);
  draw_scroll_bar(canvas, theme, viewport, content_height, offset);
}

// The scroll offset that brings `row` wholly into `list` (its top first
// when it is taller), within [0, limit].
double offset_showing(double offset, const Rect& row, const Rect& list, double limit) {
  // Example: list from 100 to 400, offset 50. A row from 380 to 420 gives min(20, 280) = 20, so
  // the offset becomes 70. A taller row from 150 to 500 gives min(100, 50) = 50, bringing its top
  // to the list's top.
  if (row.top < list.top) {
    offset -= list.top - row.top;
  } else if (row.bottom > list.bottom) {
    offset += std::min(row.bottom - list.bottom, row.top - list.top);
  }
  // The limit is the scrollable height; a negative one, for content shorter than the list, clamps
  // to 0.
  return std::clamp(offset, 0.0, std::max(limit, 0.0));
}

void draw_changes_side(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                       const Rect& rect, AppState& state, WindowFrame& frame,
                       shell::Clock::time_point now) {
  // A selection is handed to the panel only when it still names an existing change.
  std::optional<SelectedChange> selected;
  if (state.selected_change() != nullptr) {
    selected = SelectedChange{*state.selected_area, state.selected_index};
  }
  ChangesPanelInput input = ChangesPanelInput::of(state.snapshot, selected);
  if (state.selected_conflict_entry() != nullptr) input.selected_conflict = state.selected_conflict;
  input.texts = &state.ui_texts;
  input.commit_message_blank = is_blank(state.commit_input.text());
  input.summary_length = summary_length(state.commit_input.text());
  input.remote_running = state.remote_active || state.commit_run.running;
  input.commit_running = state.commit_run.running;
  input.commit_running_text = state.commit_run.text;
  input.cancel_commit_label = state.commit_run.cancel_label;
  input.amend = state.amend;
  input.skip_hooks = state.skip_hooks;
  input.sign = state.sign;
  // A repository whose head label is "(no commits yet)" counts as having no head commit even if
  // the commit list is not empty.
  input.has_head_commit =
      !state.snapshot.commits.empty() && state.snapshot.head_label != "(no commits yet)";
  input.amend_armed = state.pending.is_amend_published();
  // Identity fields are asked for only with an open repository whose user name or e-mail is empty.
  input.identity_missing =
      state.root && (state.snapshot.user_name.empty() || state.snapshot.user_email.empty());
  ChangesPanelResult r = draw_changes_panel(canvas, text, theme, rect, state.list_scroll, input);
  // A key moved the selection: its row comes into the list's view.
  if (std::exchange(state.reveal_selection, false) && !r.selected_row.is_empty()) {
    const double offset = offset_showing(state.list_scroll, r.selected_row, r.list,
                                         r.list_content_height - r.list.height());
    if (offset != state.list_scroll) {
      state.list_scroll = offset;
      // The panel is drawn a second time with the new offset over the first drawing, so the row is
      // already visible in this frame.
      r = draw_changes_panel(canvas, text, theme, rect, state.list_scroll, input);
    }
  }
  draw_pane_scroll_bar(canvas, theme, state, ScrollPane::ChangesList, r.list, r.list_content_height,
                       state.list_scroll, now);
  // Marks that this frame has a changes panel; the rectangles recorded next are the ones its
  // clicks and scrolling use.
  frame.changes_panel_drawn = true;
  frame.changes_panel = rect;
  frame.changes_hits = std::move(r.hits);
  frame.message_input = r.message_input;
  frame.changes_list = r.list;
  frame.changes_list_content_height = r.list_content_height;
  // The inputs are placed after the panel is drawn so they lie over it, in the rectangles the
  // panel reserved.
  place_input(canvas, text, theme, state.commit_input, r.message_input, now);
  // The panel reserves identity rectangles only when it shows the identity fields; otherwise those
  // inputs stay hidden from draw_window's start.
  if (!r.identity_name_input.is_empty()) {
    place_input(canvas, text, theme, state.identity_name_input, r.identity_name_input, now);
    place_input(canvas, text, theme, state.identity_email_input, r.identity_email_input, now);
  }
}

void draw_diff_side(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& rect,
                    const AppState& state, WindowFrame& frame, shell::Clock::time_point now) {
  // A selected conflict takes the diff side first, then an open blame view, and otherwise the
  // ordinary diff panel; each branch returns after recording its own rectangles.
  if (const ConflictEntry* conflict = state.selected_conflict_entry()) {
    const ConflictViewResult r =
        draw_conflict_view(canvas, text, theme, rect, *conflict, state.diff_scroll,
                           state.root.has_value(), state.view.syntax_highlight, state.ui_texts);
    frame.diff_panel = rect;
    frame.diff_header_height = r.header_height;
    frame.diff_body = r.body;
    frame.diff_content_height = r.content_height;
    frame.take_ours_button = r.take_ours;
    frame.take_theirs_button = r.take_theirs;
    frame.mark_resolved_button = r.mark_resolved;
    draw_pane_scroll_bar(canvas, theme, state, ScrollPane::Diff, r.body, r.content_height,
                         state.diff_scroll, now);
    return;
  }
  if (state.blame_view) {
    BlamePanelResult r =
        draw_blame_panel(canvas, text, theme, rect, *state.blame_view, state.diff_scroll,
                         state.view.syntax_highlight, state.blame_view->now_seconds);
    frame.diff_panel = rect;
    frame.diff_header_height = r.header_height;
    frame.diff_body = r.body;
    frame.diff_content_height = r.view.content_height;
    frame.blame_close_button = r.close_button;
    frame.blame_groups = std::move(r.view.groups);
    draw_pane_scroll_bar(canvas, theme, state, ScrollPane::Diff, r.body, r.view.content_height,
                         state.diff_scroll, now);
    return;
  }
  DiffPanelInput input;
  input.texts = &state.ui_texts;
  if (const ChangeEntry* entry = state.selected_change()) {
    input.selected = DiffSelection{entry->path, *state.selected_area, entry->submodule};
  }
  input.diffs = &state.diffs;
  input.has_root = state.root.has_value();
  input.split = state.view.split;
  input.syntax_highlight = state.view.syntax_highlight;
  input.scroll = state.diff_scroll;
  input.hovered_hunk = state.hovered_hunk;
  input.pending = state.pending;
  // Remote operations and a running commit both count as running for the diff panel, as they do
  // for the changes panel.
  input.remote_running = state.remote_active || state.commit_run.running;
  // The panel reads and fills the cache that draw_window carries from frame to frame.
  input.cache = &frame.diff_cache;
  input.tab_width = state.view.tab_width;
  input.show_whitespace = state.view.show_whitespace;
  input.wrap_lines = state.view.wrap_lines;
  input.hscroll = state.diff_hscroll;
  input.line_pick = state.line_pick;  // Staging lines
  // Finding things: "History of this file" and "Blame" for a file HEAD has.
  const ChangeEntry* tools_for = state.root ? state.selected_change() : nullptr;
  const bool tools =
      tools_for != nullptr && tools_for->submodule.empty() &&
      tools_for->kind != ChangeKind::Added && tools_for->kind != ChangeKind::Untracked &&
      state.diffs.count(FileDiffKey{tools_for->path, *state.selected_area == ChangeArea::Staged}) !=
          0;
  // Reserving the tools' width makes the panel's header leave that room free on its right.
  if (tools) input.header_reserve = file_tools_width(text, state.find_texts, true, true);
  DiffPanelResult r = draw_diff_panel(canvas, text, theme, rect, input);
  // The tools go only where the panel drew a header, right-aligned 8 from the panel's edge.
  if (tools && r.header_height > 0) {
    const Rect area{rect.right - 8 - input.header_reserve, rect.top, rect.right - 8,
                    rect.top + r.header_height};
    frame.file_tools = draw_file_tools(canvas, text, theme, area, state.find_texts, true, true);
    // A change with an old path is looked up under that path; otherwise under its current path.
    frame.file_tools.path = tools_for->old_path.value_or(tools_for->path);
  }
  frame.diff_hscroll_limit = r.hscroll_limit;
  frame.diff_panel = rect;
  frame.diff_header_height = r.header_height;
  // With no discard-file button the frame holds an empty rectangle, which takes no click.
  frame.discard_file_button = r.discard_file_button.value_or(Rect{});
  frame.hunk_buttons = std::move(r.hunk_buttons);
  frame.diff_body = r.body;
  frame.diff_content_height = r.content_height;
  frame.diff_rows = std::move(r.rows);  // Staging lines
  frame.line_buttons = std::move(r.line_buttons);
  draw_pane_scroll_bar(canvas, theme, state, ScrollPane::Diff, r.body, r.content_height,
                       state.diff_scroll, now);
}

void draw_changes_screen(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                         const Rect& window, AppState& state, WindowFrame& frame,
                         shell::Clock::time_point now) {
  // Wide layout: the changes side is docked at FLAP_WIDTH times the reveal and the diff takes the
  // rest. Narrow layout: the diff fills the area and the changes side slides over it.
  const Rect& area = frame.screen_area;
  const double reveal = state.flap.reveal();
  if (!frame.narrow) {
    shell::ClipGuard clip(canvas, area);
    const double width = FLAP_WIDTH * reveal;
    // A side panel under half a unit wide is not drawn at all, and the diff then starts at the
    // area's left edge.
    const bool drawn = width > 0.5;
    draw_diff_side(canvas, text, theme,
                   Rect{area.left + (drawn ? width : 0), area.top, area.right, area.bottom}, state,
                   frame, now);
    if (drawn) {
      draw_changes_side(canvas, text, theme,
                        Rect{area.left, area.top, area.left + width, area.bottom}, state, frame,
                        now);
    }
    return;
  }
  {
    shell::ClipGuard clip(canvas, area);
    draw_diff_side(canvas, text, theme, area, state, frame, now);
  }
  // The scrim is drawn before the clip is set, so it also dims the top bar; then the flap is drawn
  // over it at its full FLAP_WIDTH, shifted by its slide.
  if (reveal > FLAP_SNAP) {
    draw_scrim(canvas, theme, window, state, frame);
    shell::ClipGuard clip(canvas, area);
    const double left = flap_left(state, area);
    draw_changes_side(canvas, text, theme, Rect{left, area.top, left + FLAP_WIDTH, area.bottom},
                      state, frame, now);
  }
}

void draw_history_side(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                       const Rect& side, AppState& state, WindowFrame& frame,
                       shell::Clock::time_point now) {
  // Finding things: the search box (or a file's history band) above the
  // list; the narrowed list takes the list's place while it shows.
  const Rect rect = state.root ? draw_history_find(canvas, text, theme, side, state.history_filter,
                                                   state.find_texts, state.history_search_input,
                                                   now, frame.history_find)
                               : side;
  // With no room left for the list nothing more is drawn, and history_list_drawn stays false for
  // this frame.
  if (rect.is_empty()) return;
  // The loading line is shown only while the history is incomplete.
  const std::string_view loading =
      state.history.complete ? std::string_view{} : std::string_view(state.history_loading_text);
  HistoryListResult r =
      draw_history_pages(canvas, text, theme, rect, state.history, state.selected_commit,
                         state.history_scroll, loading, &state.snapshot.commits);
  const double pitch = r.metrics.row_height + r.metrics.row_gap;
  // The loading line adds one row's pitch to the scrollable height.
  const double content =
      history_content_height(state.history.size(), r.metrics) + (loading.empty() ? 0 : pitch);
  // A key moved the selection: its row comes into the list's view.
  if (std::exchange(state.reveal_selection, false) &&
      state.selected_commit < state.history.size()) {
    // A row's top is its index times the pitch, moved up by the scroll; the list is redrawn when
    // bringing it into view changes the offset.
    const double top =
        rect.top - state.history_scroll + static_cast<double>(state.selected_commit) * pitch;
    const Rect row{rect.left, top, rect.right, top + r.metrics.row_height};
    const double offset = offset_showing(state.history_scroll, row, rect, content - rect.height());
    if (offset != state.history_scroll) {
      state.history_scroll = offset;
      r = draw_history_pages(canvas, text, theme, rect, state.history, state.selected_commit,
                             state.history_scroll, loading, &state.snapshot.commits);
    }
  }
  draw_pane_scroll_bar(canvas, theme, state, ScrollPane::HistoryList, rect, content,
                       state.history_scroll, now);
  frame.history_list_drawn = true;
  frame.history_list = rect;
  frame.history_first_row = r.first_row;
  // The end of the visible rows: scroll 0, a list 500 tall and a pitch of 40 give ceil(12.5) = 13.
  frame.history_visible_end = static_cast<std::size_t>(
      std::max(0.0, std::ceil((state.history_scroll + rect.height()) / pitch)));
  frame.history_rows = std::move(r.rows);
  frame.history_metrics = r.metrics;
}

void draw_detail_side(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                      const Rect& rect, const AppState& state, WindowFrame& frame,
                      shell::Clock::time_point now) {
  // Rebasing: the interactive rebase list takes the detail's place.
  if (state.rebase_plan && !rect.is_empty()) {
    frame.rebase_plan =
        draw_rebase_plan(canvas, text, theme, rect, *state.rebase_plan, state.ui_texts);
    return;
  }
  const CommitInfo* commit = state.selected_commit_info();
  // No selected commit, or no room, leaves the detail side blank.
  if (commit == nullptr || rect.is_empty()) return;
  // Bringing work together: the commit's actions above its detail.
  Rect detail = rect;
  if (state.root) {
    // With an open repository the commit's actions take a band at the top, never taller than the
    // side.
    const double band = commit_actions_height(text, rect.width(), state.ui_texts);
    const Rect actions{rect.left, rect.top, rect.right, std::min(rect.top + band, rect.bottom)};
    frame.commit_action_hits =
        draw_commit_actions(canvas, text, theme, actions, state.pending.is_reset_hard(commit->id),
                            state.remote_active, state.ui_texts);
    frame.commit_action_commit = short_id(commit->id);
    detail.top = actions.bottom;
  }
  // The selected file's diff takes the lower part of the detail.
  const AppState::CommitContentsState& contents = state.commit_contents;
  // The diff is drawn only when the selected file's index lies inside the loaded file list.
  const bool with_diff = contents.selected_file.has_value() && contents.files &&
                         *contents.selected_file < contents.files->size();
  if (with_diff) {
    // The detail keeps the upper 40% of its height and the diff gets the rest: 500 tall gives a
    // 200-tall detail and a diff from 200 down.
    const double split = detail.top + std::floor(detail.height() * 0.4);
    const Rect diff_rect{detail.left, split, detail.right, detail.bottom};
    detail.bottom = split;
    DiffPanelInput input;
    input.texts = &state.ui_texts;
    const ChangeEntry& file = (*contents.files)[*contents.selected_file];
    // A commit's file diffs are keyed as staged, matching the FileDiffKey{path, true} looked up
    // below, and are drawn read-only.
    input.selected = DiffSelection{file.path, ChangeArea::Staged, {}};
    input.diffs = &contents.diff;
    input.split = state.view.split;
    input.syntax_highlight = state.view.syntax_highlight;
    input.scroll = contents.diff_scroll;
    input.read_only = true;
    // Finding things: the file's history from this commit, and its blame
    // as of this commit (not for a file the commit deleted).
    const bool blame = file.kind != ChangeKind::Deleted && file.submodule.empty();
    input.header_reserve = file_tools_width(text, state.find_texts, true, blame);
    const DiffPanelResult d = draw_diff_panel(canvas, text, theme, diff_rect, input);
    // The file tools are drawn only once that file's diff has loaded.
    if (contents.diff.count(FileDiffKey{file.path, true}) != 0) {
      const Rect area{diff_rect.right - 8 - input.header_reserve, diff_rect.top,
                      diff_rect.right - 8, diff_rect.top + d.header_height};
      frame.file_tools = draw_file_tools(canvas, text, theme, area, state.find_texts, true, blame);
      frame.file_tools.path = file.path;
      frame.file_tools.revision = contents.commit_id;
    }
    frame.commit_diff_body = d.body;
    frame.commit_diff_content_height = d.content_height;
  }
  frame.commit_detail = detail;
  CommitFilesView files;
  // Without an open repository the commit's own file list is shown. With one, the loaded contents
  // are used only when they belong to this commit; otherwise no files are given.
  if (!state.root) {
    files.files = &commit->files;
  } else if (contents.commit_id == commit->id) {
    files.files = contents.files ? &*contents.files : nullptr;
    files.selected = contents.selected_file;
    files.parent = contents.parent;
    files.parent_count = commit->parents.size();
    // The status line shows, in order of precedence: the loading error, the loading text, a note
    // for a commit with no changed files, or nothing.
    files.status = contents.error     ? *contents.error
                   : contents.loading ? state.ui_texts.loading_files
                   // An empty commit says so, in the loading line's place.
                   : contents.files && contents.files->empty() ? state.ui_texts.no_changed_files
                                                               : std::string();
  }
  const CommitDetailResult shown = draw_commit_detail_files(
      canvas, text, theme, detail, *commit, state.detail_scroll, files, state.ui_texts);
  frame.detail_content_height = shown.content_height;
  frame.commit_file_rows = shown.file_rows;
  frame.parent_toggle = shown.parent_toggle;
  draw_pane_scroll_bar(canvas, theme, state, ScrollPane::CommitDetail, detail,
                       frame.detail_content_height, state.detail_scroll, now);
  // The interactive rebase button is offered only with an open repository and no operation in
  // progress.
  if (state.root && state.snapshot.in_progress.kind == OperationKind::None)
    frame.interactive_rebase_button = draw_interactive_rebase_button(
        canvas, text, theme, detail, state.ui_texts.interactive_rebase);
}

void draw_history_screen(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                         const Rect& window, AppState& state, WindowFrame& frame,
                         shell::Clock::time_point now) {
  // Same split as the changes screen, except that in the wide layout the list's width comes from
  // history_list_width times the reveal, and it is hidden below FLAP_SNAP.
  const Rect& area = frame.screen_area;
  const double reveal = state.flap.reveal();
  if (!frame.narrow) {
    shell::ClipGuard clip(canvas, area);
    const bool drawn = reveal > FLAP_SNAP;
    const double width = drawn ? history_list_width(area.width()) * reveal : 0;
    draw_detail_side(canvas, text, theme,
                     Rect{area.left + width, area.top, area.right, area.bottom}, state, frame, now);
    if (drawn) {
      draw_history_side(canvas, text, theme,
                        Rect{area.left, area.top, area.left + width, area.bottom}, state, frame,
                        now);
    }
    return;
  }
  {
    shell::ClipGuard clip(canvas, area);
    draw_detail_side(canvas, text, theme, area, state, frame, now);
  }
  if (reveal > FLAP_SNAP) {
    draw_scrim(canvas, theme, window, state, frame);
    shell::ClipGuard clip(canvas, area);
    const double left = flap_left(state, area);
    draw_history_side(canvas, text, theme, Rect{left, area.top, left + FLAP_WIDTH, area.bottom},
                      state, frame, now);
  }
}

void draw_branches(Canvas& canvas, const TextRenderer& text, const Theme& theme, AppState& state,
                   WindowFrame& frame, shell::Clock::time_point now) {
  const Rect& area = frame.screen_area;
  const bool with_input = state.root.has_value();
  // A branch name is passed as armed only while a branch delete awaits its second click.
  const std::string_view armed = state.pending.kind == PendingConfirmation::Kind::DeleteBranchArmed
                                     ? state.pending.branch
                                     : std::string_view{};
  StashTagControls controls;
  controls.texts = &state.ui_texts;
  controls.shown = with_input;
  controls.include_untracked = state.stash_include_untracked;
  const CommitInfo* selected = state.selected_commit_info();
  // Tagging the selected commit is offered only while a commit is selected.
  controls.tag_on_selected = state.tag_on_selected && selected != nullptr;
  if (selected != nullptr) controls.selected_commit = short_id(selected->id);
  controls.tag_name_blank = is_blank(state.tag_name_input.text());
  if (state.pending.kind == PendingConfirmation::Kind::DropStashArmed) {
    controls.armed_drop = state.pending.hunk;
  }
  if (state.pending.kind == PendingConfirmation::Kind::DeleteTagArmed) {
    controls.armed_tag_delete = state.pending.branch;
  }
  // Remote management and push options.
  controls.remote_inputs_blank =
      is_blank(state.remote_name_input.text()) || is_blank(state.remote_url_input.text());
  if (state.pending.kind == PendingConfirmation::Kind::RemoveRemoteArmed) {
    controls.armed_remote_remove = state.pending.branch;
  }
  // Force-push controls appear only when a force push is offered; it is armed only while that
  // confirmation is pending.
  if (state.force_push_offered) {
    controls.force_push_remote = *state.force_push_offered;
    controls.force_push_armed = state.pending.is_force_push();
  }
  // Fetch options.
  controls.fetch_prune = state.fetch_prune;
  BranchCards& cards = frame.branch_cards;
  // The cards start from the stored scroll and pointer. The scroll they finish with is written
  // back to the state below.
  cards.scroll = state.card_scroll;
  cards.pointer = state.pointer;
  if (state.scrolled_card && now - state.scrolled_at < SCROLL_BAR_LINGER) {
    cards.scrolling = state.scrolled_card;
  }
  frame.branches_hits = draw_branches_screen(
      canvas, text, theme, area, state.snapshot, remote_button_kind(state.hovered_header_button),
      with_input, armed, state.remote_active, controls, &cards);
  state.card_scroll = cards.scroll;
  // The hits are filtered: those wholly above the stash view's top, such as the header's, are
  // kept, and the card hits under the view are dropped. The view's own hits are appended after
  // them.
  if (state.stash_view) {
    // The stash's changes lie over the cards and take every click there.
    const AppState::StashViewState& sv = *state.stash_view;
    const Rect over{area.left + 16, area.top + BRANCHES_HEADER_HEIGHT + 16, area.right - 16,
                    area.bottom - 16};
    std::vector<BranchesHit> header;
    for (BranchesHit& hit : frame.branches_hits) {
      if (hit.rect.bottom <= over.top) header.push_back(std::move(hit));
    }
    // The view's title is the stash's reference with its index, followed by its message.
    std::vector<BranchesHit> view = draw_stash_changes(
        canvas, text, theme, over, "stash@{" + std::to_string(sv.index) + "}: " + sv.message,
        sv.files, sv.selected, sv.scroll, state.view.split, state.ui_texts.close);
    header.insert(header.end(), view.begin(), view.end());
    frame.branches_hits = std::move(header);
  }
  // The stash and tag inputs go where the cards left room for them.
  for (const BranchesHit& hit : frame.branches_hits) {
    shell::TextInput* input =
        std::holds_alternative<BranchesHit::StashMessageField>(hit.target) ? &state.stash_input
        : std::holds_alternative<BranchesHit::TagNameField>(hit.target)    ? &state.tag_name_input
        : std::holds_alternative<BranchesHit::TagMessageField>(hit.target)
            ? &state.tag_message_input
        : std::holds_alternative<BranchesHit::RemoteNameField>(hit.target)
            ? &state.remote_name_input
        : std::holds_alternative<BranchesHit::RemoteUrlField>(hit.target) ? &state.remote_url_input
                                                                          : nullptr;
    if (input == nullptr) continue;
    shell::ClipGuard clip(canvas, area);
    place_input(canvas, text, theme, *input, hit.rect, now);
  }
  // The new-branch input and its button exist only with an open repository, and only where the
  // area leaves room for them.
  if (!with_input) return;
  const std::optional<BranchInputPlacement> placed = branch_input_placement(area);
  if (!placed) return;
  frame.branch_input = placed->input;
  frame.branch_button = placed->button;
  place_input(canvas, text, theme, state.branch_input, placed->input, now);
  shell::Button::plain(state.ui_texts.branch_button)
      .with_text_size(kBranchButtonTextSize)
      .with_radius(kBranchButtonRadius)
      .with_disabled(is_blank(state.branch_input.text()) || state.remote_active)
      .paint(canvas, text, theme, placed->button);
}

// The switcher's popup under the repository's name, or a dialog.
void draw_repository_overlay(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                             const Rect& window, AppState& state, WindowFrame& frame,
                             shell::Clock::time_point now) {
  // The switcher popup is not drawn in the empty state, whose page already shows the same rows
  // inline. It opens below the lower of the name button and the status line.
  if (state.overlay == Overlay::Switcher && !frame.empty_state) {
    frame.overlay = OverlayFrame{};
    draw_switcher_popup(canvas, text, theme, window,
                        Point{frame.switcher_button.left,
                              std::max(frame.switcher_button.bottom, frame.status_rect.bottom) + 6},
                        state, frame.overlay);
  } else if (state.overlay == Overlay::Clone || state.overlay == Overlay::NewRepository) {
    // The frame's overlay is reset before a dialog draws, so the dialog's hits replace any
    // recorded earlier, including the empty state's inline list.
    frame.overlay = OverlayFrame{};
    draw_repository_dialog(canvas, text, theme, window, state, frame.overlay, now);
  }
}

}  // namespace

// The tab label of each screen, taken from the catalogue texts.
std::string_view screen_label(Screen screen, const UiTexts& texts) {
  switch (screen) {
    case Screen::Changes:
      return texts.screen_changes;
    case Screen::History:
      return texts.screen_history;
    case Screen::Branches:
      return texts.screen_branches;
  }
  // Reached only for a value outside the enum's cases.
  return "";
}

// Fixed automation identifiers of the three screens, independent of the catalogue texts.
std::string_view screen_id(Screen screen) {
  switch (screen) {
    case Screen::Changes:
      return "git.screen.changes";
    case Screen::History:
      return "git.screen.history";
    case Screen::Branches:
      return "git.screen.branches";
  }
  return "";
}

// Counts distinct paths, so a file with both staged and unstaged changes counts once: a.txt staged
// and unstaged plus b.txt untracked gives 2.
std::size_t pending_change_count(const RepoSnapshot& snapshot) {
  std::unordered_set<std::string_view> paths;
  // The views point into the snapshot's strings and live only as long as this set.
  for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.untracked}) {
    for (const ChangeEntry& e : *list) paths.insert(e.path);
  }
  // A conflicted path is a change waiting for the user too.
  for (const ConflictEntry& c : snapshot.conflicts) paths.insert(c.path);
  return paths.size();
}

std::string pending_changes_text(std::size_t count, const UiTexts& texts) {
  // The counting text comes from the catalogue, which chooses its wording by the count.
  return texts.pending_changes(count);
}

TopBarMetrics top_bar_metrics(const TextRenderer& text) {
  TopBarMetrics m;
  m.name_height = text.line_height(kNameStyle);
  m.status_height = text.line_height(kStatusStyle);
  const double t = text.line_height(kTabStyle);
  // Example: a 16-tall tab line gives a control of max(30, 32) = 32; with a name 20 and a status
  // 15 tall the first row is max(56, 44, 56) = 56, and further rows are max(44, 44) = 44.
  m.control = std::max(t + 14, 32.0);
  m.first_row = std::max({m.name_height + m.status_height + 21, m.control + 12, 56.0});
  m.further_row = std::max(m.control + 12, 44.0);
  return m;
}

bool side_panel_shown(const AppState& state) {
  // An explicit open or close by the user wins; without one the panel shows unless the window is
  // narrow.
  switch (state.flap.explicit_choice()) {
    case shell::FlapChoice::Open:
      return true;
    case shell::FlapChoice::Closed:
      return false;
    case shell::FlapChoice::None:
      break;
  }
  return !state.narrow();
}

double history_list_width(double area_width) {
  // The list takes 56% of the area but at least 420, and never so much that less than FLAP_WIDTH
  // is left for the detail: 1000 gives 560 and 600 gives 420, capped at 600 minus FLAP_WIDTH.
  return std::min(std::max(0.56 * area_width, 420.0), area_width - FLAP_WIDTH);
}

void draw_window(Canvas& canvas, const TextRenderer& text, const Theme& theme, const Rect& window,
                 AppState& state, WindowFrame& frame, const std::string& running_message,
                 shell::Clock::time_point now) {
  // Everything of the previous frame goes; the cache stays.
  DiffPanelCache cache = std::move(frame.diff_cache);
  frame = WindowFrame{};
  frame.diff_cache = std::move(cache);

  // Every input is hidden first; only those placed again while drawing below take clicks this
  // frame.
  hide_input(state.commit_input);
  hide_input(state.identity_name_input);
  hide_input(state.identity_email_input);
  hide_input(state.branch_input);
  hide_input(state.path_input);
  hide_input(state.stash_input);
  hide_input(state.tag_name_input);
  hide_input(state.tag_message_input);
  hide_input(state.clone_url_input);
  hide_input(state.clone_destination_input);
  hide_input(state.new_repository_folder_input);
  hide_input(state.new_repository_branch_input);
  hide_input(state.remote_name_input);
  hide_input(state.remote_url_input);
  // Window prompts: the sign-in and passphrase fields.
  hide_input(state.sign_in_user_input);
  hide_input(state.sign_in_password_input);
  hide_input(state.passphrase_input);
  hide_input(state.history_search_input);  // Finding things

  // Without a repository there is no top bar, no bands and no screen: only the empty page, any
  // dialog and the controls.
  if (state.no_repository) {
    frame.empty_state = true;
    draw_empty_state(canvas, text, theme, window, state, frame, now);
    draw_repository_overlay(canvas, text, theme, window, state, frame, now);
    frame.controls = build_window_controls(state, frame);
    return;
  }

  frame.narrow = state.narrow();
  // The side panel lies over the content only when the window is narrow and the panel is shown.
  frame.overlaid = frame.narrow && side_panel_shown(state);
  canvas.fill_rect(window, theme.colors.background);
  // The top bar sets bar_height; every band below reads it for its top and then grows it, so their
  // order here is their order on screen.
  draw_top_bar(canvas, text, theme, window, state, frame, running_message);
  draw_operation_band(canvas, text, theme, window, state, frame);
  // Bringing work together: after a pull refused over diverged branches.
  if (state.pull_choice) {
    const double top = window.top + frame.bar_height;
    const Rect band{window.left, top, window.right, top + pull_choice_height(text)};
    frame.pull_choice = draw_pull_choice_bar(canvas, text, theme, band, *state.pull_choice,
                                             state.remote_active, state.ui_texts);
    frame.bar_height = band.bottom - window.top;
  }
  // Window prompts: an unknown SSH host key offered for trust.
  if (state.host_key_prompt) {
    const double top = window.top + frame.bar_height;
    const Rect band{window.left, top, window.right, top + host_key_bar_height(text)};
    frame.host_key = draw_host_key_bar(canvas, text, theme, band, *state.host_key_prompt,
                                       state.remote_active, state.ui_texts);
    frame.bar_height = band.bottom - window.top;
  }
  // Window prompts: the sign-in and the SSH key passphrase bands.
  if (state.sign_in_prompt) {
    const double top = window.top + frame.bar_height;
    const Rect band{window.left, top, window.right, top + prompt_band_height(text)};
    frame.sign_in = draw_sign_in_band(canvas, text, theme, band, *state.sign_in_prompt,
                                      state.sign_in_user_input, state.sign_in_password_input,
                                      state.sign_in_remember, state.focus == Focus::SignInRemember,
                                      state.remote_active, now, state.ui_texts);
    frame.bar_height = band.bottom - window.top;
  }
  if (state.passphrase_prompt) {
    const double top = window.top + frame.bar_height;
    const Rect band{window.left, top, window.right, top + prompt_band_height(text)};
    frame.passphrase =
        draw_passphrase_band(canvas, text, theme, band, *state.passphrase_prompt,
                             state.passphrase_input, state.remote_active, now, state.ui_texts);
    frame.bar_height = band.bottom - window.top;
  }
  // Progress of transfers: while a fetch, pull or push runs.
  if (state.transfer.running) {
    const double top = window.top + frame.bar_height;
    const Rect band{window.left, top, window.right, top + transfer_band_height(text)};
    frame.transfer = draw_transfer_band(canvas, text, theme, band, state.transfer, state.ui_texts);
    frame.bar_height = band.bottom - window.top;
  }
  // The screens get everything below the last band.
  frame.screen_area = Rect{window.left, window.top + frame.bar_height, window.right, window.bottom};
  // Opening large repositories: nothing of the repository to show yet.
  if (state.loading) {
    draw_loading_view(canvas, text, theme, frame.screen_area, state.ui_texts.loading_repository);
    frame.controls = build_window_controls(state, frame);
    return;
  }
  switch (state.screen) {
    case Screen::Changes:
      draw_changes_screen(canvas, text, theme, window, state, frame, now);
      break;
    case Screen::History:
      draw_history_screen(canvas, text, theme, window, state, frame, now);
      break;
    case Screen::Branches: {
      // Only the branches screen is clipped here; the other two set their own clips because their
      // scrim must reach above the screen area.
      shell::ClipGuard clip(canvas, frame.screen_area);
      draw_branches(canvas, text, theme, state, frame, now);
      break;
    }
  }
  // Popups and dialogs come after the screens so they lie over them.
  draw_repository_overlay(canvas, text, theme, window, state, frame, now);
  // Reading the diff: the open view menu lies over everything.
  draw_view_menu_list(canvas, text, theme, window, state.view_menu_labels, state.view_menu,
                      state.view.wrap_lines, state.view.show_whitespace, state.view.theme,
                      frame.view_menu);
  // The controls are built last, from the frame as this drawing left it.
  frame.controls = build_window_controls(state, frame);
}

}  // namespace gitclient
