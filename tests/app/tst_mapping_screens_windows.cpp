#include "platform/screens/WindowsDigitizers.h"
#include "platform/screens/WindowsMapping.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include <windows.h>

#include <algorithm>
#include <vector>

// Qt's own Windows screens against the monitors as the mapping reads them, on a desktop of two
// monitors (Wine on an Xvfb of two Xinerama screens, which Xvfb puts both at 0,0): each monitor must
// be found as the screen Qt made of it, by the name Qt gave it.
class TestMappingScreensWindows : public QObject {
    Q_OBJECT

private slots:
    void everyScreenIsItsMonitor()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
        const QList<QScreen *> screens = QGuiApplication::screens();
        const int expected = qEnvironmentVariableIntValue("VELMIRA_EXPECTED_SCREENS");
        QCOMPARE(int(screens.size()), expected > 0 ? expected : 1);
        std::vector<platform::DesktopScreen> desk;
        for (const QScreen *screen : screens) {
            platform::DesktopScreen d;
            d.name = screen->name();
            d.manufacturer = screen->manufacturer();
            d.model = screen->model();
            d.serialNumber = screen->serialNumber();
            d.x = screen->geometry().x();
            d.y = screen->geometry().y();
            d.width = screen->geometry().width();
            d.height = screen->geometry().height();
            desk.push_back(d);
        }
        std::vector<HMONITOR> monitors;
        ::EnumDisplayMonitors(
            nullptr, nullptr,
            [](HMONITOR monitor, HDC, LPRECT, LPARAM list) {
                reinterpret_cast<std::vector<HMONITOR> *>(list)->push_back(monitor);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&monitors));
        QCOMPARE(monitors.size(), desk.size());
        std::vector<int> found;
        for (const HMONITOR handle : monitors) {
            const std::optional<platform::WindowsMonitor> monitor = platform::windowsMonitor(handle);
            QVERIFY(monitor);
            const std::optional<int> index = platform::windowsScreenOfMonitor(*monitor, desk);
            qInfo().noquote() << "the monitor" << monitor->deviceName << "named" << monitor->friendlyName << "at"
                              << monitor->rect.left << monitor->rect.top << "is Qt's screen"
                              << (index ? desk[size_t(*index)].name : QStringLiteral("none"));
            QVERIFY(index);
            const platform::DesktopScreen &screen = desk[size_t(*index)];
            // At 96 DPI Qt's size is the monitor's own.
            QCOMPARE(screen.width, monitor->rect.right - monitor->rect.left);
            QCOMPARE(screen.height, monitor->rect.bottom - monitor->rect.top);
            QCOMPARE(screen.x, monitor->rect.left);
            QCOMPARE(screen.y, monitor->rect.top);
            QVERIFY2(std::find(found.begin(), found.end(), *index) == found.end(), "two monitors taken for one screen");
            found.push_back(*index);
            // By the name Qt gave it, not only by its corner.
            std::vector<platform::DesktopScreen> moved = desk;
            for (platform::DesktopScreen &s : moved)
                s.x += 100000;
            QCOMPARE(platform::windowsScreenOfMonitor(*monitor, moved), index);
        }
    }
};

QTEST_MAIN(TestMappingScreensWindows)
#include "tst_mapping_screens_windows.moc"
