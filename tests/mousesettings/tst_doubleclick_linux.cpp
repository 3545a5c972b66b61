/*
 * Clicks the form's double-click button and checks which way the real Linux restart goes: to
 * logind over a private system bus, or to a shell script standing in for shutdown.
 * restartNow_data() names logind's answer and the script's behaviour for each case. restartNow()
 * sets up bus, helper process, script and environment variable before the click, because the
 * restart reads them during it. Afterwards it compares the two record files, the message boxes and
 * the log with the row.
 */
#include "FakePlatform.h"
#include "FormFixture.h"
#include "LogCapture.h"
#include "ModalBoxes.h"
#include "PrivateBus.h"

#include "platform/LinuxPlatform.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

// The Linux side of the double-click tuning: the restart, through logind or shutdown.
namespace {

// The real Linux restart, with shutdown looked for only where the test says. It refuses to run unless
// the system bus is a temporary folder's, so no test ever reaches the machine's logind.
class RestartHost : public platform::FakePlatform {
public:
    explicit RestartHost(const QStringList &shutdownPaths) : system(shutdownPaths) {}
    platform::RestartResult startRestart(QObject *parent) override
    {
        // The fake's result is dropped. The call is made so that restartsStarted counts the
        // attempt, even when the guard below refuses it.
        FakePlatform::startRestart(parent);
        const QString bus = qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS");
        // With /tmp as temporary folder, "unix:path=/tmp/x/bus" passes and
        // "unix:path=/run/dbus/system_bus_socket" does not. An unset variable reads as an empty
        // string and is refused too. The final slash keeps out a sibling such as /tmpx.
        if (!bus.startsWith(QStringLiteral("unix:path=") + QDir::tempPath() + QLatin1Char('/')))
            return {false, QStringLiteral("test guard: the system bus is not the test's own")};
        return system.startRestart(parent);
    }

private:
    platform::LinuxPlatform system;
};

// A file that cannot be opened reads as empty, so a record nobody wrote compares equal to the ""
// expected where no call should happen.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QString Prefix = QStringLiteral("The computer could not be restarted.\n\n");

} // namespace

class TestDoubleClickLinux : public QObject {
    Q_OBJECT

private slots:
    // shutdown is never looked up through PATH: an ordinary user's has no sbin.
    void shutdownByItsAbsolutePath()
    {
        // Lists compare element by element, so the order of the two paths is checked as well.
        QCOMPARE(platform::defaultShutdownPaths(), QStringList({"/usr/sbin/shutdown", "/sbin/shutdown"}));
    }

    // "Restart now" asks logind to reboot, allowing polkit to ask; logind's refusal is final; only where
    // nobody answers for logind is shutdown run; every failure is a warning with the reason and a log line.
    void restartNow_data()
    {
        QTest::addColumn<QString>("logind");      // its answer; "none": not on the bus; "no bus": no bus at all
        QTest::addColumn<QString>("shutdown");    // the stand-in: "ok", "fails", "second" (found second), "none"
        QTest::addColumn<bool>("logindCalled");
        QTest::addColumn<bool>("shutdownRun");
        // Given in parts because the text between them holds temporary paths and bus messages that
        // differ from run to run.
        QTest::addColumn<QStringList>("reason");  // what the warning says, in parts; empty: no warning
        // Rows where logind answers still offer a working shutdown, so an empty shutdown record
        // means it was not tried, not that it was absent.
        const QString ok = QStringLiteral("ok");
        QTest::newRow("logind reboots") << "reboot" << ok << true << false << QStringList{};
        // The helper's answer is "name:message"; the warning turns it round into "message (name)".
        QTest::newRow("logind: access denied")
            << "org.freedesktop.DBus.Error.AccessDenied:Permission denied" << ok << true << false
            << QStringList{"logind refused: Permission denied (org.freedesktop.DBus.Error.AccessDenied)"};
        QTest::newRow("logind: interactive authorisation required")
            << "org.freedesktop.DBus.Error.InteractiveAuthorizationRequired:Interactive authentication required."
            << ok << true << false
            << QStringList{"logind refused: Interactive authentication required. "
                           "(org.freedesktop.DBus.Error.InteractiveAuthorizationRequired)"};
        QTest::newRow("logind: another shutdown under way")
            << "org.freedesktop.login1.OperationInProgress:There's already a shutdown or sleep operation in progress"
            << ok << true << false
            << QStringList{"logind refused: There's already a shutdown or sleep operation in progress "
                           "(org.freedesktop.login1.OperationInProgress)"};
        QTest::newRow("no logind: shutdown restarts") << "none" << ok << false << true << QStringList{};
        // The first path does not exist here, so the search has to go on to the second.
        QTest::newRow("no system bus: the second shutdown restarts") << "no bus" << "second" << false << true
                                                                     << QStringList{};
        // The script writes its record before it fails, hence shutdownRun is true. The warning
        // gives both reasons, logind's first.
        QTest::newRow("no logind: shutdown fails")
            << "none" << "fails" << false << true
            << QStringList{"no logind on the system bus: ", "(org.freedesktop.DBus.Error.ServiceUnknown); ",
                           "/shutdown -r now ended with exit code 1: shutdown: you must be root to do that!"};
        QTest::newRow("no system bus, no shutdown")
            << "no bus" << "none" << false << false
            << QStringList{"no system bus at unix:path=", "no shutdown at ", "/missing/shutdown or ", "/also-missing/shutdown"};
    }
    void restartNow()
    {
        QFETCH(QString, logind);
        QFETCH(QString, shutdown);
        QFETCH(bool, logindCalled);
        QFETCH(bool, shutdownRun);
        QFETCH(QStringList, reason);

        PrivateBus bus(PrivateBus::Kind::System);
        QVERIFY(!bus.address().isEmpty());
        QTemporaryDir dir;
        const QString logindRecord = dir.filePath("logind.txt");
        QProcess fake;
        if (logind != QLatin1String("none") && logind != QLatin1String("no bus")) {
            fake.start(QStringLiteral(FAKE_LOGIND), {bus.address(), logindRecord, logind});
            // A click before the helper is on the bus would look like the "none" case, so the test
            // waits up to 10 seconds for its ready line.
            QVERIFY(fake.waitForReadyRead(10000));
            QCOMPARE(fake.readLine(), QByteArray("ready\n"));
        }
        // Declared after bus and dir, so it stops the helper before they are destroyed, also when
        // a failed check returns early.
        const auto stopFake = qScopeGuard([&fake] {
            fake.terminate();
            fake.waitForFinished();
        });
        // The "no bus" address has to lie under the temporary folder too, or the guard in
        // RestartHost would answer instead of the real restart.
        const QByteArray address = (logind == QLatin1String("no bus") ? bus.nowhere() : bus.address()).toUtf8();
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);

