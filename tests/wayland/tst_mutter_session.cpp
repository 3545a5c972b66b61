#include "CalibrationDriver.h"
#include "FormFixture.h"
#include "ModalBoxes.h"

#include "calibration/Targets.h"

#include "app/SessionPlatform.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <glib.h>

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


// GNOME's setting for the frame 3c5a:7d12, as gsettings names a relocatable schema at its path.
const QString TouchscreenSettings =
    QStringLiteral("org.gnome.desktop.peripherals.touchscreen:/org/gnome/desktop/peripherals/touchscreens/3c5a:7d12/");

struct Finished {
    int exitCode = -1;
    QString out;
    QString err;
};

Finished runFully(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    Finished f;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
    } else if (process.exitStatus() == QProcess::NormalExit) {
        f.exitCode = process.exitCode();
    }
    f.out = QString::fromUtf8(process.readAllStandardOutput());
    f.err = QString::fromUtf8(process.readAllStandardError());
    return f;
}

QProcessEnvironment sessionEnvironment() { return QProcessEnvironment::systemEnvironment(); }

// The probe's "name: value" line.
QString probeLine(const Finished &f, const QString &name)
{
    for (const QString &line : f.out.split(QLatin1Char('\n'))) {
        if (line.startsWith(name + QStringLiteral(": ")))
            return line.mid(name.size() + 2);
    }
    return QStringLiteral("<no %1 line>").arg(name);
}

// A GVariant's text form (what gdbus and gsettings print) of the given type; null when it is not one.
GVariant *parsed(const QString &text, const char *type)
{
    return g_variant_parse(G_VARIANT_TYPE(type), text.toUtf8().constData(), nullptr, nullptr, nullptr);
}

QStringList strings(GVariant *value)
{
    QStringList result;
    for (gsize i = 0; value && i < g_variant_n_children(value); ++i) {
        const gchar *text = nullptr;
        g_variant_get_child(value, i, "&s", &text);
        result << QString::fromUtf8(text);
    }
    return result;
}

// The connector, vendor, product and serial of the monitor that mutter's DisplayConfig places at
// (x, y), asked with gdbus as a person would; empty when it places none there.
QStringList monitorAt(int x, int y)
{
    const Finished f = runFully(QStringLiteral("gdbus"),
                                {QStringLiteral("call"), QStringLiteral("--session"), QStringLiteral("--dest"),
                                 QStringLiteral("org.gnome.Mutter.DisplayConfig"), QStringLiteral("--object-path"),
                                 QStringLiteral("/org/gnome/Mutter/DisplayConfig"), QStringLiteral("--method"),
                                 QStringLiteral("org.gnome.Mutter.DisplayConfig.GetCurrentState")},
                                sessionEnvironment());
    GVariant *state = parsed(f.out, "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})");
    if (!state) {
        qWarning("gdbus: %s %s", qPrintable(f.out), qPrintable(f.err));
        return {};
    }
    QStringList identity;
    GVariant *logical = g_variant_get_child_value(state, 2);
    for (gsize i = 0; i < g_variant_n_children(logical) && identity.isEmpty(); ++i) {
        gint32 lx = 0;
        gint32 ly = 0;
        GVariant *members = nullptr;
        g_variant_get_child(logical, i, "(iidub@a(ssss)@a{sv})", &lx, &ly, nullptr, nullptr, nullptr, &members, nullptr);
        if (lx == x && ly == y && g_variant_n_children(members) == 1) {
            GVariant *spec = g_variant_get_child_value(members, 0);
            identity = strings(spec);
            g_variant_unref(spec);
        }
        g_variant_unref(members);
    }
    g_variant_unref(logical);
    g_variant_unref(state);
    return identity;
}

// What gsettings reads for the frame's "output" key.
QStringList outputKey()
{
    const Finished f = runFully(QStringLiteral("gsettings"), {QStringLiteral("get"), TouchscreenSettings, QStringLiteral("output")},
                                sessionEnvironment());
    GVariant *value = parsed(f.out.trimmed(), "as");
    if (!value)
        return {QStringLiteral("<gsettings: %1 %2>").arg(f.out, f.err)};
    const QStringList result = strings(value);
    g_variant_unref(value);
    return result;
}

// The undo the README gives the user.
bool resetOutputKey()
{
    return runFully(QStringLiteral("gsettings"), {QStringLiteral("reset-recursively"), TouchscreenSettings}, sessionEnvironment())
               .exitCode
           == 0;
}

