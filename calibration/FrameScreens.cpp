/*
 * Keeps a text record of the screen each frame was calibrated on, and finds that screen again
 * among the present ones. A lookup or an update starts from the path, reads the whole file anew
 * and parses it into entries keyed by serial number or USB path; an update then writes the whole
 * record back. Entries stand in order of age, and both parsing and remembering rely on that when
 * they cut the record to its limit. Reading and writing must keep to the same names and escaping,
 * or stored entries are lost.
 */
#include "calibration/FrameScreens.h"

#include "platform/files/UserFile.h"
#include "platform/screens/MappingLog.h"

#include <QDir>
#include <QList>

#include <algorithm>

namespace calibration {

bool needsMapping(const std::vector<platform::DesktopScreen> &screens, const QSize &desktop)
{
    if (screens.empty())
        return false;
    if (screens.size() > 1)
        return true;
    const platform::DesktopScreen &only = screens.front();
    // Only the sizes are compared: one 1920x1080 screen on a 1920x1080 desktop needs no mapping,
    // while on a 3200x1080 desktop it does.
    return QSize(only.width, only.height) != desktop;
}

QString frameKey(const controller::FrameIdentity &frame)
{
    // The prefix keeps the two kinds apart, so a serial number "1-2" never finds a frame known by
    // USB path "1-2". parse accepts just these two prefixes; another kind of key has to be added
    // there too.
    if (!frame.serial.isEmpty())
        return QStringLiteral("serial ") + frame.serial;
    if (!frame.usbPath.isEmpty())
        return QStringLiteral("usb ") + frame.usbPath;
    return QString();
}

namespace {

bool hasIdentity(const StoredScreen &s)
{
    return !s.manufacturer.isEmpty() || !s.model.isEmpty() || !s.serialNumber.isEmpty();
}

} // namespace

std::optional<size_t> findStoredScreen(const StoredScreen &stored, const std::vector<platform::DesktopScreen> &present)
{
    // The output name decides first, even when another monitor now hangs on that output; the
    // identity is tried only when no present screen has the name.
    if (!stored.name.isEmpty()) {
        for (size_t i = 0; i < present.size(); ++i) {
            if (present[i].name == stored.name)
                return i;
        }
    }
    // Without this, three empty strings would equal those of a present screen that reports no
    // identity either.
    if (!hasIdentity(stored))
        return std::nullopt;
    // Two identical monitors without serial numbers would both match: then neither is taken.
    std::optional<size_t> found;
    for (size_t i = 0; i < present.size(); ++i) {
        const platform::DesktopScreen &s = present[i];
        if (s.manufacturer == stored.manufacturer && s.model == stored.model && s.serialNumber == stored.serialNumber) {
            if (found)
                return std::nullopt;
            found = i;
        }
    }
    return found;
}

namespace {

// Printable text stays readable in the file; only what would break a line or an entry is escaped.
QByteArray escaped(const QString &text)
{
    // The listed characters stay as they are. The percent sign, the equals sign and square
    // brackets are not listed, so "A=1" is written as "A%3D1" and cannot be taken for a separator
    // or a header; control characters and non-ASCII bytes are encoded as well.
    QByteArray out = text.toUtf8().toPercentEncoding(" !\"#$&'()*+,-./:;<>?@\\^_`{|}~");
    // A space at either end would be lost to a reader that trims.
    if (out.startsWith(' '))
        out.replace(0, 1, "%20");
    // A text of one single space has already become "%20" above and is not replaced twice.
    if (out.endsWith(' '))
        out.replace(out.size() - 1, 1, "%20");
    return out;
}

QString unescaped(const QByteArray &text) { return QString::fromUtf8(QByteArray::fromPercentEncoding(text)); }

} // namespace

FrameScreens FrameScreens::parse(const QByteArray &content)
{
    FrameScreens result;
    Entry *current = nullptr;
    for (QByteArray line : content.split('\n')) {
        // Spaces around a value are its own (they are written escaped only where they would be lost);
        // a line end of another system is not.
        if (line.endsWith('\r'))
            line.chop(1);
        // The trimmed copy serves only to recognise blank lines, comments and headers; values are
        // taken from the untrimmed line.
        const QByteArray header = line.trimmed();
        if (header.isEmpty() || header.startsWith('#'))
            continue;
        if (header.startsWith('[') && header.endsWith(']')) {
            const QString key = unescaped(header.mid(1, header.size() - 2));
            // Cleared before the key is checked, so that the lines under a refused header are
            // skipped instead of changing the entry before it. It also must not outlive the erase
            // and push_back below, which can move the entries.
            current = nullptr;
            if (!key.startsWith(QLatin1String("serial ")) && !key.startsWith(QLatin1String("usb ")))
                continue;
            // Everything after the first space is the key's value: "serial AB 12" gives "AB 12",
            // and a bare "serial " is refused.
            if (key.section(QLatin1Char(' '), 1).isEmpty())
                continue;
            // A frame named twice counts once, as the later entry says.
            result.m_entries.erase(std::remove_if(result.m_entries.begin(), result.m_entries.end(),
                                                  [&key](const Entry &e) { return e.key == key; }),
                                   result.m_entries.end());
            result.m_entries.push_back({key, {}});
            current = &result.m_entries.back();
            continue;
        }
        // The first equals sign splits the line, so later ones belong to the value. Position -1
        // means there is none, 0 that the name is empty; both are passed over.
        const qsizetype equals = line.indexOf('=');
        if (!current || equals <= 0)
            continue;
        const QByteArray name = line.left(equals).trimmed();
        const QString value = unescaped(line.mid(equals + 1));
        if (name == "output")
            current->screen.name = value;
        else if (name == "manufacturer")
            current->screen.manufacturer = value;
        else if (name == "model")
            current->screen.model = value;
        else if (name == "serialNumber")
            current->screen.serialNumber = value;
    }
    // An entry that names no screen at all says nothing.
    result.m_entries.erase(std::remove_if(result.m_entries.begin(), result.m_entries.end(),
                                          [](const Entry &e) { return e.screen.name.isEmpty() && !hasIdentity(e.screen); }),
                           result.m_entries.end());
    // Done after the empty entries are gone, so they take no place from real ones: of 70 left, the
    // first 6 go.
    if (result.m_entries.size() > size_t(MaxEntries))
        result.m_entries.erase(result.m_entries.begin(), result.m_entries.end() - MaxEntries);
    return result;
}

QByteArray FrameScreens::serialize() const
{
    QByteArray out("# Velmira Calibration: the screen each touch frame was calibrated on, mapped again at every start.\n"
                   "# Deleting this file stops that; the desktop's mapping is then left as it is.\n");
    for (const Entry &e : m_entries) {
        out += "\n[" + escaped(e.key) + "]\n";
        // Written even when empty; the other fields appear only when they have a value, and parse
        // leaves a missing one empty.
        out += "output=" + escaped(e.screen.name) + '\n';
        if (!e.screen.manufacturer.isEmpty())
            out += "manufacturer=" + escaped(e.screen.manufacturer) + '\n';
        if (!e.screen.model.isEmpty())
            out += "model=" + escaped(e.screen.model) + '\n';
        if (!e.screen.serialNumber.isEmpty())
            out += "serialNumber=" + escaped(e.screen.serialNumber) + '\n';
    }
    return out;
}

std::optional<StoredScreen> FrameScreens::find(const controller::FrameIdentity &frame) const
{
    const QString key = frameKey(frame);
    if (key.isEmpty())
        return std::nullopt;
    for (const Entry &e : m_entries) {
        if (e.key == key)
            return e.screen;
    }
    return std::nullopt;
}

bool FrameScreens::remember(const controller::FrameIdentity &frame, const StoredScreen &screen)
{
    const QString key = frameKey(frame);
    if (key.isEmpty())
        return false;
    // Removing the old entry and appending the new one keeps keys unique and makes this frame the
    // last to be cut when others are added.
    m_entries.erase(std::remove_if(m_entries.begin(), m_entries.end(), [&key](const Entry &e) { return e.key == key; }),
                    m_entries.end());
    m_entries.push_back({key, screen});
    if (m_entries.size() > size_t(MaxEntries))
        m_entries.erase(m_entries.begin(), m_entries.end() - MaxEntries);
    return true;
}

std::optional<FrameScreens> readFrameScreens(const QString &path)
{
    const platform::userfile::ReadResult file = platform::userfile::read(path);
    if (!file.ok) {
        qCWarning(lcMapping).noquote()
            << QStringLiteral("%1 is not read: %2").arg(QDir::toNativeSeparators(path), file.failure);
        return std::nullopt;
    }
    return FrameScreens::parse(file.content);
}

std::optional<StoredScreen> storedScreenOf(const QString &path, const controller::FrameIdentity &frame)
{
    // Checked before the file is touched, so a frame without a key causes no read and no warning.
    if (path.isEmpty() || frameKey(frame).isEmpty())
        return std::nullopt;
    const std::optional<FrameScreens> record = readFrameScreens(path);
    return record ? record->find(frame) : std::nullopt;
}

bool rememberScreen(const QString &path, const controller::FrameIdentity &frame, const StoredScreen &screen,
                    QString &failure)
{
    if (path.isEmpty()) {
        failure = QStringLiteral("the folder for it is not known");
        return false;
    }
    if (frameKey(frame).isEmpty()) {
        failure = QStringLiteral("the frame has neither a serial number nor a USB path to find it by again");
        return false;
    }
    const platform::userfile::ReadResult file = platform::userfile::read(path);
    // Returning here keeps an unreadable record from being replaced by one that holds just this
    // frame.
    if (!file.ok) {
        failure = file.failure;
        return false;
    }
    FrameScreens screens = FrameScreens::parse(file.content);
    // A frame not yet in the record gives an empty optional, which equals no screen. An unchanged
    // screen counts as success without a write, and its entry keeps its place in the order.
    if (screens.find(frame) == screen)
        return true;
    screens.remember(frame, screen);
    return platform::userfile::write(path, screens.serialize(), failure);
}

} // namespace calibration
