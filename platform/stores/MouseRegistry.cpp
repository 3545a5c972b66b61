/*
 * Compares three mouse settings with a set of targets fixed at construction, and writes those
 * targets, through a QSettings object that the store owns. A write counts as done only once the
 * sync has left no error status.
 */
#include "platform/stores/MouseRegistry.h"

#include "platform/Platform.h"

#include <QVariant>

namespace platform {

MouseRegistryStore::MouseRegistryStore(std::unique_ptr<QSettings> mouse, const DoubleClickTargets &targets)
    : m_settings(std::move(mouse)), m_targets(targets)
{
}

bool MouseRegistryStore::holdsTargets()
{
    const int height = settingToInt(m_settings->value(QStringLiteral("DoubleClickHeight")));
    const int width = settingToInt(m_settings->value(QStringLiteral("DoubleClickWidth")));
    const int speed = settingToInt(m_settings->value(QStringLiteral("DoubleClickSpeed")));
    // Equality, not a minimum: with a target width of 30, a stored 40 does not count as held.
    return height == m_targets.height && width == m_targets.width && speed == m_targets.timeMs;
}

bool MouseRegistryStore::writeTargets()
{
    // Given a plain int, QSettings would store a number in the registry instead of text.
    m_settings->setValue(QStringLiteral("DoubleClickHeight"), QString::number(m_targets.height));
    m_settings->setValue(QStringLiteral("DoubleClickWidth"), QString::number(m_targets.width));
    m_settings->setValue(QStringLiteral("DoubleClickSpeed"), QString::number(m_targets.timeMs));
    // On the store before a restart can be started, and its refusal known.
    m_settings->sync();
    // setValue() returns nothing, so a failed write shows only here.
    switch (m_settings->status()) {
    case QSettings::NoError: return true;
    case QSettings::AccessError: return refuse(QStringLiteral("the registry refused the write"));
    case QSettings::FormatError: break;
    }
    return refuse(QStringLiteral("the values could not be stored"));
}

QString MouseRegistryStore::name() const { return m_settings->fileName(); }

} // namespace platform