// The probe on Qt's platform, its mapping log shown on standard error; through a wrapper command
// when one is given.
Finished runMappingProbe(const QString &platformName, const QStringList &arguments = {},
                         QProcessEnvironment env = sessionEnvironment(), QStringList wrapper = {})
{
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), platformName);
    env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("velmira.mapping.info=true"));
    wrapper << qEnvironmentVariable("VELMIRA_MAPPING_PROBE") << arguments;
    return runFully(wrapper.takeFirst(), wrapper, env);
}

QString describe(const Finished &f) { return QStringLiteral("exit %1; out: %2; err: %3").arg(f.exitCode).arg(f.out, f.err); }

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


    // GNOME maps a touch screen through its settings: once the program has mapped the frame onto the
    // right-hand monitor, the frame's key holds that monitor's identity exactly as DisplayConfig gives
    // it. Qt on Xwayland names the screen XWAYLAND1 and reads no EDID there, so the monitor is found by
    // its rectangle; Qt on Wayland names it by its connector.
    void frameIsMappedOntoTheRightMonitor_data()
    {
        QTest::addColumn<QString>("platformName");
        QTest::addColumn<QString>("screenName");
        QTest::addColumn<QString>("match");
        QTest::newRow("Qt on Xwayland") << "xcb" << "XWAYLAND1" << "rectangle";
        QTest::newRow("Qt on Wayland") << "wayland" << "Meta-1" << "connector";
    }
    void frameIsMappedOntoTheRightMonitor()
    {
        QFETCH(QString, platformName);
        QFETCH(QString, screenName);
        QFETCH(QString, match);
        QVERIFY2(qEnvironmentVariable("XDG_CONFIG_HOME").startsWith(QDir::tempPath()), "the settings must be the session's own");
        const QStringList monitor = monitorAt(1920, 0); // connector, vendor, product, serial
        QCOMPARE(monitor.size(), 4);
        QVERIFY(resetOutputKey());
        QCOMPARE(outputKey(), (QStringList{"", "", ""}));

        QElapsedTimer timer;
        timer.start();
        const Finished f = runMappingProbe(platformName);
        qInfo("the probe took %lld ms; it logged: %s", qlonglong(timer.elapsed()), qPrintable(f.err.trimmed()));
        QVERIFY2(f.exitCode == 0, qPrintable(describe(f)));
        QCOMPARE(probeLine(f, QStringLiteral("screen")).section(QLatin1Char('|'), 0, 0), screenName);
        QCOMPARE(probeLine(f, QStringLiteral("outcome")), QStringLiteral("Mapped"));
        QCOMPARE(probeLine(f, QStringLiteral("reason")), QString());
        QVERIFY2(f.err.contains(QStringLiteral("mutter's monitor %1 ").arg(monitor[0]))
                     && f.err.contains(QStringLiteral("found by its ") + match),
                 qPrintable(describe(f)));
        // mutter 43 takes exactly three values: vendor, product, serial.
        QVERIFY2(f.err.contains(QStringLiteral("served by libmutter-11 (mutter 43), which reads the output without its connector")),
                 qPrintable(describe(f)));
        QCOMPARE(outputKey(), monitor.mid(1));
        // And the README's undo undoes it.
        QVERIFY(resetOutputKey());
        QCOMPARE(outputKey(), (QStringList{"", "", ""}));
    }

    // A key that holds the monitor already is not written again: on the bus, dconf's writer is asked
    // to change something for the first mapping and for nothing of the second.
    void keyHoldingTheMonitorIsLeftAlone()
    {
        QVERIFY(resetOutputKey());
        QProcess watcher;
        watcher.start(QStringLiteral("dbus-monitor"),
                      {QStringLiteral("--session"), QStringLiteral("type='method_call',interface='ca.desrt.dconf.Writer'")});
        QVERIFY(watcher.waitForStarted());
        QByteArray seen;
        // Until the watcher is on the bus a write would pass unseen: a write of its own shows it is.
        int sentinel = 0;
        QTRY_VERIFY_WITH_TIMEOUT((runFully(QStringLiteral("gsettings"),
                                           {QStringLiteral("set"), TouchscreenSettings, QStringLiteral("output"),
                                            QStringLiteral("['x', 'y', '%1']").arg(++sentinel)},
                                           sessionEnvironment()),
                                  (seen += watcher.readAll()).contains("member=Change")),
                                 5000);
        seen.clear();
        const Finished first = runMappingProbe(QStringLiteral("xcb"));
        QCOMPARE(probeLine(first, QStringLiteral("outcome")), QStringLiteral("Mapped"));
        QTRY_VERIFY_WITH_TIMEOUT((seen += watcher.readAll()).contains("member=Change"), 5000);
        const QStringList mapped = outputKey();
        QCOMPARE(mapped, monitorAt(1920, 0).mid(1));

        QTest::qWait(300);
        seen = watcher.readAll();
        const Finished second = runMappingProbe(QStringLiteral("xcb"));
        QCOMPARE(probeLine(second, QStringLiteral("outcome")), QStringLiteral("Mapped"));
        QVERIFY2(second.err.contains(QStringLiteral("holds ['MetaVendor', 'MetaVirtualMonitor', '0x01'] already")),
                 qPrintable(describe(second)));
        // The probe has waited for dconf's answer to any write before it ended; the watcher's copy follows at once.
        QTest::qWait(500);
        seen += watcher.readAll();
        QVERIFY2(!seen.contains("member=Change"), seen.constData());
        QCOMPARE(outputKey(), mapped);
        watcher.kill();
        watcher.waitForFinished();
    }

    // mutter keys the setting by vendor and product ID, so frames alike all follow one mapping: the
    // result says so rather than pretend each has its own.
    void framesAlikeAreNamedInTheResult()
    {
        QVERIFY(resetOutputKey());
        const Finished f = runMappingProbe(QStringLiteral("xcb"), {QStringLiteral("--alike"), QStringLiteral("2")});
        QCOMPARE(probeLine(f, QStringLiteral("outcome")), QStringLiteral("Mapped"));
        const QString reason = probeLine(f, QStringLiteral("reason"));
        QVERIFY2(reason.contains(QStringLiteral("the 2 such frames present all follow this one onto Meta-1 and cannot be "
                                                "mapped onto different screens")),
                 qPrintable(reason));
        QVERIFY2(f.err.contains(reason), qPrintable(describe(f)));
        QCOMPARE(outputKey(), monitorAt(1920, 0).mid(1));
    }

    // Where something the mapping needs is missing, nothing is written and the result says what is
    // missing: GNOME's touchscreen schema (and which package brings it), mutter on the session bus,
    // a settings backend that keeps values.
    void mappingWithoutWhatItNeeds_data()
    {
        QTest::addColumn<QString>("missing");
        QTest::addColumn<QString>("reason");
        QTest::newRow("no schema") << "schema" << "(the schema org.gnome.desktop.peripherals.touchscreen with its key "
                                                  "\"output\", from the package gsettings-desktop-schemas) are not installed";
        QTest::newRow("a bus without mutter") << "mutter" << "mutter's DisplayConfig on the session bus does not answer: ";
        QTest::newRow("settings in memory") << "backend" << "its backend is GMemorySettingsBackend, not dconf";
    }
    void mappingWithoutWhatItNeeds()
    {
        QFETCH(QString, missing);
        QFETCH(QString, reason);
        QVERIFY(resetOutputKey());
        QTemporaryDir empty;
        QProcessEnvironment env = sessionEnvironment();
        QStringList wrapper;
        if (missing == QLatin1String("schema")) {
            env.insert(QStringLiteral("XDG_DATA_DIRS"), empty.path());
            env.remove(QStringLiteral("GSETTINGS_SCHEMA_DIR"));
        } else if (missing == QLatin1String("mutter")) {
            wrapper = QStringList{QStringLiteral("dbus-run-session"), QStringLiteral("--")};
        } else {
            env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
        }
        const Finished f = runMappingProbe(QStringLiteral("xcb"), {}, env, wrapper);
        QCOMPARE(probeLine(f, QStringLiteral("outcome")), QStringLiteral("Unsupported"));
        QVERIFY2(probeLine(f, QStringLiteral("reason")).contains(reason), qPrintable(describe(f)));
        QVERIFY2(f.err.contains(QStringLiteral("velmira.mapping: GNOME: frame /dev/hidraw-none#0 (3c5a:7d12) not mapped: ")),
                 qPrintable(describe(f)));
        QCOMPARE(outputKey(), (QStringList{"", "", ""}));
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
