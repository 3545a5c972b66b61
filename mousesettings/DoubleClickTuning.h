#pragma once

#include "platform/Platform.h"

#include <memory>
#include <vector>

namespace mousesettings {

// The tolerances "Optimize Double-Click" sets: a 100 x 100 pixel rectangle and 500 ms.
inline constexpr platform::DoubleClickTargets TunedTargets{100, 100, 500};

enum class TuningResult {
    AlreadyTuned, // every store held the targets; nothing was written
    Tuned,        // every store was written
    Refused,      // at least one store refused the write
};

// Writes the targets to every store unless all of them hold them already. Every store is written,
// also after one has refused, so each desktop that can take the values gets them; each refusal is a
// velmira.doubleclick line naming the store and the reason.
TuningResult tuneDoubleClick(const std::vector<std::unique_ptr<platform::DoubleClickStore>> &stores);

} // namespace mousesettings
