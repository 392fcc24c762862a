#include "ui/qt_app.h"

#include <QApplication>
#include <cstdlib>
#include <memory>

namespace shell::ui {
namespace {

bool env_set(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != '\0';
}

// QApplication keeps references to argc and argv for its whole life, so they
// live beside it for the rest of the process.
struct ApplicationSlot {
  int argc = 1;
  char name[16] = "git-client";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> app;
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
  s.app = std::make_unique<QApplication>(s.argc, s.argv);
  return {s.app.get(), {}};
}

}  // namespace shell::ui
