/*
 * Simulates in memory the HID devices, touch sources, screen mapping and mouse settings that a
 * program under test asks its platform for. A test sets public fields, the program makes its
 * calls, and the outcome is read back from recorded requests and reports. Opening an interface by
 * path yields a handle that stores the interface's index, and later HID calls find their interface
 * through that handle. Writes pass through a fixed series of failure switches before a report
 * counts as delivered. Mouse values are the exception to memory: they go through QSettings into a
 * file in a temporary folder.
 */
#include "FakePlatform.h"

#include "platform/stores/MouseRegistry.h"
#include "platform/hid/OverlappedWrite.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace platform {

// The returned reference points into the interfaces vector, so adding another interface may
// invalidate it. Finish setting up one interface before adding the next, or reach it again by
// index.
FakeHidInterface &FakeHidBackend::addInterface(quint16 vendorId, quint16 productId, quint16 usagePage,
                                               quint16 usage, quint16 outputReportLength)
{
    FakeHidInterface iface;
    iface.path = QStringLiteral("fake-hid-%1").arg(interfaces.size());
    iface.attributes.vendorId = vendorId;
    iface.attributes.productId = productId;
    iface.caps.usagePage = usagePage;
    iface.caps.usage = usage;
    iface.caps.inputReportByteLength = 64;
    iface.caps.outputReportByteLength = outputReportLength;
    iface.caps.featureReportByteLength = 0;
    // Like the frame: input and output report 6, each as long as its longest report allows.
    iface.caps.reports.push_back({HidReportType::Input, 6, 63});
    // The length includes the report ID byte, so 64 declares 63 data bytes. A length of 0 or 1
    // leaves no room for data and declares no output report; without this test, 0 would wrap to
    // 65535.
    if (outputReportLength > 1)
        iface.caps.reports.push_back({HidReportType::Output, 6, quint16(outputReportLength - 1)});
    interfaces.push_back(iface);
    return interfaces.back();
}

FakeHidInterface &FakeHidBackend::addController(quint16 outputReportLength)
{
    return addInterface(0x3C5A, 0x7D12, 0xFF00, 0x0000, outputReportLength);
}

HidDeviceLocation FakeHidBackend::location(const QString &path)
{
    for (const FakeHidInterface &iface : interfaces) {
        if (iface.path == path)
            return {iface.serial, iface.usbPath};
    }
    return {};
}

namespace {

// Tells the frame the test says is touched, by its place among the watched paths.
class FakeTouchWatch : public TouchSourceWatch {
public:
    // The watch keeps a reference to the host, which must outlive it. Because the host's fields
    // are read at each call, a test can change the touched frame after the watch was made.
    FakeTouchWatch(const FakePlatform &host, QStringList paths) : m_host(host), m_paths(std::move(paths)) {}
    std::optional<int> currentSource() override
    {
        // With watched paths {a, b} and touchingFrame b the answer is 1. A path that isn't in the
        // list gives no source.
        const qsizetype at = m_paths.indexOf(m_host.touchingFrame);
        return at < 0 ? std::nullopt : std::optional<int>(int(at));
    }
    std::optional<std::pair<double, double>> currentFramePosition() override { return m_host.framePosition; }

private:
    const FakePlatform &m_host;
    QStringList m_paths;
};

} // namespace

std::unique_ptr<TouchSourceWatch> FakePlatform::watchTouchSources(const QStringList &paths)
{
    // Recorded before the refusal below, so a test also sees requests that got no watch.
    touchWatches.push_back(paths);
    if (!touchSourcesKnown)
        return nullptr;
    return std::make_unique<FakeTouchWatch>(*this, paths);
}

FrameMappingResult FakePlatform::mapFrameToScreen(const FrameDevice &frame, const DesktopScreen &screen,
                                                  const std::vector<DesktopScreen> &screens)
{
    // The index is taken before this call is recorded, so the first call gets mappingAnswers[0].
    // With two answers listed, the third call falls back to mappingAnswer.
    const size_t call = mappingCalls.size();
    mappingCalls.push_back({frame, screen, screens});
    return call < mappingAnswers.size() ? mappingAnswers[call] : mappingAnswer;
}

QString FakePlatform::frameScreensPath() { return m_dir.filePath(QStringLiteral("config/velmira-calibration/frame-screens")); }

QStringList FakeHidBackend::interfacePaths()
{
    ++enumerations;
    // Runs before the list is built, so an interface whose present flag the hook clears is already
    // absent from this enumeration.
    if (onEnumerate)
        onEnumerate(enumerations);
    QStringList paths;
    for (const FakeHidInterface &iface : interfaces) {
        if (iface.present)
            paths << iface.path;
    }
    return paths;
}

