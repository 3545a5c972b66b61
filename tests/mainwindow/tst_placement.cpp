/*
 * Checks the placement arithmetic and the reading of the settings as plain functions, with no
 * window and no GUI application. Each _data function fills the rows for the test of the same name,
 * which runs once per row. The positions expected of the first four screens in spot return as
 * corners in containing: a window put on a screen must be found there again, or stepping on from
 * it would fail.
 */
#include "mainwindow/AppSettings.h"
#include "mainwindow/Placement.h"
#include "FakePlatform.h"

#include <QTest>

Q_DECLARE_METATYPE(ScreenRect)

class TestPlacement : public QObject {
    Q_OBJECT

private slots:
    void spot_data()
    {
        QTest::addColumn<ScreenRect>("screen");
        QTest::addColumn<QPoint>("expected");
        QTest::newRow("1920x1080") << ScreenRect{0, 0, 1920, 1080} << QPoint(770, 212);
        // The expected values fit half the spare width and 0.382 of the spare height of a 380x524
        // window: here 1920 + 900 / 2 = 2370 and 500 * 0.382 = 191.
        QTest::newRow("second screen, exact 191") << ScreenRect{1920, 0, 1280, 1024} << QPoint(2370, 191);
        // 556 * 0.382 is 212.392, which makes the sum -867.608. Truncating the sum gives -867;
        // truncating the offset before adding would give -868.
        QTest::newRow("above, sum truncated toward zero") << ScreenRect{0, -1080, 1920, 1080} << QPoint(770, -867);
        QTest::newRow("left of origin") << ScreenRect{-1280, 0, 1280, 1024} << QPoint(-830, 191);
        // The spare space is negative here, and the result is not clamped to the screen: -5 / 2 =
        // -2.5 gives -2, and -24 * 0.382 = -9.168 gives -9.
        QTest::newRow("smaller than the window") << ScreenRect{0, 0, 375, 500} << QPoint(-2, -9);
    }
    void spot()
    {
        QFETCH(ScreenRect, screen);
        QFETCH(QPoint, expected);
        QCOMPARE(placement::spotOnScreen(screen, QSize(380, 524)), expected);
    }

    void containing_data()
    {
        QTest::addColumn<QPoint>("corner");
        QTest::addColumn<int>("expected"); // -1: none
        QTest::newRow("inside first") << QPoint(770, 212) << 0;
        QTest::newRow("inside second") << QPoint(2370, 191) << 1;
        // No edge counts as inside. x = 1920 ends the first screen and begins the second, so this
        // corner belongs to neither.
        QTest::newRow("on the left edge of the second") << QPoint(1920, 100) << -1;
        QTest::newRow("on the left edge of the first") << QPoint(0, 100) << -1;
        QTest::newRow("on the top edge") << QPoint(100, 0) << -1;
        QTest::newRow("off every screen") << QPoint(5000, 5000) << -1;
        QTest::newRow("right edge of the second is outside") << QPoint(3200, 100) << -1;
        QTest::newRow("below the shorter second screen") << QPoint(2000, 1050) << -1;
        QTest::newRow("inside the screen left of the origin") << QPoint(-830, 191) << 2;
        QTest::newRow("on the left edge of the screen left of the origin") << QPoint(-1280, 191) << -1;
        QTest::newRow("inside the screen above the origin") << QPoint(770, -867) << 3;
        QTest::newRow("on the top edge of the screen above") << QPoint(770, -1080) << -1;
    }
    void containing()
    {
        QFETCH(QPoint, corner);
        QFETCH(int, expected);
        const QList<ScreenRect> screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}, {-1280, 0, 1280, 1024},
                                        {0, -1080, 1920, 1080}};
        const std::optional<int> found = placement::screenContaining(screens, corner);
        // -1 can't be an index, so a miss is never confused with screen 0.
        QCOMPARE(found.value_or(-1), expected);
    }

    void next()
    {
        QCOMPARE(placement::nextScreen(0, 2), 1);
        QCOMPARE(placement::nextScreen(1, 2), 0);
        QCOMPARE(placement::nextScreen(0, 1), 0);
        QCOMPARE(placement::nextScreen(std::nullopt, 3), 0);
    }

    void settings_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("systray");
        QTest::addColumn<int>("caliModeSelect");
        QTest::newRow("plain") << QByteArray("[config]\nsystray=1\ncaliModeSelect=136\n") << 1 << 136;
        QTest::newRow("negative") << QByteArray("[config]\nsystray=-3\ncaliModeSelect=-1\n") << -3 << -1;
        QTest::newRow("letters") << QByteArray("[config]\nsystray=yes\ncaliModeSelect=abc\n") << 0 << 0;
        QTest::newRow("fraction") << QByteArray("[config]\nsystray=1.5\ncaliModeSelect=8.0\n") << 0 << 0;
        QTest::newRow("hex prefix") << QByteArray("[config]\nsystray=0x1\ncaliModeSelect=0x88\n") << 0 << 0;
        // 4294967297 is 2^32 + 1 and would turn into 1 if cut to 32 bits; a number out of range
        // has to read as 0.
        QTest::newRow("beyond 32 bits") << QByteArray("[config]\nsystray=4294967297\ncaliModeSelect=99999999999999999999\n") << 0 << 0;
        QTest::newRow("list value") << QByteArray("[config]\ncaliModeSelect=8,128\n") << 0 << 0;
        QTest::newRow("other section") << QByteArray("[other]\nsystray=1\ncaliModeSelect=8\n") << 0 << 0;
        QTest::newRow("empty file") << QByteArray() << 0 << 0;
        // The length is passed because the content begins with a zero byte, where QByteArray would
        // otherwise stop and repeat the empty row.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[\x01\x02=\x03\n\x00\x00", 12) << 0 << 0;
    }
    void settings()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, systray);
        QFETCH(int, caliModeSelect);
        platform::FakePlatform host;
        host.writeSettings(content);
        const AppSettings read = readAppSettings(host);
        QCOMPARE(read.systray, systray);
        QCOMPARE(read.caliModeSelect, caliModeSelect);
    }

    void missingSettingsFile()
    {
        platform::FakePlatform host;
        const AppSettings read = readAppSettings(host);
        QCOMPARE(read.systray, 0);
        QCOMPARE(read.caliModeSelect, 0);
    }
};

QTEST_GUILESS_MAIN(TestPlacement)
#include "tst_placement.moc"
