#include "ui/desktop_theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QVariant>
#include <cstdlib>
#include <filesystem>

namespace shell::ui {
namespace {

// The portal wraps the value in one or two variants depending on the call.
QVariant unwrap(QVariant v) {
  for (int i = 0;
       i < 3 && v.canConvert<QDBusVariant>() && v.metaType() == QMetaType::fromType<QDBusVariant>();
       ++i) {
    v = v.value<QDBusVariant>().variant();
  }
  return v;
}

}  // namespace

std::optional<QVariant> desktop_setting(const char* group, const char* key,
                                        std::chrono::milliseconds timeout) {
  // Without a bus address or a bus socket the client library would try to
  // autolaunch a bus; a preference is not worth starting daemons for.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (runtime == nullptr || *runtime == '\0' ||
        !std::filesystem::exists(std::filesystem::path(runtime) / "bus", ec)) {
      return std::nullopt;
    }
  }
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.portal.Desktop"),
      QStringLiteral("/org/freedesktop/portal/desktop"),
      QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
  call << QString::fromLatin1(group) << QString::fromLatin1(key);
  const QDBusMessage reply = bus.call(call, QDBus::Block, static_cast<int>(timeout.count()));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
    return std::nullopt;
  return unwrap(reply.arguments().front());
}

std::optional<ThemeKind> desktop_color_scheme(std::chrono::milliseconds timeout) {
  const std::optional<QVariant> v =
      desktop_setting("org.freedesktop.appearance", "color-scheme", timeout);
  if (!v) return std::nullopt;
  bool ok = false;
  const uint value = v->toUInt(&ok);
  if (!ok) return std::nullopt;
  // 0 no preference, 1 prefer dark, 2 prefer light.
  if (value == 1) return ThemeKind::Dark;
  if (value == 2) return ThemeKind::Light;
  return std::nullopt;
}

bool desktop_prefers_high_contrast(std::chrono::milliseconds timeout) {
  // The portal's own key (1 = higher contrast), then GNOME's accessibility
  // switch as its portal backend publishes it.
  if (const auto v = desktop_setting("org.freedesktop.appearance", "contrast", timeout)) {
    bool ok = false;
    if (v->toUInt(&ok) == 1 && ok) return true;
  }
  if (const auto v =
          desktop_setting("org.gnome.desktop.a11y.interface", "high-contrast", timeout)) {
    if (v->metaType() == QMetaType::fromType<bool>() && v->toBool()) return true;
  }
  return false;
}

ThemeKind window_theme(std::optional<ThemeKind> requested) {
  if (requested) return *requested;
  if (desktop_prefers_high_contrast()) return ThemeKind::HighContrast;
  return desktop_color_scheme().value_or(ThemeKind::Light);
}

}  // namespace shell::ui
