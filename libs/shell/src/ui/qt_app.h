// The process's one Qt application object, created on first use.
#pragma once

#include <cstdint>
#include <string>

class QApplication;

namespace shell::ui {

enum class QtMode : uint8_t {
  Offscreen = 0,  // no display: images only
  Display = 1,    // windows on the desktop's display
};

struct QtApplicationResult {
  QApplication* app = nullptr;  // null on failure
  std::string error;
};

// Returns the process's QApplication, creating it the first time. Offscreen
// mode selects Qt's offscreen platform so no display is touched. Display mode
// fails (with a message, without aborting) when no display can be reached.
// An application created earlier is returned whatever its mode.
QtApplicationResult ensure_qt_application(QtMode mode);

// Destroys the application created by ensure_qt_application, if any, while
// Qt is still whole (before main returns). Later calls of
// ensure_qt_application create a new one.
void shutdown_qt_application();

}  // namespace shell::ui
