#include "gui/pinduoduo/desktop_notification.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QStringList>
#include <QVariantMap>

namespace qorvalin::pinduoduo {

void ShowDesktopNotification(const QString& title, const QString& text) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  static const QString kService = QStringLiteral("org.freedesktop.Notifications");
  // Asked without waiting (asking the bus whether the service runs would wait
  // on the window thread): with no such service the call just fails, and no
  // service is started for it.
  QDBusMessage call = QDBusMessage::createMethodCall(kService, QStringLiteral("/org/freedesktop/Notifications"),
                                                     kService, QStringLiteral("Notify"));
  // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
  call << QCoreApplication::applicationName() << 0u << QString() << title << text << QStringList() << QVariantMap()
       << -1;
  call.setAutoStartService(false);
  bus.asyncCall(call);
}

}  // namespace qorvalin::pinduoduo
