#include "platform/LinuxPlatform.h"

#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// The Linux side of the double-click tuning: starting the restart and the store of the values.
class TestDoubleClickLinux : public QObject {
    Q_OBJECT

private slots:
    // The starting is checked with a stand-in given by its absolute path, so no test can ever reach
    // the real command.
    void restartIsStartedNotWaitedFor()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("arguments.txt");
        QFile script(dir.filePath("stand-in"));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nsleep 0.3\nprintf '%s\\n' \"$@\" > '" + out.toUtf8() + "'\n");
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));

        QObject parent;
        platform::startCommand(&parent, {script.fileName(), {"-r", "now"}});

        const QList<QProcess *> started = parent.findChildren<QProcess *>();
        QCOMPARE(started.size(), qsizetype(1));
        QVERIFY(started[0]->state() != QProcess::NotRunning); // left running
        QVERIFY(started[0]->waitForFinished(5000));
        QFile arguments(out);
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        QCOMPARE(arguments.readAll(), QByteArray("-r\nnow\n"));
    }

    // On Linux the values live in $XDG_CONFIG_HOME/Quorvex/mouse.ini, group Mouse, as strings.
    void linuxStore_data()
    {
        QTest::addColumn<bool>("configHomeSet");
        QTest::newRow("XDG_CONFIG_HOME") << true;
        QTest::newRow("~/.config") << false;
    }
    void linuxStore()
    {
        QFETCH(bool, configHomeSet);
        QTemporaryDir dir;
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", dir.filePath("home").toUtf8());
        if (configHomeSet)
            qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());
        else
            qunsetenv("XDG_CONFIG_HOME");
        {
            platform::LinuxPlatform system;
            std::unique_ptr<QSettings> settings = system.openMouseSettings();
            QVERIFY(settings);
            QCOMPARE(settings->value("DoubleClickSpeed").toInt(), 0);
            settings->setValue("DoubleClickSpeed", QStringLiteral("500"));
        }
        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);

        const QString path = configHomeSet ? dir.filePath("config/Quorvex/mouse.ini")
                                           : dir.filePath("home/.config/Quorvex/mouse.ini");
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        QCOMPARE(file.readAll(), QByteArray("[Mouse]\nDoubleClickSpeed=500\n"));
    }
};

QTEST_GUILESS_MAIN(TestDoubleClickLinux)
#include "tst_doubleclick_linux.moc"
