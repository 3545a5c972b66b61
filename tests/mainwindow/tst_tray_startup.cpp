#include "StartupProbe.h"

#include <QProcess>
#include <QTest>

// Starts the tray probe as its own process: the arguments it is started with decide the window and
// the start-up balloon, and the tray menu's exit ends the process with code 0.
class TestTrayStartup : public QObject {
    Q_OBJECT

    StartupProbe m_probe; // its folders and environment; the program started is the tray probe

private slots:
    void startAndExit_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("action");
        QTest::addColumn<QStringList>("expected");
        const QString icon = "icon|IR touchscreen|1";
        const QString startup = "balloon|Touchscreen info|Click to open main window.|1|10000";
        const QString toTray = "balloon|Touchscreen Info|Click to open main window.|1|10000";
        const QString farewell = "balloon|Touchscreen info|You'll miss info after exit.|1|10000";
        QTest::newRow("-bg") << QStringList{"-bg"} << QByteArray("exit")
                             << QStringList{"window|hidden", icon, startup, farewell, "wait|3000", "exit|0"};
        QTest::newRow("any argument") << QStringList{"now"} << QByteArray("exit")
                                      << QStringList{"window|hidden", icon, startup, farewell, "wait|3000", "exit|0"};
        QTest::newRow("no argument") << QStringList{} << QByteArray("exit")
                                     << QStringList{"window|shown", icon, farewell, "wait|3000", "exit|0"};
        QTest::newRow("close hides, program goes on")
            << QStringList{} << QByteArray("close")
            << QStringList{"window|shown", icon, "close|0|hidden", toTray, farewell, "wait|3000", "exit|0"};
        QTest::newRow("Hide to tray") << QStringList{} << QByteArray("hide-button")
                                      << QStringList{"window|shown", icon, "hide-button|hidden", toTray, farewell,
                                                     "wait|3000", "exit|0"};
        // Started hidden before any notification area exists: hidden while waiting for one, and the
        // balloon that says where the window is comes when the tray does.
        QTest::newRow("-bg, tray comes later")
            << QStringList{"-bg"} << QByteArray("tray-late")
            << QStringList{"window|hidden", icon, "waiting|hidden|0", "after|hidden", startup, farewell, "wait|3000", "exit|0"};
        // None ever comes: the window is shown minimised, so the taskbar reaches it.
        QTest::newRow("-bg, no tray") << QStringList{"-bg"} << QByteArray("no-tray")
                                      << QStringList{"window|hidden", icon, "waiting|hidden|0", "after|minimised",
                                                     farewell, "wait|3000", "exit|0"};
    }
    void startAndExit()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, action);
        QFETCH(QStringList, expected);
        QProcess process;
        QProcessEnvironment env = m_probe.environment();
        env.insert("PROBE_ACTION", action);
        process.setProcessEnvironment(env);
        // Text mode: a Windows program's stdout ends its lines in CR LF.
        process.start(StartupProbe::binary("tray_probe"), arguments, QIODevice::ReadWrite | QIODevice::Text);
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts), expected);
        QCOMPARE(process.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestTrayStartup)
#include "tst_tray_startup.moc"
