#include "CalibrationDriver.h"
#include "FormFixture.h"
#include "ModalBoxes.h"

#include "calibration/Targets.h"

#include "app/SessionPlatform.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(10000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString hexId(WId id) { return QStringLiteral("0x%1").arg(quintptr(id), 0, 16); }

// A window as the X server and the window manager have it: the client area on the root window, and
// the frame the window manager draws around it (_NET_FRAME_EXTENTS: left, right, top, bottom).
struct XWindow {
    QRect client;
    QList<int> extents;
    // The top-left corner of what the user sees: the frame, title bar included.
    QPoint visibleCorner() const
    {
        return extents.size() == 4 ? client.topLeft() - QPoint(extents[0], extents[2]) : QPoint(-9999, -9999);
    }
};

int field(const QString &text, const char *name)
{
    const QRegularExpression re(QLatin1String(name) + QStringLiteral(":\\s+(-?\\d+)"));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).toInt() : -9999;
}

XWindow xWindow(const QString &id)
{
    const QString info = run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id});
    XWindow w;
    w.client = QRect(field(info, "Absolute upper-left X"), field(info, "Absolute upper-left Y"), field(info, "Width"),
                     field(info, "Height"));
    const QString prop = run(QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")});
    const int eq = prop.indexOf(QLatin1Char('='));
    if (eq >= 0) {
        for (const QString &n : prop.mid(eq + 1).split(QLatin1Char(','), Qt::SkipEmptyParts))
            w.extents << n.trimmed().toInt();
    }
    return w;
}

// The id of the top-level X window with this exact title, from the root window's tree.
QString windowTitled(const QString &title)
{
    const QString tree = run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    for (const QString &line : tree.split(QLatin1Char('\n'))) {
        if (line.contains(QLatin1Char('"') + title + QLatin1Char('"')))
            return line.trimmed().section(QLatin1Char(' '), 0, 0);
    }
    return QString();
}

QString describe(const XWindow &w)
{
    QStringList extents;
    for (int e : w.extents)
        extents << QString::number(e);
    return QStringLiteral("client %1,%2 %3x%4, frame extents %5")
        .arg(w.client.x())
        .arg(w.client.y())
        .arg(w.client.width())
        .arg(w.client.height())
        .arg(extents.join(QLatin1Char(',')));
}

} // namespace

