/*
 * Asks the stores before writing, and folds their answers into one result.
 */
#include "mousesettings/DoubleClickTuning.h"

#include <algorithm>

namespace mousesettings {

TuningResult tuneDoubleClick(const std::vector<std::unique_ptr<platform::DoubleClickStore>> &stores)
{
    // An empty list yields AlreadyTuned.
    if (std::all_of(stores.begin(), stores.end(), [](const auto &store) { return store->holdsTargets(); }))
        return TuningResult::AlreadyTuned;
    bool saved = true;
    // The call stands before && so a refusal cannot skip it.
    for (const std::unique_ptr<platform::DoubleClickStore> &store : stores)
        saved = store->writeTargets() && saved;
    return saved ? TuningResult::Tuned : TuningResult::Refused;
}

} // namespace mousesettings
