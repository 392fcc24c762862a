/*
 * Asks for a folder through Qt's directory dialog and returns its path as UTF-8. Returns nothing
 * when no dialog can be shown or the user chooses none.
 */
#include "shell/file_dialog.h"

#include <QApplication>
#include <QFileDialog>
#include <QString>

namespace shell {

std::optional<std::string> choose_folder(std::string_view title, std::string_view start_folder) {
  // A dialog needs a widget application; offscreen and headless runs have none.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return std::nullopt;
  // The offscreen platform has no display to show a dialog on.
  if (QGuiApplication::platformName() == QStringLiteral("offscreen")) return std::nullopt;
  const QString chosen = QFileDialog::getExistingDirectory(
      nullptr, QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())),
      QString::fromUtf8(start_folder.data(), static_cast<qsizetype>(start_folder.size())),
      QFileDialog::ShowDirsOnly);
  // A cancelled dialog returns an empty string, which becomes nothing.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

}  // namespace shell
