#pragma once

#include <QString>

// A notification on the desktop through the freedesktop notification service
// on the session bus. Nothing happens when no such service runs (or there is
// no session bus at all); the call never waits for an answer.
namespace qorvalin::pinduoduo {

void ShowDesktopNotification(const QString& title, const QString& text);

}  // namespace qorvalin::pinduoduo
