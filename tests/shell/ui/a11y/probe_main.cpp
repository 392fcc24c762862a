// The test application in a real window, launched the way programs launch:
// through run_or_exit. Prints the theme of its first frame ("theme dark")
// and "pressed N" for every press of its button.
#include <iostream>

#include "shell/launch.h"
#include "shell/persist.h"
#include "test_app.h"

int main(int argc, char** argv) {
  shell::LaunchConfig config;
  config.app_id = "org.example.a11y-probe";
  config.program_name = "a11y-probe";
  config.version = "0";
  config.default_factory = [] {
    auto app = std::make_unique<ui_test::TestApp>();
    app->on_press = [](int n) { std::cout << "pressed " << n << std::endl; };
    app->on_draw = [drawn = false](const shell::Theme& theme) mutable {
      if (!drawn)
        std::cout << "theme " << (theme.kind == shell::ThemeKind::Dark ? "dark" : "light")
                  << std::endl;
      drawn = true;
    };
    return app;
  };
  config.window_setup = [](shell::AppHost& host) { host.set_window_title("A11y Probe"); };
  config.default_window_size = [] { return shell::Size{400, 240}; };
  config.persistence_opener = [](const std::string& id) { return shell::persist::open(id); };
  return shell::run_or_exit(config, argc, argv);
}
