#pragma once

#include "platform/Platform.h"

#include <QSettings>

#include <memory>

namespace platform {

// The user's double-click values as Windows keeps them under HKEY_CURRENT_USER\Control Panel\Mouse:
// DoubleClickHeight, DoubleClickWidth and DoubleClickSpeed, each read as a decimal integer, all three
// written as strings. It reads and writes through the settings it is given, the registry on Windows,
// so its reading holds on every system, against settings in a file.
class MouseRegistryStore : public DoubleClickStore {
public:
    MouseRegistryStore(std::unique_ptr<QSettings> mouse, const DoubleClickTargets &targets);

    QString name() const override;
    bool holdsTargets() override;
    bool writeTargets() override;

private:
    std::unique_ptr<QSettings> m_settings;
    DoubleClickTargets m_targets;
};

} // namespace platform
