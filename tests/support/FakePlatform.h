#pragma once

#include "platform/Platform.h"

#include <QByteArray>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace platform {

// One HID interface (top-level collection) of the fake system.
struct FakeHidInterface {
    QString path;
    HidAttributes attributes;
    HidCaps caps;
    QString manufacturer = QStringLiteral("Fake Manufacturer");
    QString product = QStringLiteral("Fake Product");
    QString serial;                 // the device's serial number string
    QString usbPath;                // its USB port path

    bool present = true;            // listed at all
    bool queryOpenable = true;      // opens with no access rights
    bool attributesReadable = true;
    bool hasPreparsedData = true;
    bool writeOpenable = true;      // opens for writing
    bool writeFails = false;        // every write fails (device refuses or is gone)
    int writesBeforeFailure = -1;   // when >= 0: that many writes succeed, then every write fails
    std::vector<int> lostWrites;    // 0-based numbers of the writes tried on this interface that fail
    int writesTried = 0;            // writes tried on this interface, whatever came of them
    // The count the system gives for every write that goes through; nothing gives the whole length.
    std::optional<quint32> countedAs;
    // 0-based numbers of the writes tried on this interface that the system counts short, and the
    // count it gives: a report cut short, which does not reach the device whole.
    std::map<int, quint32> cutWrites;
    // 0-based numbers of the writes that stay pending, as to a frame that takes no OUT report: they run
    // into the bound of the overlapped write (boundedWrite) and are cancelled there.
    std::vector<int> stuckWrites;

    std::vector<QByteArray> reports; // every report that reached the device, in order
    int writeOpens = 0;
    int writeOpenTries = 0;         // opens for writing asked for, whatever came of them
};

// An in-memory HID system. Tests lay out interfaces, then read back what the program did to them.
class FakeHidBackend : public HidBackend {
public:
    std::vector<FakeHidInterface> interfaces;
    // Called at the start of every enumeration with its 1-based number: lets a test unplug a device
    // between counting and opening.
    std::function<void(int)> onEnumerate;
    int enumerations = 0;
    // As on Windows: each collection is a device of its own.
    bool separateCollections = false;
    // The waits of writes that were still pending (ms, in order), and the cancellations asked for.
    std::vector<int> writeWaits;
    int writeCancels = 0;
    // The waits for a cancelled write's end; with cancellationsNeverEnd the system never ends one, and
    // the write is abandoned.
    std::vector<int> cancelWaits;
    bool cancellationsNeverEnd = false;
    int writesAbandoned = 0;

    // Adds an interface of the touch controller (3c5a:7d12, 0xFF00/0) with the given output length.
    // Each interface declares input report 6 of 63 bytes and output report 6 filling its output length.
    FakeHidInterface &addController(quint16 outputReportLength = 64);
    FakeHidInterface &addInterface(quint16 vendorId, quint16 productId, quint16 usagePage, quint16 usage,
                                   quint16 outputReportLength);

    // Handles that were opened and not closed yet.
    int openHandles() const { return static_cast<int>(m_handles.size()); }
    // All reports sent to any interface, in order.
    const std::vector<QByteArray> &allReports() const { return m_sent; }
    // Every report any write was tried with, in order, whatever came of it.
    const std::vector<QByteArray> &allAttempts() const { return m_attempts; }

    QStringList interfacePaths() override;
    HidHandle open(const QString &path, HidAccess access) override;
    void close(HidHandle handle) override;
    bool attributes(HidHandle handle, HidAttributes &out) override;
    bool caps(HidHandle handle, HidCaps &out) override;
    bool setNumInputBuffers(HidHandle handle, int count) override;
    bool manufacturerString(HidHandle handle, QString &out) override;
    bool productString(HidHandle handle, QString &out) override;
    bool write(HidHandle handle, const quint8 *data, quint32 length, quint32 *written) override;
    quint32 lastError() const override { return m_lastError; }
    void setLastError(quint32 code) override { m_lastError = code; }
    bool collectionsAreDevices() const override { return separateCollections; }
    HidDeviceLocation location(const QString &path) override;

private:
    struct OpenHandle {
        int interfaceIndex;
        HidAccess access;
    };
    FakeHidInterface *interfaceFor(HidHandle handle);

    std::map<HidHandle, OpenHandle> m_handles;
    HidHandle m_nextHandle = 100;
    quint32 m_lastError = 0;
    std::vector<QByteArray> m_sent;
    std::vector<QByteArray> m_attempts;
};

