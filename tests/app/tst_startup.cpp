#include "platform/InstanceGuard.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <csignal>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char *LockName = "quorvex_MultiTouchManagement.lock";
constexpr const char *Refused = "box|Attention|The application is already running. Do not open again.|1|OK";
constexpr const char *Unguarded = "starting without the single-instance guard";

// Some local user other than this one.
uid_t otherUser()
{
    const passwd *nobody = ::getpwnam("nobody");
    return nobody && nobody->pw_uid != ::geteuid() ? nobody->pw_uid : ::geteuid() + 4242;
}

struct stat statOf(const QString &path)
{
    struct stat st = {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        st.st_mode = 0;
    return st;
}

} // namespace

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

    // The environment of a session without a runtime folder, whose temporary folder is shared by all
    // users like /tmp.
    QProcessEnvironment sharedTempEnvironment(const QTemporaryDir &tmp) const
    {
        ::chmod(QFile::encodeName(tmp.path()).constData(), 01777);
        QProcessEnvironment env = environment();
        env.remove("XDG_RUNTIME_DIR");
        env.insert("TMPDIR", tmp.path());
        return env;
    }

    QString privateFolder(const QTemporaryDir &tmp) const
    {
        return tmp.filePath(QStringLiteral("velmira-calibration-%1").arg(::geteuid()));
    }

    // Runs the probe to its end; returns its report lines (and what it wrote to standard error).
    QStringList probe(const QStringList &arguments, const QByteArray &action = "report", int *exitCode = nullptr,
                      std::optional<QProcessEnvironment> env = std::nullopt, QString *errors = nullptr,
                      const QString &workingDirectory = QString())
    {
        QProcess process;
        QProcessEnvironment e = env.value_or(environment());
        e.insert("PROBE_ACTION", action);
        process.setProcessEnvironment(e);
        process.setWorkingDirectory(workingDirectory);
        process.start(binary("startup_probe"), arguments);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return {"timeout"};
        }
        if (exitCode)
            *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        if (errors)
            *errors = QString::fromUtf8(process.readAllStandardError());
        return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    }

    // Waits until the process has the lock file open. Probing with a guard of our own would race: a
    // probe that wins makes the program believe another instance runs.
    bool holdsLock(qint64 pid, QString lock = QString())
    {
        if (lock.isEmpty())
            lock = QDir(m_runtime.path()).filePath(LockName);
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
        QCOMPARE(probe({}, "report", &code), QStringList({Refused, "exit|0"}));
        QCOMPARE(code, 0);
        QCOMPARE(first.state(), QProcess::Running); // the first instance is left alone

        ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
        QVERIFY(first.waitForFinished());
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);

        QCOMPARE(probe({}, "report", &code), QStringList({"window|shown|Velmira Calibration  v2.31|", "exit|0"}));
        QCOMPARE(code, 0);
    }

    // Help and version are answered even while another instance holds the guard, and the program
    // ends at once: it neither takes the guard nor shows a window (either would keep it running), and
    // needs no display.
    void helpAndVersionPrintAndEnd_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("--help") << "--help" << "Usage: velmira-calibration [-bg]";
        QTest::newRow("-h") << "-h" << "Usage: velmira-calibration [-bg]";
        QTest::newRow("--version") << "--version" << "velmira-calibration 2.31";
    }
    void helpAndVersionPrintAndEnd()
    {
        QFETCH(QString, argument);
        QFETCH(QString, firstLine);
        platform::InstanceGuard held("quorvex_MultiTouchManagement", m_runtime.path());
        QCOMPARE(held.tryAcquire(), platform::InstanceGuard::Claim::Acquired);
        QProcess process;
        // From a terminal without a display, too.
        QProcessEnvironment env = environment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        process.setProcessEnvironment(env);
        process.start(binary("velmira-calibration"), {argument});
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
        QCOMPARE(lines.first(), firstLine);
        QCOMPARE(process.readAllStandardError(), QByteArray());
    }

    void guardIsExclusiveWithinTheFolder()
    {
        using Claim = platform::InstanceGuard::Claim;
        QTemporaryDir dir;
        platform::InstanceGuard a("key", dir.path());
        platform::InstanceGuard b("key", dir.path());
        platform::InstanceGuard other("other-key", dir.path());
        QCOMPARE(a.tryAcquire(), Claim::Acquired);
        QCOMPARE(b.tryAcquire(), Claim::HeldElsewhere);
        QCOMPARE(other.tryAcquire(), Claim::Acquired);
        {
            platform::InstanceGuard c("key", dir.path());
            QCOMPARE(c.tryAcquire(), Claim::HeldElsewhere);
            QVERIFY(c.failure().isEmpty());
        }
    }

    void guardIsReleasedWithItsObject()
    {
        QTemporaryDir dir;
        {
            platform::InstanceGuard a("key", dir.path());
            QCOMPARE(a.tryAcquire(), platform::InstanceGuard::Claim::Acquired);
        }
        platform::InstanceGuard b("key", dir.path());
        QCOMPARE(b.tryAcquire(), platform::InstanceGuard::Claim::Acquired);
    }

    void missingFolderIsNoClaimAndSaysWhy()
    {
        platform::InstanceGuard guard("key", "/nonexistent-folder/for/velmira");
        QCOMPARE(guard.tryAcquire(), platform::InstanceGuard::Claim::Unavailable);
        QVERIFY2(guard.failure().contains("/nonexistent-folder/for/velmira"), qPrintable(guard.failure()));
    }

    // The runtime folder is the only per-user place the system gives; without a valid one (unset, or a
    // relative path that names another folder from every working folder) the lock goes to a folder of
    // the user's own, and two starts from two working folders still exclude each other.
    void withoutARuntimeFolderTheLockIsInAPrivateFolder_data()
    {
        QTest::addColumn<QString>("runtime");
        QTest::newRow("unset") << QString();
        QTest::newRow("relative") << QStringLiteral("run");
    }
    void withoutARuntimeFolderTheLockIsInAPrivateFolder()
    {
        QFETCH(QString, runtime);
        QTemporaryDir tmp, firstCwd, secondCwd;
        QProcessEnvironment env = sharedTempEnvironment(tmp);
        if (!runtime.isEmpty()) {
            env.insert("XDG_RUNTIME_DIR", runtime);
            QVERIFY(QDir(firstCwd.path()).mkdir(runtime));
            QVERIFY(QDir(secondCwd.path()).mkdir(runtime));
        }

        QProcess first;
        first.setProcessEnvironment(env);
        first.setWorkingDirectory(firstCwd.path());
        first.start(binary("velmira-calibration"), {"-bg"});
        QVERIFY(first.waitForStarted());
        const QString folder = privateFolder(tmp);
        const bool held = holdsLock(first.processId(), QDir(folder).filePath(LockName));
        const struct stat st = statOf(folder);
        int code = -1;
        const QStringList second = probe({}, "report", &code, env, nullptr, secondCwd.path());
        first.kill();
        first.waitForFinished();

        QVERIFY(held);
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(st.st_uid, ::geteuid());
        QCOMPARE(second, QStringList({Refused, "exit|0"}));
        if (!runtime.isEmpty())
            QVERIFY(QDir(firstCwd.filePath(runtime)).isEmpty());
    }

    // What another local user may leave in the shared temporary folder before this user's first start.
    // None of it keeps the program from starting; what is not this user's own private folder is never
    // used, and standard error says so.
    void anotherUserCannotLockThisUserOut_data()
    {
        QTest::addColumn<QString>("plant");
        QTest::addColumn<bool>("guarded");
        QTest::newRow("0600 file at the old shared name") << "old-file" << true;
        QTest::newRow("held 0666 file at the old shared name") << "old-held" << true;
        QTest::newRow("symlink at the old shared name") << "old-symlink" << true;
        QTest::newRow("another user's folder under the private name") << "folder-of-other" << false;
        QTest::newRow("symlink under the private name") << "folder-symlink" << false;
        QTest::newRow("own folder open to everyone under the private name") << "folder-open" << false;
    }
    void anotherUserCannotLockThisUserOut()
    {
        QFETCH(QString, plant);
        QFETCH(bool, guarded);
        const bool chowns = plant.startsWith("old-") || plant == "folder-of-other" || plant == "folder-symlink";
        if (chowns && ::geteuid() != 0)
            QSKIP("giving a file to another user needs root");
        QTemporaryDir tmp, squatter;
        const QProcessEnvironment env = sharedTempEnvironment(tmp);
        const QString folder = privateFolder(tmp);
        const QByteArray old = QFile::encodeName(tmp.filePath(QStringLiteral("quorvex_MultiTouchManagement-%1.lock").arg(::geteuid())));
        const QByteArray squat = QFile::encodeName(squatter.path());
        int holder = -1;
        if (plant == "old-file" || plant == "old-held") {
            holder = ::open(old.constData(), O_RDWR | O_CREAT | O_CLOEXEC, plant == "old-held" ? 0666 : 0600);
            QVERIFY(holder >= 0);
            QCOMPARE(::fchown(holder, otherUser(), otherUser()), 0);
            if (plant == "old-held")
                QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        } else if (plant == "old-symlink") {
            QCOMPARE(::symlink(squat.constData(), old.constData()), 0);
            QCOMPARE(::lchown(old.constData(), otherUser(), otherUser()), 0);
        } else if (plant == "folder-of-other") {
            QVERIFY(QDir().mkdir(folder));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
            QCOMPARE(::chown(QFile::encodeName(folder).constData(), otherUser(), otherUser()), 0);
        } else if (plant == "folder-symlink") {
            QCOMPARE(::chown(squat.constData(), otherUser(), otherUser()), 0);
            QCOMPARE(::symlink(squat.constData(), QFile::encodeName(folder).constData()), 0);
        } else {
            QVERIFY(QDir().mkdir(folder));
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        }

        int code = -1;
        QString errors;
        const QStringList lines = probe({}, "report", &code, env, &errors);
        if (holder >= 0)
            ::close(holder);

        QCOMPARE(lines, QStringList({"window|shown|Velmira Calibration  v2.31|", "exit|0"}));
        QCOMPARE(code, 0);
        QCOMPARE(errors.contains(Unguarded), !guarded);
        if (!guarded)
            QVERIFY2(errors.contains(folder), qPrintable(errors));
        QVERIFY(QDir(squatter.path()).isEmpty());
        if (!plant.startsWith("folder-"))
            QCOMPARE(statOf(QDir(folder).filePath(LockName)).st_uid, ::geteuid());
    }

    // A lock that cannot be made at all is no sign of another instance: the program starts, without a
    // guard, and says why.
    void noLockIsNoReasonToRefuse_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a folder under the lock's name") << "folder";
        QTest::newRow("a symlink under the lock's name") << "symlink";
        QTest::newRow("a runtime folder without write permission") << "read-only";
    }
    void noLockIsNoReasonToRefuse()
    {
        QFETCH(QString, obstacle);
        if (obstacle == "read-only" && ::geteuid() == 0)
            QSKIP("root writes into any folder");
        QTemporaryDir runtime;
        const QString lock = runtime.filePath(LockName);
        if (obstacle == "folder")
            QVERIFY(QDir().mkdir(lock));
        else if (obstacle == "symlink")
            QCOMPARE(::symlink("/nonexistent/velmira", QFile::encodeName(lock).constData()), 0);
        else
            QCOMPARE(::chmod(QFile::encodeName(runtime.path()).constData(), 0500), 0);
        QProcessEnvironment env = environment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());

        int code = -1;
        QString errors;
        const QStringList lines = probe({}, "report", &code, env, &errors);
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);

        QCOMPARE(lines, QStringList({"window|shown|Velmira Calibration  v2.31|", "exit|0"}));
        QCOMPARE(code, 0);
        QVERIFY2(errors.contains(Unguarded) && errors.contains(lock), qPrintable(errors));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
