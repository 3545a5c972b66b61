#include "mainwindow/DesktopShell.h"

#include <QTest>

// Left 1920 x 1080 and right 1280 x 1024: the watch compares the whole desktop, not one screen.
class TestTrayTwoScreens : public QObject {
    Q_OBJECT

private slots:
    void desktopSizeCoversAllScreens()
    {
        QtDesktopShell desktop;
        QCOMPARE(desktop.desktopSize(), QSize(3200, 1080));
    }
};

QTEST_MAIN(TestTrayTwoScreens)
#include "tst_tray_two_screens.moc"
