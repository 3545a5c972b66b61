#pragma once

#include "platform/Platform.h"

#include <QStringList>

class QObject;

namespace platform {

// Where shutdown lies on systemd's and on older systems. It is never looked up through PATH: an
// ordinary user's has no sbin folder.
QStringList defaultShutdownPaths();

// Restarts the computer through logind on the system bus ($DBUS_SYSTEM_BUS_ADDRESS when set), with
// interactive authorisation, so that polkit grants it to the active local session or asks. Only where
// nobody answers for logind (no bus, no logind) is the first executable of shutdownPaths run with
// "-r now", as a child of parent; logind's refusal is final, since shutdown asks logind too.
RestartResult restartComputer(QObject *parent, const QStringList &shutdownPaths);

} // namespace platform
