// run_or_exit: the command line, the program's hook, the automation options,
// headless screenshots and the window.
#include <QGuiApplication>
#include <iostream>

#include "shell/automation.h"
#include "shell/command_line.h"
#include "shell/headless.h"
#include "shell/launch.h"
#include "shell/persist.h"
#include "shell/remote_control.h"
#include "ui/desktop_theme.h"
#include "ui/qt_app.h"
#include "ui/quit_signals.h"
#include "ui/text_scale.h"
#include "ui/window_host.h"

namespace shell {
namespace {

std::string program_of(const LaunchConfig& config) {
  return config.program_name.empty() ? std::string("program") : config.program_name;
}

Size frame_size(const LaunchConfig& config, const LaunchArgs& args) {
  if (args.size()) return *args.size();
  if (config.default_window_size) return config.default_window_size();
  return Size{1280, 800};
}

// The screen factory when a screen was chosen (and there is one), else the
// default factory.
std::unique_ptr<App> build_app(const LaunchConfig& config, const LaunchArgs& args) {
  if (args.screen() && config.screen_factory) return config.screen_factory(args);
  if (config.launch_factory) return config.launch_factory(args);
  if (config.default_factory) return config.default_factory();
  return nullptr;
}

// One frame rendered headless into a PNG file. Screenshots are reproducible
// and leave the user's stored settings alone: they start from an empty
// document and save nothing.
int run_screenshot(const LaunchConfig& config, const LaunchArgs& args, const std::string& path) {
  const std::string program = program_of(config);
  // Qt first: an application that starts reading on a thread of its own
  // then does so after Qt has set the process's locale.
  ui::ensure_qt_application(ui::QtMode::Offscreen);
  std::unique_ptr<App> app = build_app(config, args);
  if (!app) {
    std::cerr << program << ": no application to render\n";
    return 1;
  }
  HeadlessHost host;
  if (config.window_setup) config.window_setup(host);
  State state;
  const Size size = frame_size(config, args);
  FrameHarness harness =
      FrameHarness::new_with_theme(state, *app, size.width, size.height, shot_theme(args));
  harness.with_text_scale(ui::system_text_scale());
  harness.before_single_frame();
  if (RenderStatus status = harness.render_png(path); !status) {
    std::cerr << program << ": " << status.error << '\n';
    return 1;
  }
  return 0;
}

int run_window_mode(const LaunchConfig& config, const LaunchArgs& args) {
  const std::string program = program_of(config);
  // Before Qt starts its threads: the window ends cleanly on these signals.
  const ui::QuitSignalsBlocked quit_signals;
  const ui::QtApplicationResult qt = ui::ensure_qt_application(ui::QtMode::Display);
  if (qt.app == nullptr) {
    std::cerr << program << ": " << qt.error << '\n';
    return 1;
  }
  QGuiApplication::setApplicationName(QString::fromStdString(program));
  if (!config.app_id.empty())
    QGuiApplication::setDesktopFileName(QString::fromStdString(config.app_id));

  ui::WindowOptions options;
  options.size = frame_size(config, args);
  options.theme = Theme::of_kind(ui::window_theme(args.theme()));
  options.endpoint_app_id = config.app_id;

  std::unique_ptr<App> app = !args.screen() && config.window_factory ? config.window_factory(args)
                                                                     : build_app(config, args);
  if (!app) {
    std::cerr << program << ": no application to show\n";
    ui::shutdown_qt_application();
    return 1;
  }
  std::unique_ptr<persist::DocumentStore> store = config.persistence_opener
                                                      ? config.persistence_opener(config.app_id)
                                                      : persist::open(config.app_id);
  const int status = ui::run_window(std::move(app), config.window_setup, std::move(store), options);
  ui::shutdown_qt_application();
  return status;
}

}  // namespace

int run_or_exit(const LaunchConfig& config, int argc, char** argv) {
  CommandLineOutcome outcome = parse_command_line(config, argc, argv);
  if (const auto* help = std::get_if<HelpText>(&outcome)) {
    std::cout << help->text << std::flush;
    return 0;
  }
  if (const auto* version = std::get_if<VersionText>(&outcome)) {
    std::cout << version->text << std::flush;
    return 0;
  }
  if (const auto* error = std::get_if<CommandLineError>(&outcome)) {
    std::cerr << error->message << '\n';
    return kCommandLineErrorStatus;
  }
  const ParsedCommandLine& parsed = std::get<ParsedCommandLine>(outcome);

  // Talking to a running window needs nothing of the program.
  if (parsed.remote_control) {
    return run_remote_control(config.app_id, program_of(config), *parsed.remote_control, std::cout,
                              std::cerr);
  }

  if (config.command_line_hook) {
    const HookResult hook = config.command_line_hook(parsed.args);
    if (const auto* text = std::get_if<std::string>(&hook)) {
      std::cerr << *text << '\n';
      return 1;
    }
    if (std::get<HookOutcome>(hook) == HookOutcome::Handled) return 0;
  }
  if (parsed.automation) return run_automation(config, *parsed.automation);
  if (const auto& path = parsed.args.screenshot())
    return run_screenshot(config, parsed.args, *path);
  return run_window_mode(config, parsed.args);
}

}  // namespace shell
