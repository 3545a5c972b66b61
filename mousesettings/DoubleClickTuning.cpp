#include "mousesettings/DoubleClickTuning.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcDoubleClick, "velmira.doubleclick")

namespace mousesettings {

TuningResult tuneDoubleClick(const std::vector<std::unique_ptr<platform::DoubleClickStore>> &stores)
{
    if (std::all_of(stores.begin(), stores.end(), [](const auto &store) { return store->holdsTargets(); }))
        return TuningResult::AlreadyTuned;
    bool saved = true;
    for (const std::unique_ptr<platform::DoubleClickStore> &store : stores) {
        if (store->writeTargets())
            continue;
        saved = false;
        // The box says only that something was not saved; this says what and why.
        const QString reason = store->failure();
        qCWarning(lcDoubleClick, "%s: not saved: %s", qUtf8Printable(store->name()),
                  reason.isEmpty() ? "the system gave no reason" : qUtf8Printable(reason));
    }
    return saved ? TuningResult::Tuned : TuningResult::Refused;
}

} // namespace mousesettings
