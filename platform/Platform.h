#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QObject;

// The one seam between the program and the operating system. Everything the program needs from the
// system beyond Qt itself goes through here, so the whole program runs against the in-memory fake in
// tests and against the real system in the product.
namespace platform {

using HidHandle = std::intptr_t;
inline constexpr HidHandle InvalidHidHandle = -1;

// Error codes kept as "the thread's last error". The numbers are the ones Windows uses, so both
// implementations and the HID wrapper speak the same language.
namespace error {
inline constexpr quint32 Success = 0;
inline constexpr quint32 FileNotFound = 2;
inline constexpr quint32 AccessDenied = 5;
inline constexpr quint32 GenFailure = 31;
inline constexpr quint32 InsufficientBuffer = 122;
inline constexpr quint32 OperationAborted = 995;
inline constexpr quint32 DeviceNotConnected = 1167;
inline constexpr quint32 Timeout = 1460;
} // namespace error

enum class HidAccess {
    Query,          // no access rights: enough to read attributes and capabilities
    Write,          // for output reports
    OverlappedRead, // for input reports (prepared, never read)
};

struct HidAttributes {
    quint16 vendorId = 0;
    quint16 productId = 0;
    quint16 versionNumber = 0;
    quint32 bus = 0; // the kernel's bus type (3 USB, 5 Bluetooth); 0 when the system does not tell
};

enum class HidReportType : quint8 { Input = 0, Output = 1, Feature = 2 };

// One report a collection declares. ID 0 stands for a descriptor without report IDs.
struct HidReport {
    HidReportType type = HidReportType::Output;
    quint8 id = 0;
    quint16 payloadLength = 0; // bytes after the report ID byte
    friend bool operator==(const HidReport &a, const HidReport &b)
    {
        return a.type == b.type && a.id == b.id && a.payloadLength == b.payloadLength;
    }
};

// Capabilities of one top-level collection. The three report lengths are in bytes and include the
// report ID byte (the longest report of each type); reports lists every report the collection declares,
// ordered by type and ID.
struct HidCaps {
    quint16 usage = 0;
    quint16 usagePage = 0;
    quint16 inputReportByteLength = 0;
    quint16 outputReportByteLength = 0;
    quint16 featureReportByteLength = 0;
    std::vector<HidReport> reports;
    // The system's parser gave the output reports a length but no fields at all (no value or button
    // caps), as Wine's does for fields of usage 0: which output reports exist cannot be asked then.
    bool outputFieldsHidden = false;
};

// The declared report of that type and ID, or null.
const HidReport *findReport(const HidCaps &caps, HidReportType type, quint8 id);

// Where a HID device sits, so that identical frames (same IDs, same name) can be told apart.
struct HidDeviceLocation {
    QString serial;  // the device's serial number string; empty when it has none
    QString usbPath; // the port path of the USB device ("1-4.2"); empty off USB or when unknown
};

// Tells which of a set of HID interfaces the touch being delivered to the program right now comes from.
class TouchSourceWatch {
public:
    virtual ~TouchSourceWatch() = default;
    // Asked at every touch event: the index, among the paths the watch was made for, of the device the
    // touch of this event came from; nothing when the system cannot tell.
    virtual std::optional<int> currentSource() = 0;
    // Asked at the same moment: where the frame's own report put that touch, before the desktop mapped
    // it, as fractions of the frame's range (0 to 1 on each axis, x to the right, y down); nothing when
    // the system cannot tell. Compared with where the touch landed, it shows whether the desktop maps
    // the frame onto the screen the program believes it does.
    virtual std::optional<std::pair<double, double>> currentFramePosition() { return std::nullopt; }
};

// One screen of the desktop, as the program names it to the system.
struct DesktopScreen {
    QString name;         // the system's name of its output: "HDMI-1" (RandR, Wayland), "\\.\DISPLAY2" (Windows)
    QString manufacturer; // the monitor's identity from its EDID, as Qt gives it; empty where unknown
    QString model;
    QString serialNumber;
    int x = 0; // its rectangle on the desktop, in Qt's (device-independent) pixels
    int y = 0;
    int width = 0;
    int height = 0;
};

// A frame, by its controller collection and the device it belongs to.
struct FrameDevice {
    QString path; // the controller collection's interface path (a hidraw node, a Windows HID path)
    quint16 vendorId = 0;
    quint16 productId = 0;
    HidDeviceLocation location;
};

// What became of a request to map a frame's touches onto one screen.
struct FrameMappingResult {
    enum class Outcome {
        Mapped,      // the desktop maps the frame onto the screen now (it may have done so already)
        Unsupported, // nothing here that the program can set (no desktop it knows, no device of the frame found)
        Failed,      // the desktop refused: reason says why
        Elsewhere,   // the system maps the frame onto another monitor, and only the user can change that
    };
    Outcome outcome = Outcome::Unsupported;
    // Why, in words a person can act on; also what the user should know when it is Mapped (a second
    // correction found in force, identical frames the desktop cannot tell apart).
    QString reason;
};

// The HID class calls: one "interface" is one top-level collection of a device.
class HidBackend {
public:
    virtual ~HidBackend() = default;

    // Paths of the present HID interfaces in a stable order; empty when none can be listed.
    virtual QStringList interfacePaths() = 0;
    // Opens an interface; InvalidHidHandle (and lastError set) on failure.
    virtual HidHandle open(const QString &path, HidAccess access) = 0;
    virtual void close(HidHandle handle) = 0;
    virtual bool attributes(HidHandle handle, HidAttributes &out) = 0;
    // False when the interface has no parsed report descriptor ("preparsed data").
    virtual bool caps(HidHandle handle, HidCaps &out) = 0;
    virtual bool setNumInputBuffers(HidHandle handle, int count) = 0;
    virtual bool manufacturerString(HidHandle handle, QString &out) = 0;
    virtual bool productString(HidHandle handle, QString &out) = 0;
    // Writes one output report and returns within a bounded time: the system's own result, with the
    // count it gave in written. Whether that count is the whole report is HID::writeReport's decision
    // (Windows does not count the report ID byte). On failure sets lastError.
    virtual bool write(HidHandle handle, const quint8 *data, quint32 length, quint32 *written) = 0;

