/*
 * Compares three double-click values in a settings store with the targets given at construction,
 * and overwrites them with those targets. Both methods work on the same QSettings object, so a
 * check after a write sees the new values.
 */
#include "platform/MouseRegistry.h"

#include "platform/Platform.h"

#include <QVariant>

namespace platform {

MouseRegistryStore::MouseRegistryStore(std::unique_ptr<QSettings> mouse, const DoubleClickTargets &targets)
    : m_settings(std::move(mouse)), m_targets(targets)
{
}

bool MouseRegistryStore::holdsTargets()
{
    // A missing or non-decimal value reads as 0, so it fails the comparison unless its target is 0
    // too.
    const int height = settingToInt(m_settings->value(QStringLiteral("DoubleClickHeight")));
    const int width = settingToInt(m_settings->value(QStringLiteral("DoubleClickWidth")));
    const int speed = settingToInt(m_settings->value(QStringLiteral("DoubleClickSpeed")));
    return height == m_targets.height && width == m_targets.width && speed == m_targets.timeMs;
}

bool MouseRegistryStore::writeTargets()
{
    m_settings->setValue(QStringLiteral("DoubleClickHeight"), QString::number(m_targets.height));
    m_settings->setValue(QStringLiteral("DoubleClickWidth"), QString::number(m_targets.width));
    m_settings->setValue(QStringLiteral("DoubleClickSpeed"), QString::number(m_targets.timeMs));
    // On the store before a restart can be started, and its refusal known.
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

} // namespace platform
