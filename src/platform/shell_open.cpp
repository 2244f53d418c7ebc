/*
 * Opens a target: text parsed as a URL with a scheme goes to the desktop opener, an executable
 * file is started detached, and any other existing path is opened as a local file URL.
 */
#include "platform/shell_open.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace qorvalin::platform {

namespace {

// "scheme:" at the start, as in http://, https://, mailto: - but not a path.
bool IsWebAddress(const QString& target) {
  const QUrl url(target, QUrl::StrictMode);
  // One-letter schemes and texts starting with "/" are treated as paths.
  return url.isValid() && !url.scheme().isEmpty() && url.scheme().size() > 1 && !target.startsWith('/');
}

}  // namespace

void OpenWithShell(std::string_view target) {
  if (target.empty()) return;
  const QString text = QString::fromUtf8(target.data(), static_cast<qsizetype>(target.size()));
  if (IsWebAddress(text)) {
    QDesktopServices::openUrl(QUrl(text));
    return;
  }
  const QFileInfo info(text);
  if (!info.exists()) return;
  if (info.isFile() && info.isExecutable()) {
    QProcess::startDetached(info.absoluteFilePath(), {});
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath()));
}

}  // namespace qorvalin::platform
