#include "platform/InstanceGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// Starts real processes: the start-up probe on the fake system, and the program itself for the
// single-instance cases. Every process gets temporary runtime and configuration folders.
class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir m_runtime;
    QTemporaryDir m_config;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_runtime.path());
        env.insert("HOME", m_config.path());
        env.insert("XDG_CONFIG_HOME", m_config.filePath("home"));
        env.insert("XDG_CONFIG_DIRS", m_config.filePath("xdg"));
        return env;
    }

    QString binary(const char *name) const { return QDir(QCoreApplication::applicationDirPath()).filePath(name); }

    // Runs the probe to its end; returns its report lines.
    QStringList probe(const QStringList &arguments, const QByteArray &action = "report", int *exitCode = nullptr)
    {
        QProcess process;
        QProcessEnvironment env = environment();
        env.insert("PROBE_ACTION", action);
        process.setProcessEnvironment(env);
        process.start(binary("startup_probe"), arguments);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return {"timeout"};
        }
        if (exitCode)
            *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    // Waits until the process has the lock file open. Probing with a guard of our own would race: a
    // probe that wins makes the program believe another instance runs.
    bool holdsLock(qint64 pid)
    {
        const QString lock = QDir(m_runtime.path()).filePath("quorvex_MultiTouchManagement.lock");
        for (int i = 0; i < 400; ++i) {
            const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
            for (const QFileInfo &fd : fds.entryInfoList(QDir::Files | QDir::System)) {
                if (fd.symLinkTarget() == lock)
                    return true;
            }
            QTest::qWait(25);
        }
        return false;
    }

private slots:
    void shownOnlyWithoutArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        const QString title = QStringLiteral("Velmira Calibration  v2.31");
        QTest::newRow("no argument") << QStringList{} << "window|shown|" + title + "|";
        QTest::newRow("-bg") << QStringList{"-bg"} << "window|hidden|" + title + "|-bg";
        QTest::newRow("any argument") << QStringList{"hello"} << "window|hidden|" + title + "|hello";
        QTest::newRow("Qt's own option is consumed") << QStringList{"-style", "fusion"} << "window|shown|" + title + "|";
    }
    void shownOnlyWithoutArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        int code = -1;
        const QStringList lines = probe(arguments, "report", &code);
        QCOMPARE(lines, QStringList({expected, "exit|0"}));
        QCOMPARE(code, 0);
    }

    void endsWithZero_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::newRow("window closed") << QByteArray("close");
        QTest::newRow("Exit button") << QByteArray("exit-button");
    }
    void endsWithZero()
    {
        QFETCH(QByteArray, action);
        int code = -1;
        const QStringList lines = probe({}, action, &code);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith("window|shown|"));
        QCOMPARE(lines[1], QStringLiteral("exit|0"));
        QCOMPARE(code, 0);
    }

    void secondStartIsRefusedAndAKilledFirstDoesNotBlock()
    {
        QProcess first;
        first.setProcessEnvironment(environment());
        first.start(binary("velmira-calibration"), {"-bg"});
        QVERIFY(first.waitForStarted());
        QVERIFY(holdsLock(first.processId()));

        int code = -1;
        QCOMPARE(probe({}, "report", &code),
                 QStringList({"box|Attention|The application is already running. Do not open again.|1|OK", "exit|0"}));
        QCOMPARE(code, 0);
        QCOMPARE(first.state(), QProcess::Running); // the first instance is left alone

        ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished());
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);

        QCOMPARE(probe({}, "report", &code), QStringList({"window|shown|Velmira Calibration  v2.31|", "exit|0"}));
        QCOMPARE(code, 0);
    }

    void guardIsExclusiveWithinTheFolder()
    {
        QTemporaryDir dir;
        platform::InstanceGuard a("key", dir.path());
        platform::InstanceGuard b("key", dir.path());
        platform::InstanceGuard other("other-key", dir.path());
        QVERIFY(a.tryAcquire());
        QVERIFY(!b.tryAcquire());
        QVERIFY(other.tryAcquire());
        {
            platform::InstanceGuard c("key", dir.path());
            QVERIFY(!c.tryAcquire());
        }
    }

    void guardIsReleasedWithItsObject()
    {
        QTemporaryDir dir;
        {
            platform::InstanceGuard a("key", dir.path());
            QVERIFY(a.tryAcquire());
        }
        platform::InstanceGuard b("key", dir.path());
        QVERIFY(b.tryAcquire());
    }

    void unusableFolderRefuses()
    {
        platform::InstanceGuard guard("key", "/nonexistent-folder/for/velmira");
        QVERIFY(!guard.tryAcquire());
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
