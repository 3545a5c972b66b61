#include "platform/LinuxPlatform.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The Linux side of the double-click tuning: starting the restart.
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
};

QTEST_GUILESS_MAIN(TestDoubleClickLinux)
#include "tst_doubleclick_linux.moc"
