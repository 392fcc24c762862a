// The cost of long text in a text input, as the window pays it: a paste (or
// a key typed into the text) followed by the frame that draws the input.
//
//   shell_text_input_bench --benchmark_filter=Paste/1048576
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "shell/headless.h"
#include "shell/raster.h"
#include "shell/text_input.h"

namespace {

// Prose of `bytes` bytes: words of varying length, as a long pasted message.
std::string prose(std::size_t bytes) {
  static const char* const kWords[] = {"flush",      "the", "blur",  "pass",     "before",
                                       "presenting", "a",   "frame", "renderer", "ü-umlaut"};
  std::string out;
  for (std::size_t i = 0; out.size() < bytes; ++i) {
    out += kWords[(i * 7) % 10];
    out += ' ';
  }
  out.resize(bytes);
  return out;
}

struct Field {
  Field() {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    input.apply_layout_external(shell::Rect{20, 10, 620, 42});
    input.set_focused(true);
  }
  bool key(const std::string& text, bool ctrl = false) {
    shell::Event e;
    e.kind = shell::EventKind::KeyPress;
    e.text = text;
    e.modifiers.ctrl = ctrl;
    shell::EventContext ctx{1.0, doc, &clip, shell::Clock::now()};
    return input.handle_event(e, ctx);
  }
  void draw() { input.draw(raster.canvas(), raster.text(), shell::Theme::light()); }

  shell::Raster raster{640, 60};
  shell::TextInput input = shell::TextInput::local().with_id("bench.input");
  shell::Document doc;
  shell::MemoryClipboard clip;
};

// Pasting state.range(0) bytes into an empty input and drawing the frame.
void BM_Paste(benchmark::State& state) {
  Field field;
  field.clip.set_text(prose(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    state.PauseTiming();
    field.input.set_text("");
    field.draw();
    state.ResumeTiming();
    field.key("v", /*ctrl=*/true);
    field.draw();
  }
}

// One key typed at the end of a text of state.range(0) bytes, then the frame.
void BM_TypeIntoLongText(benchmark::State& state) {
  Field field;
  field.input.set_text(prose(static_cast<std::size_t>(state.range(0))));
  field.draw();
  for (auto _ : state) {
    field.key("x");
    field.draw();
  }
}

// One arrow-key step through the middle of a long text, then the frame.
void BM_MoveThroughLongText(benchmark::State& state) {
  Field field;
  field.input.set_text(prose(static_cast<std::size_t>(state.range(0))));
  field.input.select(field.input.text().size() / 2, field.input.text().size() / 2);
  field.draw();
  shell::Event left;
  left.kind = shell::EventKind::KeyPress;
  left.key = shell::Key::ArrowLeft;
  for (auto _ : state) {
    shell::EventContext ctx{1.0, field.doc, &field.clip, shell::Clock::now()};
    field.input.handle_event(left, ctx);
    field.draw();
  }
}

// A multi-line editor holding state.range(0) bytes, as lines of 70 bytes
// (range(1) 0) or as one line (range(1) 1): one key typed in the middle,
// then the frame.
void BM_TypeIntoEditor(benchmark::State& state) {
  Field field;
  field.input = shell::TextInput::local().with_id("bench.editor").with_multiline();
  field.input.apply_layout_external(shell::Rect{20, 10, 620, 150});
  field.input.set_focused(true);
  std::string text = prose(static_cast<std::size_t>(state.range(0)));
  if (state.range(1) == 0) {
    for (std::size_t i = 70; i < text.size(); i += 71) text[i] = '\n';
  }
  field.input.set_text(text);
  field.input.select(text.size() / 2, text.size() / 2);
  field.draw();
  for (auto _ : state) {
    field.key("x");
    field.draw();
  }
}

BENCHMARK(BM_TypeIntoEditor)
    ->Args({10 << 10, 0})
    ->Args({1 << 20, 0})
    ->Args({1 << 20, 1})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_Paste)
    ->Arg(10 << 10)
    ->Arg(40 << 10)
    ->Arg(160 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_TypeIntoLongText)
    ->Arg(2 << 10)
    ->Arg(10 << 10)
    ->Arg(40 << 10)
    ->Arg(160 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_MoveThroughLongText)
    ->Arg(10 << 10)
    ->Arg(160 << 10)
    ->Arg(1 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