HidHandle FakeHidBackend::open(const QString &path, HidAccess access)
{
    for (int i = 0; i < static_cast<int>(interfaces.size()); ++i) {
        FakeHidInterface &iface = interfaces[i];
        if (iface.path != path)
            continue;
        if (!iface.present) {
            m_lastError = error::FileNotFound;
            return InvalidHidHandle;
        }
        switch (access) {
        case HidAccess::Query:
            if (!iface.queryOpenable) {
                m_lastError = error::AccessDenied;
                return InvalidHidHandle;
            }
            break;
        case HidAccess::Write:
            // Tries are counted before the refusal and successful opens after it, so the
            // difference between the two counters is the number of refused opens.
            ++iface.writeOpenTries;
            if (!iface.writeOpenable) {
                m_lastError = error::AccessDenied;
                return InvalidHidHandle;
            }
            ++iface.writeOpens;
            break;
        case HidAccess::OverlappedRead:
            break;
        }
        // Numbers only go up, so a closed handle is not handed out again and later calls with it
        // fail. The index is stored rather than a pointer because the vector may reallocate;
        // removing or reordering interfaces while handles are open would redirect them.
        const HidHandle handle = m_nextHandle++;
        m_handles.emplace(handle, OpenHandle{i, access});
        return handle;
    }
    m_lastError = error::FileNotFound;
    return InvalidHidHandle;
}

void FakeHidBackend::close(HidHandle handle) { m_handles.erase(handle); }

// Gives null for a closed or unknown handle. It does not look at present, so an unplugged
// interface still answers attribute and string queries through a handle opened earlier; write
// checks present itself.
FakeHidInterface *FakeHidBackend::interfaceFor(HidHandle handle)
{
    const auto it = m_handles.find(handle);
    if (it == m_handles.end())
        return nullptr;
    return &interfaces[it->second.interfaceIndex];
}

bool FakeHidBackend::attributes(HidHandle handle, HidAttributes &out)
{
    FakeHidInterface *iface = interfaceFor(handle);
    if (!iface || !iface->attributesReadable)
        return false;
    out = iface->attributes;
    return true;
}

bool FakeHidBackend::caps(HidHandle handle, HidCaps &out)
{
    FakeHidInterface *iface = interfaceFor(handle);
    if (!iface || !iface->hasPreparsedData)
        return false;
    out = iface->caps;
    return true;
}

bool FakeHidBackend::setNumInputBuffers(HidHandle handle, int) { return interfaceFor(handle) != nullptr; }

bool FakeHidBackend::manufacturerString(HidHandle handle, QString &out)
{
    FakeHidInterface *iface = interfaceFor(handle);
    if (!iface)
        return false;
    out = iface->manufacturer;
    return true;
}

bool FakeHidBackend::productString(HidHandle handle, QString &out)
{
    FakeHidInterface *iface = interfaceFor(handle);
    if (!iface)
        return false;
    out = iface->product;
    return true;
}

namespace {

// A write the frame never takes: it stays pending until it is cancelled.
class NeverCompletes : public PendingWrite {
public:
    explicit NeverCompletes(FakeHidBackend &backend) : m_backend(backend) {}
    Start start(quint32 *) override { return Start::Pending; }
    // Before the cancellation the write never ends; the cancellation ends it, unless the backend says
    // that the system never confirms it.
    bool waitMs(int ms) override
    {
        // No real time passes here. The cancelled flag decides which list gets the wait, so tests
        // can tell the wait for the write from the wait for its cancellation.
        if (m_cancelled) {
            m_backend.cancelWaits.push_back(ms);
            return !m_backend.cancellationsNeverEnd;
        }
        m_backend.writeWaits.push_back(ms);
        return false;
    }
    bool cancel() override
    {
        ++m_backend.writeCancels;
        m_cancelled = true;
        return true;
    }
    bool finish(quint32 *count) override
    {
        *count = 0;
        // Without a cancellation this would wait for good; a test would hang, not pass.
        if (!m_cancelled)
            qFatal("FakeHidBackend: a never-completing write was waited for without a cancellation");
        m_backend.setLastError(error::OperationAborted);
        return false;
    }
    void abandon() override { ++m_backend.writesAbandoned; }
    void setLastError(quint32 code) override { m_backend.setLastError(code); }

private:
    FakeHidBackend &m_backend;
    bool m_cancelled = false;
};

} // namespace

