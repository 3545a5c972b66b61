#include "platform/WindowsRestart.h"

#include <QLoggingCategory>

namespace platform {

namespace {
Q_LOGGING_CATEGORY(lcWindowsRestart, "velmira.restart")
}

RestartResult restartThrough(const RestartCalls &calls)
{
    const auto refused = [&](const char *step, quint32 code) {
        RestartResult result;
        result.reason = calls.describe(code);
        qCWarning(lcWindowsRestart).noquote() << step << "was refused: error" << code << result.reason;
        return result;
    };
    // Without the privilege enabled the request fails even for a user who holds the right; a user who
    // lacks the right is told so here, before anything is asked of the system.
    if (const quint32 code = calls.enablePrivilege())
        return refused("enabling the shutdown privilege", code);
    if (const quint32 code = calls.initiate())
        return refused("the restart", code);
    qCInfo(lcWindowsRestart) << "the restart has begun";
    return {true, QString()};
}

} // namespace platform
