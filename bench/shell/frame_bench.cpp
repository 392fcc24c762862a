// One 1280x800 frame like a busy window: 60 text rows, 20 rounded panels and
// 50 Bezier graph edges, drawn offscreen at scale 1 and 2. Texts repeat from
// frame to frame, as rows do in the window.
//
//   shell_frame_bench --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "shell/raster.h"

namespace {

std::vector<std::string> row_texts() {
  std::vector<std::string> rows;
  for (int i = 0; i < 60; ++i) {
    rows.push_back("    let blur_pass_" + std::to_string(i) +
                   " = renderer.create_pass(&device, BlurOptions { radius: " +
                   std::to_string(i % 7) + ", sigma: 2.5 });");
  }
  return rows;
}

void draw_frame(shell::Raster& raster, const std::vector<std::string>& rows,
                const shell::Theme& theme) {
  using shell::Point;
  using shell::Rect;
  raster.clear(theme.colors.background);
  shell::Canvas& c = raster.canvas();
  const shell::TextRenderer& text = raster.text();
  const auto& col = theme.colors;
  // Panels and buttons.
  for (int i = 0; i < 20; ++i) {
    const double x = 20 + (i % 5) * 250, y = 20 + (i / 5) * 190;
    c.fill_rounded_rect(Rect{x, y, x + 230, y + 170}, 10, col.surface);
    c.stroke_rounded_rect(Rect{x, y, x + 230, y + 170}, 10, 1, col.edge_on(col.surface));
  }
  // Graph edges.
  for (int i = 0; i < 50; ++i) {
    const double x0 = 30 + (i % 6) * 18, x1 = 30 + ((i + 1) % 6) * 18;
    const double y0 = 10 + i * 15, y1 = y0 + 45;
    c.stroke_bezier(Point{x0, y0}, Point{x0, (y0 + y1) / 2}, Point{x1, (y0 + y1) / 2},
                    Point{x1, y1}, 2, col.categorical(static_cast<std::size_t>(i)),
                    shell::LineCap::Round);
  }
  // Text rows: line numbers, code, a label per row.
  shell::ClipGuard clip(c, Rect{0, 0, 1280, 800});
  const auto code = shell::TextStyle::code(12.5);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const double y = 12 + static_cast<double>(i) * 13;
    c.fill_rect(Rect{140, y, 1280, y + 13},
                (i % 3 == 0) ? col.success.with_alpha(28) : col.background.with_alpha(0));
    text.draw_text_styled(c, rows[i], Point{200, y}, code, col.text);
  }
}

void BM_Frame(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const double scale = static_cast<double>(state.range(0)) / 10.0;
  shell::Raster raster(1280, 800, scale);
  const auto rows = row_texts();
  const shell::Theme theme = shell::Theme::light();
  draw_frame(raster, rows, theme);  // warm the text cache, as the previous frame would
  for (auto _ : state) {
    draw_frame(raster, rows, theme);
    benchmark::DoNotOptimize(raster.pixel(0, 0));
  }
}
BENCHMARK(BM_Frame)
    ->Arg(10)
    ->Arg(20)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Repetitions(10)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
