#include "ui/qt_app.h"

#include <QApplication>
#include <cstdlib>

namespace shell::ui {
namespace {

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// QApplication keeps references to argc and argv for its whole life, so they
// live beside it for the rest of the process. The application itself is not
// destroyed by static destruction (Qt's own statics may be gone by then):
// shutdown_qt_application ends it, or the process exit reclaims it.
struct ApplicationSlot {
  int argc = 1;
  char name[16] = "git-client";
  char* argv[2] = {name, nullptr};
  QApplication* app = nullptr;
};

ApplicationSlot& slot() {
  static ApplicationSlot s;
  return s;
}

}  // namespace

QtApplicationResult ensure_qt_application(QtMode mode) {
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    return {existing, {}};
  }
  if (QCoreApplication::instance() != nullptr) {
    return {nullptr, "a Qt application without widget support already exists"};
  }
  if (mode == QtMode::Offscreen) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  } else if (!env_set("QT_QPA_PLATFORM") && !env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) {
    return {nullptr, "cannot open a window: no display (DISPLAY and WAYLAND_DISPLAY are unset)"};
  }
  ApplicationSlot& s = slot();
  s.app = new QApplication(s.argc, s.argv);
  return {s.app, {}};
}

void shutdown_qt_application() {
  ApplicationSlot& s = slot();
  delete s.app;
  s.app = nullptr;
}

}  // namespace shell::ui
