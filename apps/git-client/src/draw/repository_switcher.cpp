/*
 * Formats transfer progress and draws the repository switcher and the clone and new-repository
 * dialogs. draw_switcher_rows stacks the recent entries, a one-pixel divider and the command rows,
 * and records a SwitcherHit for each clickable part, so a click or a keyboard row maps back to an
 * entry or a command. switcher_rows_height adds up the same stack so that draw_switcher_popup can
 * size its card before the rows are drawn. The dialog writes every rectangle it places (inputs,
 * progress bar, buttons) into the OverlayFrame. The progress line comes from clone_progress_text,
 * which nests byte_count_text results into the language's templates.
 */
#include "draw/repository_switcher.h"

#include <algorithm>
#include <cstdio>

#include "shell/button.h"
#include "shell/catalogue.h"
#include "shell/surface.h"
#include "shell/text_input.h"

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

constexpr TextStyle kEntryName = TextStyle::ui(13, FontWeight::Semibold);
constexpr TextStyle kEntryPath = TextStyle::ui(11.5);
constexpr TextStyle kCommand = TextStyle::ui(13, FontWeight::Semibold);
constexpr TextStyle kTitle = TextStyle::ui(16, FontWeight::Heaviest);
constexpr TextStyle kLabel = TextStyle::ui(12, FontWeight::Semibold);
constexpr TextStyle kSmall = TextStyle::ui(12);
constexpr double kEntryHeight = 44;
constexpr double kCommandHeight = 34;
constexpr double kPad = 8;
constexpr double kRowRadius = 6;
constexpr double kRemoveWidth = 72;
constexpr double kPopupWidth = 380;
constexpr double kDialogWidth = 460;
constexpr double kInputHeight = 34;
constexpr double kButtonHeight = 32;
constexpr double kButtonWidth = 92;

}  // namespace

// The unit is chosen by threshold: from 1 MiB up, MiB with one decimal; from 1 KiB up, whole KiB;
// below that, plain bytes.
std::string byte_count_text(std::uint64_t bytes, const UiTexts& texts) {
  if (bytes >= 1024ull * 1024) {
    // One decimal, with the language's separator.
    const std::uint64_t tenths = (bytes * 10 + 512 * 1024) / (1024 * 1024);
    const std::string size =
        std::to_string(tenths / 10) + texts.decimal_separator + std::to_string(tenths % 10);
    return shell::fill_placeholders(texts.size_mib, {{"size", size}});
  }
  // KiB are truncated, not rounded, so 1,535 bytes shows as 1 KiB.
  if (bytes >= 1024)
    return shell::fill_placeholders(texts.size_kib, {{"size", std::to_string(bytes / 1024)}});
  return shell::fill_placeholders(texts.size_bytes, {{"size", std::to_string(bytes)}});
}

std::string clone_progress_text(const CloneDisplay& clone, const UiTexts& texts) {
  // A zero total means no count has arrived yet. The early return also keeps the percent division
  // below from dividing by zero.
  if (clone.total_objects == 0) return texts.progress_connecting;
  // Integer percent, truncated: 12 received of 40 gives 30.
  const std::uint64_t percent = clone.received_objects * 100 / clone.total_objects;
  std::string text = shell::fill_placeholders(
      texts.progress_counts,
      {{"phase", clone.phase.empty() ? texts.progress_receiving : clone.phase},
       {"done", std::to_string(clone.received_objects)},
       {"total", std::to_string(clone.total_objects)},
       {"percent", std::to_string(percent)}});
  // Building a push's pack moves no bytes yet.
  if (clone.received_bytes > 0 || clone.phase.empty())
    text = shell::fill_placeholders(
        texts.progress_size,
        {{"progress", text}, {"size", byte_count_text(clone.received_bytes, texts)}});
  // The rate wraps the text last, so it ends up as the outermost template around the counts and
  // the size.
  if (clone.bytes_per_second > 0)
    text = shell::fill_placeholders(
        texts.progress_rate,
        {{"progress", text}, {"size", byte_count_text(clone.bytes_per_second, texts)}});
  return text;
}