// In a GNOME Wayland session (mutter, two monitors: 1920 x 1080 at the origin, 1280 x 1024 right of it),
// the program runs through Xwayland, where its window lands where it belongs as the user sees it, frame
// and title bar included, Enter moves it to the other monitor, and the calibration dialog fills the
// monitor that holds the window.
class TestMutterSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QCOMPARE(qgetenv("XDG_SESSION_TYPE"), QByteArray("wayland"));
        QVERIFY(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"));
        QVERIFY(qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || qgetenv("QT_QPA_PLATFORM") == "xcb;wayland");
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QCOMPARE(QGuiApplication::screens().size(), 2);
    }

    void windowLandsOnItsSpotAndEnterMovesIt()
    {
        FormFixture f;
        Form &form = f.makeShown();
        const QString id = hexId(form.winId());
        // The window manager frames the window a moment after it is mapped.
        QTRY_VERIFY_WITH_TIMEOUT(xWindow(id).extents.size() == 4, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(xWindow(id).visibleCorner(), QPoint(770, 212), 5000);
        QCOMPARE(xWindow(id).client.size(), QSize(380, 524));

        QTest::keyClick(&form, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(xWindow(id).visibleCorner(), QPoint(2370, 191), 5000);
        QTest::keyClick(&form, Qt::Key_Enter);
        QTRY_COMPARE_WITH_TIMEOUT(xWindow(id).visibleCorner(), QPoint(770, 212), 5000);
        qInfo("%s", qPrintable(describe(xWindow(id))));
    }

    // The dialog fills the monitor of the window and stays there: the window manager's placing of it
    // must not read as the window leaving its screen, which ends a run unsaved.
    void calibrationDialogFillsTheWindowsMonitor_data()
    {
        QTest::addColumn<bool>("save");
        QTest::newRow("left with Escape") << false;
        QTest::newRow("the five targets taken, then Save") << true;
    }
    void calibrationDialogFillsTheWindowsMonitor()
    {
        QFETCH(bool, save);
        FormFixture f("[config]\ncaliModeSelect=8\n");
        platform::FakeHidInterface &controller = f.host.hidBackend.addController(64);
        Form &form = f.makeShown();
        QTest::keyClick(&form, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(xWindow(hexId(form.winId())).visibleCorner(), QPoint(2370, 191), 5000);

        ModalBoxes boxes;
        XWindow dialog;
        bool openAfterSettling = false;
        DialogDriver driver([&](Dialog &modal) {
            // Measured once it fills its monitor, then left half a second to whatever the window
            // manager still does to it, before the run is finished.
            if (!QTest::qWaitFor(
                    [&] {
                        dialog = xWindow(hexId(modal.winId()));
                        return dialog.client == QRect(1920, 0, 1280, 1024);
                    },
                    5000))
                return;
            QTest::qWait(500);
            openAfterSettling = modal.isVisible();
            if (!openAfterSettling)
                return;
            if (save)
                tapThenSave(calibration::targetPixels(5, 2, modal.width(), modal.height()))(modal);
            else
                QTest::keyClick(&modal, Qt::Key_Escape);
        });
        QTest::mouseClick(f.button("pushButton_cali_5_2"), Qt::LeftButton);

        QCOMPARE(driver.dialogsSeen, 1);
        QVERIFY(!driver.scriptLeftItOpen);
        QVERIFY2(dialog.client == QRect(1920, 0, 1280, 1024), qPrintable(describe(dialog)));
        QVERIFY(openAfterSettling);
        QCOMPARE(controller.reports.size(), size_t(2));
        QCOMPARE(controller.reports[0], wire(packets::startCalibration()));
        if (save) {
            QCOMPARE(hexOf(controller.reports[1], 3), QByteArray("06 55 66"));
            QCOMPARE(boxes.texts(), QStringList{"Calibration has been updated."});
            // Taps on the drawn targets of the 1280 x 1024 monitor, converted against that monitor.
            QCOMPARE(form.measuredPoints[0], QPointF(614, 612));
        } else {
            QCOMPARE(controller.reports[1], wire(packets::cancelCalibration()));
            QCOMPARE(boxes.texts(), QStringList{"Calibration has not been updated!"});
        }
    }

    // The program itself, started as the session starts it (no Qt platform chosen), comes up on
    // Xwayland with its window on its spot.
    void programRunsOnXwayland()
    {
        const QString program = qEnvironmentVariable("VELMIRA_PROGRAM");
        QVERIFY2(QFileInfo(program).isExecutable(), qPrintable(program));
        QTemporaryDir dir;
        QVERIFY(QFile::copy(program, dir.filePath("velmira-calibration")));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("QT_QPA_PLATFORM");
        env.insert("XDG_CONFIG_DIRS", dir.filePath("xdg"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(dir.filePath("velmira-calibration"), {});
        QVERIFY(process.waitForStarted());
        QString id;
        QTRY_VERIFY_WITH_TIMEOUT(!(id = windowTitled("Velmira Calibration  v2.31")).isEmpty(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(xWindow(id).visibleCorner(), QPoint(770, 212), 5000);
        QCOMPARE(process.state(), QProcess::Running);
        process.terminate();
        QVERIFY(process.waitForFinished(5000));
    }
};

int main(int argc, char *argv[])
{
    // As the program's own main does, before the application object exists.
    session::choosePlatform(argc, argv);
    QApplication app(argc, argv);
    TestMutterSession test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_mutter_session.moc"
