#pragma once

#include "controller/Frames.h"
#include "platform/Platform.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>
#include <vector>

// Which screen each frame was calibrated on. A calibration holds only while the desktop maps the
// frame's touches onto exactly that screen; the desktops lose that mapping when X restarts or the
// frame is plugged in again, so the program keeps its own record and puts the mapping back.
namespace calibration {

// Whether a frame must be mapped onto the window's screen before a run: the desktop maps an absolute
// touch device over the whole desktop unless told otherwise, which is the calibrated screen only when
// that screen is the one screen and covers the whole desktop.
bool needsMapping(const std::vector<platform::DesktopScreen> &screens, const QSize &desktop);

// A screen as remembered: the system's name of its output and, where the monitor's EDID gave them, its
// manufacturer, model and serial number.
struct StoredScreen {
    QString name;
    QString manufacturer;
    QString model;
    QString serialNumber;

    static StoredScreen of(const platform::DesktopScreen &screen)
    {
        return {screen.name, screen.manufacturer, screen.model, screen.serialNumber};
    }
    friend bool operator==(const StoredScreen &a, const StoredScreen &b)
    {
        return a.name == b.name && a.manufacturer == b.manufacturer && a.model == b.model &&
               a.serialNumber == b.serialNumber;
    }
};

// The key a frame is remembered by: "serial SERIAL", else "usb USBPATH". Empty for a frame with
// neither: its node changes from one plug-in to the next, so nothing could find it again.
QString frameKey(const controller::FrameIdentity &frame);

// The stored screen among the present ones: the one with its output's name; else, when the monitor was
// moved to another connector, the one with the same EDID identity (a screen whose identity is all
// empty matches no identity). Nothing when neither is present.
std::optional<size_t> findStoredScreen(const StoredScreen &stored, const std::vector<platform::DesktopScreen> &present);

// The record, as the program reads and writes it: a small text file of its own.
class FrameScreens {
public:
    // More frames than any desk holds; a file with more entries is cut, the oldest entries first.
    static constexpr int MaxEntries = 64;

    // The entries of content; lines it does not understand are passed over, so a damaged file loses
    // only what is damaged.
    static FrameScreens parse(const QByteArray &content);
    QByteArray serialize() const;

    std::optional<StoredScreen> find(const controller::FrameIdentity &frame) const;
    // Remembers the frame's screen, the latest last; false (nothing remembered) for a frame without
    // a key.
    bool remember(const controller::FrameIdentity &frame, const StoredScreen &screen);
    int size() const { return int(m_entries.size()); }

private:
    struct Entry {
        QString key;
        StoredScreen screen;
    };
    std::vector<Entry> m_entries;
};

// The record at path; an empty one when there is none. Nothing when it is there but cannot be read
// (the reason on velmira.mapping).
std::optional<FrameScreens> readFrameScreens(const QString &path);

// The frame's screen as the record at path keeps it; nothing when it keeps none or cannot be read (the
// reason on velmira.mapping).
std::optional<StoredScreen> storedScreenOf(const QString &path, const controller::FrameIdentity &frame);
// Adds the frame's screen to the record at path; false with the reason when it cannot be written. A
// record that is there but cannot be read (not a regular file, too large) is left as it is.
bool rememberScreen(const QString &path, const controller::FrameIdentity &frame, const StoredScreen &screen,
                    QString &failure);

} // namespace calibration