    virtual quint32 lastError() const = 0;
    virtual void setLastError(quint32 code) = 0;
    // The system's own words for the last failure, for diagnostics: by default the name of
    // lastError() among the codes above.
    virtual QString lastErrorText() const;
    // The device node a person recognises in an interface path; by default the path itself.
    virtual QString nodeOf(const QString &path) const { return path; }
    // Whether each top-level collection is a device of its own that the system may hold (Windows
    // opens mouse, keyboard and digitizer collections exclusively); false where one node carries all
    // collections of a device (hidraw).
    virtual bool collectionsAreDevices() const { return false; }
    // The serial number and USB port of the device an interface belongs to; empty where unknown.
    virtual HidDeviceLocation location(const QString &) { return {}; }
};

// The double-click tolerances to set: the rectangle, centred on the first click, in which the second
// click must fall, and the longest time between the two.
struct DoubleClickTargets {
    int width = 0;
    int height = 0;
    int timeMs = 0;
};

// One place where the system keeps the user's double-click tolerances, in its own units.
class DoubleClickStore {
public:
    virtual ~DoubleClickStore() = default;
    // The store as a person finds it: its file, or its key.
    virtual QString name() const = 0;
    // Whether the store holds the targets already; a missing or unreadable value does not.
    virtual bool holdsTargets() = 0;
    // Writes the targets; false when the system refused any of them, with the reason in failure().
    virtual bool writeTargets() = 0;
    // Why the last write was not saved; empty when the store could not tell.
    QString failure() const { return m_failure; }

protected:
    // For writeTargets(): keeps the reason and answers false.
    bool refuse(const QString &reason)
    {
        m_failure = reason;
        return false;
    }

private:
    QString m_failure;
};

// The system's answer to a restart request: started, or why not in words a person can act on.
struct RestartResult {
    bool started = false;
    QString reason; // empty when started
};

class Platform {
public:
    virtual ~Platform() = default;

    virtual HidBackend &hid() = 0;

    // Blocks the calling (GUI) thread without processing events.
    virtual void sleepMs(int ms) = 0;

    // Major version of Windows, or nothing when the system is not Windows or cannot tell.
    virtual std::optional<int> windowsMajorVersion() = 0;

    // Absolute path of the running program, with '/' separators.
    virtual QString applicationFilePath() = 0;

    // The values of keys ("config/systray") in settings.ini beside the program (settingsFilePath), as
    // QSettings reads an INI file, when it is a regular file; the keys it does not hold are left out.
    // Nothing when it is missing or anything else (a FIFO, a folder, a device), which reads as no
    // settings at all. Never blocks.
    virtual std::optional<QVariantMap> readProgramSettings(const QStringList &keys);

    // The "start at logon" entry: enabled starts programPath with -bg; disabled leaves an entry that
    // starts nothing. Machine-wide where the system allows it and the program is beyond other users'
    // reach, otherwise the user's own; the choice and any refusal are logged on velmira.autostart,
    // never shown to the user.
    virtual void setAutostart(bool enabled, const QString &programPath) = 0;

    // Every place this system keeps the user's double-click tolerances, each set up to hold targets:
    // the user's mouse values in the registry on Windows, the desktops' own settings on Linux.
    virtual std::vector<std::unique_ptr<DoubleClickStore>> doubleClickStores(const DoubleClickTargets &targets) = 0;

    // Asks the system to restart the computer, waiting for its answer but not for the restart; a
    // process object, if any, is a child of parent.
    virtual RestartResult startRestart(QObject *parent) = 0;

    // Waits while the event loop runs on, so windows, the tray icon and its balloons stay drawn and
    // alive. Keeping input and the program's own slots away meanwhile is the caller's business.
    virtual void waitWithEventsRunning(int ms);

    // Milliseconds on a clock that only moves forward.
    virtual qint64 monotonicMs();

    // Starts watching which of these HID interfaces (controller collections, one per frame) the
    // touches come from; null when the system cannot tell.
    virtual std::unique_ptr<TouchSourceWatch> watchTouchSources(const QStringList &paths);

    // Makes the desktop deliver this frame's touches onto screen, and onto no other part of the
    // desktop, through the desktop's own mechanism (X's input device properties, GNOME's or KDE's
    // touchscreen settings); where only the user may assign it (Windows), tells where it is mapped.
    // screens is every screen of the desktop, screen among them. Logged on velmira.mapping.
    virtual FrameMappingResult mapFrameToScreen(const FrameDevice &frame, const DesktopScreen &screen,
                                                const std::vector<DesktopScreen> &screens);

    // Starts the system's own assignment of touch screens to monitors (Windows' "Tablet PC Settings"
    // set-up); not started where the system has none.
    virtual RestartResult startTouchScreenSetup();

    // The user's own file in which the program remembers the screen each frame was calibrated on, so
    // that every start maps it there again; empty when the user's folders are not known.
    virtual QString frameScreensPath();
};

// The settings file sits next to the program.
QString settingsFilePath(Platform &platform);

// A stored setting (settings.ini, the registry) as a decimal 32-bit integer; anything else (missing,
// letters, a fraction, a 0x prefix, a number beyond 32 bits) reads as 0. QVariant::toInt alone would
// wrap 4294967396 to 100.
int settingToInt(const QVariant &value);

} // namespace platform