void draw_progress_bar(Canvas& canvas, const Theme& theme, const Rect& bar,
                       const CloneDisplay& progress) {
  const shell::Colors& c = theme.colors;
  // The track is always painted. The accent fill is added only while a transfer runs and its total
  // is known.
  canvas.fill_rounded_rect(bar, 4, c.border);
  if (!progress.running || progress.total_objects == 0) return;
  const double part =
      static_cast<double>(progress.received_objects) / static_cast<double>(progress.total_objects);
  // The fraction is capped at 1, so a received count above the total cannot draw past the bar's
  // right edge.
  const Rect done{bar.left, bar.top, bar.left + bar.width() * std::min(part, 1.0), bar.bottom};
  canvas.fill_rounded_rect(done, 4, c.accent);
}

// Must mirror draw_switcher_rows. An empty list still takes one command-height row for its notice,
// and the 1 is the divider. Three recent entries with a repository open: 3×44 + 1 + 4×34 = 269.
double switcher_rows_height(const AppState& state) {
  const double entries = state.recent.empty()
                             ? kCommandHeight
                             : kEntryHeight * static_cast<double>(state.recent.size());
  return entries + 1 + static_cast<double>(switcher_commands(state)) * kCommandHeight;
}

double draw_switcher_rows(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                          const Rect& area, const AppState& state, std::vector<SwitcherHit>& hits) {
  const shell::Colors& c = theme.colors;
  const std::size_t command_count = switcher_commands(state);
  // The commands' height is reserved from the bottom of the area, so entries are cut before any
  // command is.
  const double commands_h = 1 + static_cast<double>(command_count) * kCommandHeight;
  double y = area.top;
  const double entries_bottom = area.bottom - commands_h;
  // The keyboard's row is marked while the switcher holds the keyboard.
  const std::size_t highlighted =
      state.overlay == Overlay::Switcher ? state.switcher_row : switcher_rows(state);
  if (state.recent.empty()) {
    text.draw_text_styled(
        canvas, state.ui_texts.no_recent,
        Point{area.left + kPad, y + (kCommandHeight - text.line_height(kSmall)) / 2}, kSmall,
        c.text_muted);
    y += kCommandHeight;
  }
  // An entry is drawn only if it ends by entries_bottom. The 0.5 absorbs rounding, and entries
  // that do not fit get neither pixels nor hits.
  for (std::size_t i = 0; i < state.recent.size() && y + kEntryHeight <= entries_bottom + 0.5;
       ++i) {
    const RecentRepository& e = state.recent[i];
    const Rect row{area.left, y, area.right, y + kEntryHeight};
    // When the switcher does not hold the keyboard, highlighted is switcher_rows(state), one past
    // the last row, so no row is filled.
    if (highlighted == i) canvas.fill_rounded_rect(row, kRowRadius, c.accent_soft);
    const double name_h = text.line_height(kEntryName);
    const double path_h = text.line_height(kEntryPath);
    // Centres the name line and the path line, with a 2-pixel gap between them, inside the
    // 44-pixel row.
    const double top = y + (kEntryHeight - name_h - path_h - 2) / 2;
    // An entry that is not present keeps room at the right for its Remove button, so its name and
    // path elide sooner.
    const double text_right = row.right - (e.present ? kPad : kRemoveWidth + kPad);
    const double w = std::max(0.0, text_right - row.left - 2 * kPad);
    text.draw_text_styled(canvas, text.elide_to_width_styled(e.name, kEntryName, w),
                          Point{row.left + kPad, top}, kEntryName,
                          e.present ? c.text : c.text_faint);
    text.draw_text_styled(canvas, text.elide_to_width_styled(e.path, kEntryPath, w),
                          Point{row.left + kPad, top + name_h + 2}, kEntryPath,
                          e.present ? c.text_muted : c.text_faint);
    // For an entry, both the recent index and the keyboard row equal i.
    hits.push_back(SwitcherHit{SwitcherHit::Kind::Entry, i, i, row});
    if (!e.present) {
      // The Remove button is 26 pixels high, centred in the row. Its rectangle lies inside the
      // entry's row, and both hits are recorded.
      const Rect remove{row.right - kPad - kRemoveWidth, y + (kEntryHeight - 26) / 2,
                        row.right - kPad, y + (kEntryHeight + 26) / 2};
      shell::Button::plain(state.ui_texts.remove_recent)
          .with_text_size(12)
          .with_radius(6)
          .paint(canvas, text, theme, remove);
      hits.push_back(SwitcherHit{SwitcherHit::Kind::Remove, i, i, remove});
    }
    y += kEntryHeight;
  }
  // The one-pixel divider that switcher_rows_height counts as its +1.
  canvas.fill_rect(Rect{area.left, y, area.right, y + 1}, c.border);
  y += 1;
  const std::size_t n = state.recent.size();
  // Fixed order. Only the first command_count entries are used, so when no repository is open (3
  // commands) Refresh is left out.
  const std::pair<SwitcherHit::Kind, std::string_view> commands[] = {
      {SwitcherHit::Kind::Open, state.ui_texts.open_dialog},
      {SwitcherHit::Kind::Clone, state.ui_texts.clone_command},
      {SwitcherHit::Kind::NewRepository, state.ui_texts.new_repository_command},
      {SwitcherHit::Kind::Refresh, state.ui_texts.refresh}};
  for (std::size_t k = 0; k < command_count; ++k) {
    const Rect row{area.left, y, area.right, y + kCommandHeight};
    if (highlighted == n + k) canvas.fill_rounded_rect(row, kRowRadius, c.accent_soft);
    text.draw_text_styled(
        canvas, commands[k].second,
        Point{row.left + kPad, y + (kCommandHeight - text.line_height(kCommand)) / 2}, kCommand,
        c.link);
    // Only the Refresh row shows its key, right-aligned in muted text.
    if (commands[k].first == SwitcherHit::Kind::Refresh) {
      const double w = text.measure_styled(REFRESH_SHORTCUT_TEXT, kSmall).width;
      text.draw_text_styled(
          canvas, REFRESH_SHORTCUT_TEXT,
          Point{row.right - kPad - w, y + (kCommandHeight - text.line_height(kSmall)) / 2}, kSmall,
          c.text_muted);
    }
    // Command hits carry index 0. Their keyboard row continues after every recent entry (n + k),
    // even when some entries were cut for lack of room.
    hits.push_back(SwitcherHit{commands[k].first, 0, n + k, row});
    y += kCommandHeight;
  }
  return y - area.top;
}

