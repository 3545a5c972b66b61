#include "LogCapture.h"

#include "platform/WindowsPlatform.h"
#include "platform/screens/WindowsMapping.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <windows.h>

namespace {

const QString FramePath =
    QStringLiteral("\\\\?\\hid#vid_3c5a&pid_7d12&mi_00&col01#7&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030}");

platform::DesktopScreen screen(const QString &name, int x)
{
    platform::DesktopScreen s;
    s.name = name;
    s.x = x;
    s.width = 1920;
    s.height = 1080;
    return s;
}

QString probe() { return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("setup_probe.exe")); }

// What the stand-in set-up wrote in folder when it ran; empty when it did not.
QString startedIn(const QString &folder)
{
    QFile report(QDir(folder).filePath(QStringLiteral("started.txt")));
    if (!report.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(report.readAll());
}

// Sets an environment variable of this process for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t *name, const QString &value) : m_name(name)
    {
        wchar_t buffer[32768] = {};
        const DWORD length = ::GetEnvironmentVariableW(name, buffer, 32768);
        if (length > 0 && length < 32768)
            m_old = std::wstring(buffer, length);
        ::SetEnvironmentVariableW(name, value.toStdWString().c_str());
    }
    ~ScopedVariable() { ::SetEnvironmentVariableW(m_name, m_old ? m_old->c_str() : nullptr); }

private:
    const wchar_t *m_name;
    std::optional<std::wstring> m_old;
};

} // namespace

// The mapping's Windows calls on the system the suite runs on: under Wine, which lists no pointer
// devices and has no GetPointerDeviceRects, and with a stand-in for the touch screen set-up.
class TestMappingWindows : public QObject {
    Q_OBJECT

private slots:
    // The frame's digitizer is not among what the system lists (Wine lists nothing; a real Windows
    // has no frame with this instance): no assignment to read, said and logged, nothing written.
    void mapFrameWithoutItsDigitizer()
    {
        const platform::WindowsPointerDevices listed = platform::windowsPointerDevices();
        QVERIFY2(listed.listed, qPrintable(listed.why));
        for (const platform::WindowsPointerDevice &device : listed.devices)
            QVERIFY2(!device.name.contains(QStringLiteral("7&1a2b3c4d&0"), Qt::CaseInsensitive), qPrintable(device.name));

        platform::WindowsPlatform windows;
        platform::FrameDevice frame;
        frame.path = FramePath;
        frame.vendorId = 0x3C5A;
        frame.productId = 0x7D12;
        const std::vector<platform::DesktopScreen> screens{screen("\\\\.\\DISPLAY1", 0), screen("\\\\.\\DISPLAY2", 1920)};
        LogCapture log("velmira.mapping");
        const platform::FrameMappingResult result = windows.mapFrameToScreen(frame, screens[1], screens);
        QCOMPARE(int(result.outcome), int(platform::FrameMappingResult::Outcome::Unsupported));
        QVERIFY2(result.reason.contains(QStringLiteral("no touch digitizer of the frame ") + FramePath), qPrintable(result.reason));
        QVERIFY2(result.reason.contains(QStringLiteral("among its %1 pointer devices").arg(listed.devices.size())),
                 qPrintable(result.reason));
        QVERIFY2(!log.lines.isEmpty(), "nothing logged");
        QCOMPARE(log.lines.last(), QStringLiteral("velmira.mapping: the frame %1 on the screen \"\\\\.\\DISPLAY2\": unsupported: %2")
                                       .arg(FramePath, result.reason));
    }