bool FakeHidBackend::write(HidHandle handle, const quint8 *data, quint32 length, quint32 *written)
{
    if (written)
        *written = 0;
    const QByteArray report(reinterpret_cast<const char *>(data), static_cast<qsizetype>(length));
    // Recorded before any check, so even a write on a closed or read-only handle shows up in
    // allAttempts.
    m_attempts.push_back(report);
    const auto it = m_handles.find(handle);
    if (it == m_handles.end() || it->second.access != HidAccess::Write) {
        m_lastError = error::AccessDenied;
        return false;
    }
    FakeHidInterface &iface = interfaces[it->second.interfaceIndex];
    // The number before the increment is the 0-based one the lists use: lostWrites {1} fails the
    // second write. Failed writes use up numbers too, but writes with a bad handle don't get this
    // far.
    const int attempt = iface.writesTried++;
    // Counts delivered reports, not attempts. With writesBeforeFailure at 2, writes fail once two
    // reports are stored; lost, stuck and cut writes don't use up that allowance. A negative value
    // turns the limit off, and 0 fails the first write.
    const bool exhausted = iface.writesBeforeFailure >= 0
                           && static_cast<int>(iface.reports.size()) >= iface.writesBeforeFailure;
    const bool lost = std::find(iface.lostWrites.begin(), iface.lostWrites.end(), attempt) != iface.lostWrites.end();
    if (!iface.present || iface.writeFails || exhausted || lost) {
        m_lastError = iface.present ? error::GenFailure : error::DeviceNotConnected;
        return false;
    }
    const bool stuck = std::find(iface.stuckWrites.begin(), iface.stuckWrites.end(), attempt) != iface.stuckWrites.end();
    if (stuck) {
        // The frame never takes the report: the write stays pending until it is cancelled.
        NeverCompletes io(*this);
        return boundedWrite(io, WriteBoundMs, written);
    }
    const auto cut = iface.cutWrites.find(attempt);
    // A cut write returns true and shows the problem only in the count, so a caller must compare
    // it with the length. The report is not stored as delivered.
    if (cut != iface.cutWrites.end()) {
        if (written)
            *written = cut->second;
        return true;
    }
    iface.reports.push_back(report);
    m_sent.push_back(report);
    // countedAs changes only the count given back; the report was stored whole above.
    if (written)
        *written = iface.countedAs.value_or(length);
    return true;
}

FakePlatform::FakePlatform()
{
    // Set in the body because m_dir is declared after programPath and so is not yet constructed
    // when programPath is initialized.
    programPath = m_dir.filePath(QStringLiteral("velmira-calibration"));
}

FakePlatform::~FakePlatform() = default;

QString FakePlatform::programDirectory() const { return QFileInfo(programPath).absolutePath(); }

void FakePlatform::writeSettings(const QByteArray &content)
{
    // A test may point programPath at a folder that does not exist yet, and opening the file would
    // not create it.
    QDir().mkpath(programDirectory());
    QFile file(QDir(programDirectory()).filePath(QStringLiteral("settings.ini")));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
}

QString FakePlatform::mouseSettingsPath() const { return m_dir.filePath(QStringLiteral("mouse.reg")); }

namespace {

bool readRegistry(QIODevice &device, QSettings::SettingsMap &map)
{
    const QList<QByteArray> lines = device.readAll().split('\n');
    for (const QByteArray &line : lines) {
        const qsizetype eq = line.indexOf('=');
        // Skips lines without a name or an equals sign, including the empty piece after the last
        // newline. The split is at the first equals sign, so a value may contain more of them.
        if (eq <= 0)
            continue;
        const QString name = QString::fromUtf8(line.left(eq));
        const QByteArray value = line.mid(eq + 1);
        // The prefix restores the type: "dword:100" becomes the integer 100 and "sz:100" the
        // string "100". Lines with another prefix are dropped.
        if (value.startsWith("dword:"))
            map.insert(name, value.mid(6).toInt());
        else if (value.startsWith("sz:"))
            map.insert(name, QString::fromUtf8(value.mid(3)));
    }
    return true;
}

bool writeRegistry(QIODevice &device, const QSettings::SettingsMap &map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Only values held as int are written as dword; every other type is written as its text
        // under sz.
        const bool number = it.value().typeId() == QMetaType::Int;
        const QByteArray line = it.key().toUtf8() + (number ? "=dword:" : "=sz:") + it.value().toString().toUtf8() + '\n';
        if (device.write(line) != line.size())
            return false;
    }
    return true;
}

bool refuseWrite(QIODevice &, const QSettings::SettingsMap &) { return false; }

} // namespace

QSettings::Format FakePlatform::registryFormat()
{
    // Static so that the format is registered once per process: QSettings has a limited number of
    // custom format slots, and each registration takes one.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("reg"), readRegistry, writeRegistry);
    return format;
}

std::unique_ptr<QSettings> FakePlatform::mouseSettings() const
{
    // Shares the reader with the normal format, so stored values can still be read while writes
    // fail. The choice is made when the QSettings object is created; changing mouseSettingsRefused
    // later does not affect existing objects.
    static const QSettings::Format refusing = QSettings::registerFormat(QStringLiteral("reg"), readRegistry, refuseWrite);
    return std::make_unique<QSettings>(mouseSettingsPath(), mouseSettingsRefused ? refusing : registryFormat());
}

std::vector<std::unique_ptr<DoubleClickStore>> FakePlatform::doubleClickStores(const DoubleClickTargets &targets)
{
    std::vector<std::unique_ptr<DoubleClickStore>> stores;
    stores.push_back(std::make_unique<MouseRegistryStore>(mouseSettings(), targets));
    return stores;
}

} // namespace platform