        const QString shutdownRecord = dir.filePath("shutdown.txt");
        const QString standIn = dir.filePath("shutdown");
        QFile script(standIn);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // printf repeats its format for each argument, so "shutdown -r now" leaves "-r\nnow\n" in
        // the record.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + QFile::encodeName(shutdownRecord) + "'\n"
                     + (shutdown == QLatin1String("fails") ? "echo 'shutdown: you must be root to do that!' >&2\nexit 1\n" : ""));
        // Closing flushes the text; Linux may also refuse to run a file still open for writing.
        script.close();
        QVERIFY(script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // Neither folder is created, so both paths lead nowhere unless one is replaced below.
        QStringList paths{dir.filePath("missing/shutdown"), dir.filePath("also-missing/shutdown")};
        if (shutdown == QLatin1String("second"))
            paths[1] = standIn;
        else if (shutdown != QLatin1String("none"))
            paths[0] = standIn;

        FormOn<RestartHost> f(std::in_place, paths);
        f.make();
        const RestartHost &restart = f.host;
        LogCapture log("velmira.restart");
        ModalBoxes boxes;
        // Queued before the click, because the modal box opens during it and needs an answer for
        // the click to return.
        boxes.answerNext("Restart now");
        QTest::mouseClick(f.button("pushButton_DblClick"), Qt::LeftButton);
        // With the variable gone, the guard refuses a restart until the next case sets its own
        // address.
        qunsetenv("DBUS_SYSTEM_BUS_ADDRESS");

        QCOMPARE(restart.restartsStarted, 1);
        QCOMPARE(readAll(logindRecord), QByteArray(logindCalled ? "Reboot(true) interactive-flag=1\n" : ""));
        QCOMPARE(readAll(shutdownRecord), QByteArray(shutdownRun ? "-r\nnow\n" : ""));
        // The first box is the question; a second appears only to report a failure.
        QCOMPARE(boxes.seen.size(), size_t(reason.isEmpty() ? 1 : 2));
        const QStringList warnings = log.lines.filter(QStringLiteral("not restarted"));
        if (reason.isEmpty()) {
            QCOMPARE(warnings, QStringList());
            return;
        }
        QCOMPARE(boxes.seen[1].title, QStringLiteral("Error"));
        QCOMPARE(boxes.seen[1].icon, QMessageBox::Warning);
        const QString text = boxes.seen[1].text;
        QVERIFY2(text.startsWith(Prefix), qPrintable(text));
        for (const QString &part : reason)
            QVERIFY2(text.contains(part), qPrintable(text));
        // The log must give the same reason as the box, so the expected line is built from the
        // box's text after Prefix, whose presence was checked above.
        QCOMPARE(warnings, QStringList{"velmira.restart: the computer was not restarted: " + text.mid(Prefix.size())});
    }
};

QTEST_MAIN(TestDoubleClickLinux)
#include "tst_doubleclick_linux.moc"