    // The monitor the system puts a point on, as Windows names it.
    void primaryMonitorIsNamed()
    {
        const POINT origin{0, 0};
        const std::optional<platform::WindowsMonitor> monitor =
            platform::windowsMonitor(::MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY));
        QVERIFY(monitor);
        QVERIFY2(monitor->deviceName.startsWith(QStringLiteral("\\\\.\\DISPLAY")), qPrintable(monitor->deviceName));
        QVERIFY(monitor->rect.right > monitor->rect.left && monitor->rect.bottom > monitor->rect.top);
        QVERIFY(!platform::windowsMonitor(nullptr));
    }

    // A pointer message whose pointer the system does not know (Wine has no touch input to give one)
    // tells neither the frame nor a position, and breaks nothing; Qt's own handling goes on.
    void unknownPointerTellsNothing()
    {
        platform::WindowsPlatform windows;
        const std::unique_ptr<platform::TouchSourceWatch> watch = windows.watchTouchSources({FramePath});
        QVERIFY(watch);
        for (const UINT message : {UINT(WM_POINTERDOWN), UINT(WM_POINTERUPDATE), UINT(WM_POINTERUP)}) {
            MSG msg = {};
            msg.message = message;
            msg.wParam = MAKEWPARAM(4711, 0);
            qintptr result = 0;
            QVERIFY(!QAbstractEventDispatcher::instance()->filterNativeEvent("windows_generic_MSG", &msg, &result));
            QCOMPARE(watch->currentSource(), std::nullopt);
            QCOMPARE(watch->currentFramePosition(), std::nullopt);
        }
        QVERIFY(!platform::windowsPointerDeviceRange(nullptr));
    }

    // The set-up runs from the folder it is given, by its full path, with -touch.
    void setupStartsFromTheSystemFolder()
    {
        QTemporaryDir system;
        QVERIFY(system.isValid());
        QVERIFY(QFile::copy(probe(), QDir(system.path()).filePath(QStringLiteral("MultiDigiMon.exe"))));
        LogCapture log("velmira.mapping");
        const platform::RestartResult result = platform::startTouchScreenSetupIn(QDir::toNativeSeparators(system.path()));
        QVERIFY2(result.started, qPrintable(result.reason));
        QVERIFY(result.reason.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!startedIn(system.path()).isEmpty(), 20000);
        const QString commandLine = startedIn(system.path());
        QVERIFY2(commandLine.endsWith(QStringLiteral(" -touch")), qPrintable(commandLine));
        QVERIFY2(commandLine.contains(QDir::toNativeSeparators(system.path()), Qt::CaseInsensitive), qPrintable(commandLine));
        QVERIFY2(log.lines.join('\n').contains(QStringLiteral("started ")), qPrintable(log.lines.join('\n')));
    }

    // Where the system folder has no set-up, a copy on PATH or in the current folder is never run:
    // the system's reason is the answer.
    void setupIsNeverLookedUpElsewhere()
    {
        QTemporaryDir system;
        QTemporaryDir planted;
        QVERIFY(system.isValid() && planted.isValid());
        QVERIFY(QFile::copy(probe(), QDir(planted.path()).filePath(QStringLiteral("MultiDigiMon.exe"))));
        const QString plantedFolder = QDir::toNativeSeparators(planted.path());
        wchar_t path[32768] = {};
        ::GetEnvironmentVariableW(L"PATH", path, 32768);
        const ScopedVariable onPath(L"PATH", plantedFolder + QLatin1Char(';') + QString::fromWCharArray(path));
        const QString current = QDir::currentPath();
        QVERIFY(QDir::setCurrent(planted.path()));
        LogCapture log("velmira.mapping");
        const platform::RestartResult result = platform::startTouchScreenSetupIn(QDir::toNativeSeparators(system.path()));
        QDir::setCurrent(current);
        QVERIFY(!result.started);
        const QString expected = QDir::toNativeSeparators(system.path() + QStringLiteral("/MultiDigiMon.exe"));
        QVERIFY2(result.reason.startsWith(QStringLiteral("Windows could not start %1 -touch: ").arg(expected)),
                 qPrintable(result.reason));
        QVERIFY2(result.reason.endsWith(platform::systemMessage(ERROR_FILE_NOT_FOUND)), qPrintable(result.reason));
        QCOMPARE(log.lines, QStringList{QStringLiteral("velmira.mapping: ") + result.reason});
        QTest::qWait(2000); // long enough for a wrongly started copy to write its report
        QCOMPARE(startedIn(planted.path()), QString());
    }

    void setupNeedsAnAbsoluteSystemFolder()
    {
        for (const QString &folder : {QString(), QStringLiteral("system32"), QStringLiteral(".")}) {
            const platform::RestartResult result = platform::startTouchScreenSetupIn(folder);
            QVERIFY(!result.started);
            QCOMPARE(result.reason, QStringLiteral("Windows did not say where its system folder is"));
        }
    }

    // The program's own start of the set-up: Wine's system folder has none, and the reason names
    // where it was looked for. Not run where the real set-up is there, which would open its window.
    void programStartsTheSystemsSetup()
    {
        const QString system = platform::windowsSystemFolder();
        QVERIFY2(QDir::isAbsolutePath(QDir::fromNativeSeparators(system)), qPrintable(system));
        const QString program = QDir::toNativeSeparators(QDir::fromNativeSeparators(system) + QStringLiteral("/MultiDigiMon.exe"));
        if (QFile::exists(program))
            QSKIP("this system has the touch screen set-up; starting it would open its window");
        platform::WindowsPlatform windows;
        LogCapture log("velmira.mapping");
        const platform::RestartResult result = windows.startTouchScreenSetup();
        QVERIFY(!result.started);
        QCOMPARE(result.reason, QStringLiteral("Windows could not start %1 -touch: %2")
                                    .arg(program, platform::systemMessage(ERROR_FILE_NOT_FOUND)));
        QCOMPARE(log.lines, QStringList{QStringLiteral("velmira.mapping: ") + result.reason});
    }
};

QTEST_GUILESS_MAIN(TestMappingWindows)
#include "tst_mapping_windows.moc"
