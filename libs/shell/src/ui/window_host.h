// The window: one Qt widget driving an application frame by frame.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "shell/app.h"
#include "shell/document.h"
#include "shell/persist.h"
#include "shell/theme.h"

namespace shell::ui {

struct WindowOptions {
  Size size{1280, 800};  // logical pixels
  Theme theme = Theme::light();
  // The application id whose automation endpoint the window opens
  // ($XDG_RUNTIME_DIR/<id>/<pid>.sock); empty: no endpoint.
  std::string endpoint_app_id;
  // Close the window on SIGINT, SIGTERM and SIGHUP when the caller blocked
  // them before Qt started (QuitSignalsBlocked); otherwise they keep their
  // default action.
  bool close_on_quit_signals = true;
};

// Opens the window for `app`, runs `window_setup` against it before it shows,
// and runs the Qt event loop until the window closes. The document comes from
// `store` (may be null) and is saved whenever it changes. Needs a
// QApplication in display mode. Returns the exit status.
int run_window(std::unique_ptr<App> app, const std::function<void(AppHost&)>& window_setup,
               std::unique_ptr<persist::DocumentStore> store, const WindowOptions& options);

}  // namespace shell::ui