void draw_switcher_popup(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                         const Rect& window, Point anchor, const AppState& state,
                         OverlayFrame& frame) {
  // The card is 380 wide, narrowed to leave 8 pixels each side, and slid horizontally so it stays
  // 8 pixels inside the window.
  const double width = std::min(kPopupWidth, window.width() - 16);
  const double left = std::clamp(anchor.x, window.left + 8, window.right - 8 - width);
  const double want = switcher_rows_height(state) + 2 * kPad;
  // The height is capped at the space below the anchor, less 8. Rows that do not fit are cut by
  // the clip set just below.
  const double height = std::min(want, window.bottom - 8 - anchor.y);
  frame.panel = Rect{left, anchor.y, left + width, anchor.y + height};
  shell::surface::card(canvas, theme, frame.panel, 10, theme.colors.surface);
  canvas.stroke_rounded_rect(frame.panel, 10, 1, theme.colors.border);
  shell::ClipGuard clip(canvas, frame.panel);
  // The kPad inset matches the 2 × kPad added to the wanted height.
  draw_switcher_rows(canvas, text, theme, frame.panel.inset(kPad, kPad), state, frame.hits);
}

void draw_repository_dialog(Canvas& canvas, const TextRenderer& text, const Theme& theme,
                            const Rect& window, AppState& state, OverlayFrame& frame,
                            shell::Clock::time_point now) {
  const shell::Colors& c = theme.colors;
  // The same two inputs, labels and frame rectangles serve both dialogs. This flag picks the clone
  // or the new-repository set.
  const bool cloning = state.overlay == Overlay::Clone;
  canvas.fill_rect(window, c.background.with_alpha(200));
  const double width = std::min(kDialogWidth, window.width() - 24);
  const double label_h = text.line_height(kLabel);
  const double field = label_h + 4 + kInputHeight;
  // Top padding 20, the title with 16 below it, two fields of label + 4 + input + 12, the buttons,
  // and 20 below them. The extra 44 and 40 match the y steps taken further down.
  double height = 20 + text.line_height(kTitle) + 16 + 2 * (field + 12) + kButtonHeight + 20;
  if (cloning) height += 44;
  if (state.dialog_error) height += 40;
  const double left = window.left + (window.width() - width) / 2;
  // Placed a third of the way down the spare height, and never closer than 24 pixels to the top.
  const double top = window.top + std::max(24.0, (window.height() - height) / 3);
  frame.panel = Rect{left, top, left + width, top + height};
  shell::surface::card(canvas, theme, frame.panel, 12, c.surface);
  canvas.stroke_rounded_rect(frame.panel, 12, 1, c.border);

  const double inner_left = left + 20;
  const double inner_right = left + width - 20;
  double y = top + 20;
  text.draw_text_styled(canvas,
                        cloning ? state.ui_texts.clone_title : state.ui_texts.new_repository_title,
                        Point{inner_left, y}, kTitle, c.text);
  y += text.line_height(kTitle) + 16;

  shell::TextInput& first = cloning ? state.clone_url_input : state.new_repository_folder_input;
  shell::TextInput& second =
      cloning ? state.clone_destination_input : state.new_repository_branch_input;
  const UiTexts& t = state.ui_texts;
  const std::string_view labels[2] = {cloning ? t.repository_url_label : t.folder_label,
                                      cloning ? t.destination_label : t.initial_branch_label};
  shell::TextInput* inputs[2] = {&first, &second};
  Rect* rects[2] = {&frame.first_input, &frame.second_input};
  // Each input's rectangle is stored in the frame and laid out before the input draws itself, so
  // the input draws where clicks will be tested.
  for (int i = 0; i < 2; ++i) {
    text.draw_text_styled(canvas, labels[i], Point{inner_left, y}, kLabel, c.text_muted);
    y += label_h + 4;
    *rects[i] = Rect{inner_left, y, inner_right, y + kInputHeight};
    inputs[i]->apply_layout_external(*rects[i]);
    inputs[i]->draw(canvas, text, theme, now);
    y += kInputHeight + 12;
  }

  // An 8-pixel bar with the progress line under it. The progress text is kept empty while no clone
  // runs, so nothing is printed then.
  if (cloning) {
    frame.progress_bar = Rect{inner_left, y + 4, inner_right, y + 12};
    const CloneDisplay& clone = state.clone;
    draw_progress_bar(canvas, theme, frame.progress_bar, clone);
    frame.progress_text =
        clone.running ? clone_progress_text(clone, state.ui_texts) : std::string();
    if (!frame.progress_text.empty()) {
      text.draw_text_styled(canvas, frame.progress_text, Point{inner_left, y + 18}, kSmall,
                            c.text_muted);
    }
    y += 44;
  }
  if (state.dialog_error) {
    const double w = inner_right - inner_left;
    text.draw_text_styled(canvas, text.elide_to_width_styled(*state.dialog_error, kSmall, w),
                          Point{inner_left, y + 4}, kSmall, c.danger);
    y += 40;
  }
  const double buttons_top = y + 8;
  frame.primary_button =
      Rect{inner_right - kButtonWidth, buttons_top, inner_right, buttons_top + kButtonHeight};
  // Cancel sits 10 pixels left of the primary button, on the same row.
  frame.cancel_button = Rect{frame.primary_button.left - 10 - kButtonWidth, buttons_top,
                             frame.primary_button.left - 10, buttons_top + kButtonHeight};
  // The primary button is greyed while the first field is empty or a clone runs; the running check
  // applies in both dialogs.
  const bool blank = first.text().empty();
  shell::Button::emphasised(cloning ? t.clone_button : t.create_button)
      .with_text_size(13)
      .with_radius(8)
      .with_disabled(blank || state.clone.running)
      .paint(canvas, text, theme, frame.primary_button);
  shell::Button::plain(t.cancel).with_text_size(13).with_radius(8).paint(canvas, text, theme,
                                                                         frame.cancel_button);
}

}  // namespace gitclient