struct FakeAutostart {
    bool enabled;
    QString programPath;
};

// The whole system, in memory. Every request is recorded; nothing touches the real machine.
class FakePlatform : public Platform {
public:
    FakePlatform();
    ~FakePlatform() override;

    FakeHidBackend hidBackend;
    std::vector<int> sleeps;                 // requested durations, in order; nobody waits
    std::optional<int> windowsMajor;         // nothing, as on Linux, unless a test sets it
    QString programPath;                     // defaults to a program inside a temporary folder
    std::vector<FakeAutostart> autostartWrites;
    int restartsStarted = 0;
    QObject *lastRestartParent = nullptr;
    RestartResult restartAnswer{true, {}}; // what startRestart answers
    // Called by sleepMs after recording, so a test can see what had happened before the wait.
    std::function<void(int)> onSleep;
    std::vector<int> eventWaits;             // waits with the event loop running, in order; none waits
    std::function<void(int)> onEventWait;    // called by waitWithEventsRunning after recording
    qint64 clockMs = 0;                      // the monotonic clock; tests move it

    // Writes settings.ini next to the fake program.
    void writeSettings(const QByteArray &content);
    // The fake's registry of mouse values, the one double-click store, in a file at mouseSettingsPath()
    // in registryFormat().
    std::unique_ptr<QSettings> mouseSettings() const;
    QString mouseSettingsPath() const;
    // Every write of the mouse values is refused, as the registry does without the right to write.
    bool mouseSettingsRefused = false;

    HidBackend &hid() override { return hidBackend; }
    void sleepMs(int ms) override
    {
        sleeps.push_back(ms);
        if (onSleep)
            onSleep(ms);
    }
    std::optional<int> windowsMajorVersion() override { return windowsMajor; }
    QString applicationFilePath() override { return programPath; }
    void setAutostart(bool enabled, const QString &path) override { autostartWrites.push_back({enabled, path}); }
    std::vector<std::unique_ptr<DoubleClickStore>> doubleClickStores(const DoubleClickTargets &targets) override;
    RestartResult startRestart(QObject *parent) override
    {
        ++restartsStarted;
        lastRestartParent = parent;
        return restartAnswer;
    }
    void waitWithEventsRunning(int ms) override
    {
        eventWaits.push_back(ms);
        if (onEventWait)
            onEventWait(ms);
    }
    qint64 monotonicMs() override { return clockMs; }

    // The interface whose frame the user touches now: a test sets it before each touch. Empty: a
    // touch of unknown origin.
    QString touchingFrame;
    // Whether the system can tell where touches come from at all (Linux and Windows can).
    bool touchSourcesKnown = true;
    std::vector<QStringList> touchWatches; // the paths of every watch asked for, in order
    std::unique_ptr<TouchSourceWatch> watchTouchSources(const QStringList &paths) override;
    // Where the frame's own report puts the touch now, as fractions of its range: a test sets it
    // before each touch, as touchingFrame. Nothing: the system cannot tell.
    std::optional<std::pair<double, double>> framePosition;

    // Every request to map a frame onto a screen, in order, with the screens of the desktop then.
    struct MappingCall {
        FrameDevice frame;
        DesktopScreen screen;
        std::vector<DesktopScreen> screens;
    };
    std::vector<MappingCall> mappingCalls;
    // The answer to each request in turn; once they are used up, mappingAnswer.
    std::vector<FrameMappingResult> mappingAnswers;
    FrameMappingResult mappingAnswer{FrameMappingResult::Outcome::Mapped, {}};
    FrameMappingResult mapFrameToScreen(const FrameDevice &frame, const DesktopScreen &screen,
                                        const std::vector<DesktopScreen> &screens) override;
    int touchScreenSetupsStarted = 0;
    RestartResult touchScreenSetupAnswer{true, {}};
    RestartResult startTouchScreenSetup() override
    {
        ++touchScreenSetupsStarted;
        return touchScreenSetupAnswer;
    }
    // The record of each frame's screen, in the fake's temporary folder (its folder is not made).
    QString frameScreensPath() override;

private:
    // The folder of programPath, for a test's settings.ini.
    QString programDirectory() const;
    // A settings format that keeps each value's kind as the registry does: "Name=sz:text" for a string,
    // "Name=dword:123" for an integer, so a test can tell "100" from 100.
    static QSettings::Format registryFormat();

    QTemporaryDir m_dir;
};

} // namespace platform
