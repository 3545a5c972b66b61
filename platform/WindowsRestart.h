#pragma once

#include "platform/Platform.h"

#include <QString>

#include <functional>

// The restart of Windows as a rule over the calls it makes, so that every refusal can be laid out on
// any system without restarting one.
namespace platform {

struct RestartCalls {
    // Enables the shutdown privilege in the process token: 0, or the system's error code.
    std::function<quint32()> enablePrivilege;
    // Asks for the restart: 0, or the system's error code.
    std::function<quint32()> initiate;
    // The system's text for an error code.
    std::function<QString(quint32)> describe;
};

// Enables the privilege, then asks for the restart; each refusal gives its reason and is logged on
// velmira.restart.
RestartResult restartThrough(const RestartCalls &calls);

} // namespace platform
