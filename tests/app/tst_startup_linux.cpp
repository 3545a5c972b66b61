#include "StartupProbe.h"
#include "platform/InstanceGuard.h"

#include <QTest>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// The Linux guard, an flock(2) on a file: where the lock lives when the session gives no runtime
// folder, and what other users or a broken folder can and cannot do to it.
class TestStartupLinux : public QObject {
    Q_OBJECT

    StartupProbe m_probe;

    // The environment of a session without a runtime folder, whose temporary folder is shared by all
    // users like /tmp.
    QProcessEnvironment sharedTempEnvironment(const QTemporaryDir &tmp) const
    {
        ::chmod(QFile::encodeName(tmp.path()).constData(), 01777);
        QProcessEnvironment env = m_probe.environment();
        env.remove("XDG_RUNTIME_DIR");
        env.insert("TMPDIR", tmp.path());
        return env;
    }

    QString privateFolder(const QTemporaryDir &tmp) const
    {
        return tmp.filePath(QStringLiteral("velmira-calibration-%1").arg(::geteuid()));
    }

    // A launcher that runs its program in a mount namespace of its own, in which folder stands for /tmp:
    // the program's /tmp is then a temporary folder of the test's. A build or checkout below /tmp stays
    // where it is: its top folder there is mounted at its own name inside folder first, and comes along.
    // Empty when no namespace can be made.
    static QStringList withPrivateTmp(const QString &folder)
    {
        QStringList launcher{"unshare", "--mount", "--propagation", "private"};
        if (::geteuid() != 0)
            launcher << "--user" << "--map-root-user";
        if (QProcess::execute(launcher.first(), launcher.mid(1) + QStringList{"true"}) != 0)
            return {};
        const QString script = QStringLiteral(
            "for kept in \"$1\" \"$2\"; do rest=\"${kept#/tmp/}\"; [ \"$rest\" != \"$kept\" ] || continue; "
            "top=\"${rest%%/*}\"; mkdir -p \"$0/$top\" && mount --bind \"/tmp/$top\" \"$0/$top\" || exit 1; done; "
            "shift 2 && mount --rbind \"$0\" /tmp && exec \"$@\"");
        return launcher << "sh" << "-c" << script << folder << QCoreApplication::applicationDirPath()
                        << QStringLiteral(VELMIRA_SOURCE_DIR);
    }

private slots:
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
        first.start(StartupProbe::binary("velmira-calibration"), {"-bg"});
        QVERIFY(first.waitForStarted());
        const QString folder = privateFolder(tmp);
        const bool held = StartupProbe::holdsLock(first.processId(), QDir(folder).filePath(StartupProbe::LockName));
        const struct stat st = statOf(folder);
        int code = -1;
        const QStringList second = m_probe.run({}, "report", &code, env, nullptr, secondCwd.path());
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

    // Without a runtime folder, and with a temporary folder that is missing or relative, the lock still
    // goes to one place for every start: the private folder in /tmp (here the test's folder standing
    // for it), and two starts from two working folders exclude each other.
    void withoutAUsableTemporaryFolderTheLockIsInTmp_data()
    {
        QTest::addColumn<QString>("tmpdir");
        QTest::newRow("TMPDIR missing") << QStringLiteral("/nonexistent/velmira-tmp");
        QTest::newRow("TMPDIR relative") << QStringLiteral("tmp");
        QTest::newRow("TMPDIR empty") << QString("");
    }
    void withoutAUsableTemporaryFolderTheLockIsInTmp()
    {
        QFETCH(QString, tmpdir);
        QTemporaryDir tmp, firstCwd, secondCwd;
        QCOMPARE(::chmod(QFile::encodeName(tmp.path()).constData(), 01777), 0);
        const QStringList launcher = withPrivateTmp(tmp.path());
        if (launcher.isEmpty())
            QSKIP("no mount namespace can be made here");
        QVERIFY(QDir(firstCwd.path()).mkdir("tmp"));
        QVERIFY(QDir(secondCwd.path()).mkdir("tmp"));
        QProcessEnvironment env = m_probe.environment();
        env.remove("XDG_RUNTIME_DIR");
        env.insert("TMPDIR", tmpdir);
        // Inside the namespace these are the test's temporary folder too.
        env.insert("HOME", "/tmp/home");
        env.insert("XDG_CONFIG_HOME", "/tmp/config");
        env.insert("XDG_CONFIG_DIRS", "/tmp/xdg");

        QProcess first;
        first.setProcessEnvironment(env);
        first.setWorkingDirectory(firstCwd.path());
        first.start(launcher.first(), launcher.mid(1) + QStringList{StartupProbe::binary("velmira-calibration"), "-bg"});
        QVERIFY(first.waitForStarted());
        const QString lockInTmp = QStringLiteral("/tmp/velmira-calibration-%1/%2").arg(::geteuid()).arg(StartupProbe::LockName);
        const bool held = StartupProbe::holdsLock(first.processId(), lockInTmp);
        int code = -1;
        const QStringList second = m_probe.run({}, "report", &code, env, nullptr, secondCwd.path(), launcher);
        first.kill();
        first.waitForFinished();

        QVERIFY2(held, qPrintable(QString::fromUtf8(first.readAllStandardError())));
        const struct stat st = statOf(privateFolder(tmp));
        QVERIFY(S_ISDIR(st.st_mode));
        QCOMPARE(st.st_mode & 07777, mode_t(0700));
        QCOMPARE(second, QStringList({Refused, "exit|0"}));
        for (const QTemporaryDir *cwd : {&firstCwd, &secondCwd})
            QCOMPARE(QDir(cwd->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden), QStringList{"tmp"});
    }

    // A runtime folder that is not this user's own, closed to others, is not trusted with the lock:
    // another user's lock there is no running instance of this user's. The lock goes to the private
    // folder of the temporary folder instead, and standard error says so.
    void aRuntimeFolderOpenToOthersIsPassedOver_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("shared 1777 folder") << "shared";
        QTest::newRow("another user's 0700 folder") << "other-user";
        QTest::newRow("own folder open to the group") << "group";
    }
    void aRuntimeFolderOpenToOthersIsPassedOver()
    {
        QFETCH(QString, kind);
        if (kind == "other-user" && ::geteuid() != 0)
            QSKIP("giving a folder to another user needs root");
        QTemporaryDir tmp, runtime;
        QProcessEnvironment env = sharedTempEnvironment(tmp);
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        const QByteArray folder = QFile::encodeName(runtime.path());
        // Someone else's lock, held, under the program's lock name.
        const QByteArray planted = QFile::encodeName(runtime.filePath(StartupProbe::LockName));
        const int holder = ::open(planted.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        QVERIFY(holder >= 0);
        QCOMPARE(::flock(holder, LOCK_EX | LOCK_NB), 0);
        if (::geteuid() == 0)
            QCOMPARE(::fchown(holder, otherUser(), otherUser()), 0);
        if (kind == "shared") {
            QCOMPARE(::chmod(folder.constData(), 01777), 0);
        } else if (kind == "other-user") {
            QCOMPARE(::chmod(folder.constData(), 0700), 0);
            QCOMPARE(::chown(folder.constData(), otherUser(), otherUser()), 0);
        } else {
            QCOMPARE(::chmod(folder.constData(), 0770), 0);
        }

        int code = -1;
        QString errors;
        const QStringList lines = m_probe.run({}, "report", &code, env, &errors);
        ::close(holder);
        ::chown(folder.constData(), ::geteuid(), ::getegid());
        ::chmod(folder.constData(), 0700);

        QCOMPARE(lines, QStringList({"window|shown|Velmira Calibration  v2.31|", "exit|0"}));
        QCOMPARE(code, 0);
        QVERIFY2(errors.contains(QStringLiteral("the runtime folder %1 is not private to this user; the lock goes to %2")
                                     .arg(runtime.path(), privateFolder(tmp))),
                 qPrintable(errors));
        QVERIFY2(!errors.contains(Unguarded), qPrintable(errors));
        QCOMPARE(statOf(QDir(privateFolder(tmp)).filePath(StartupProbe::LockName)).st_uid, ::geteuid());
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
        const QStringList lines = m_probe.run({}, "report", &code, env, &errors);
        if (holder >= 0)
            ::close(holder);

        QCOMPARE(lines, QStringList({"window|shown|Velmira Calibration  v2.31|", "exit|0"}));
        QCOMPARE(code, 0);
        QCOMPARE(errors.contains(Unguarded), !guarded);
        if (!guarded)
            QVERIFY2(errors.contains(folder), qPrintable(errors));
        QVERIFY(QDir(squatter.path()).isEmpty());
        if (!plant.startsWith("folder-"))
            QCOMPARE(statOf(QDir(folder).filePath(StartupProbe::LockName)).st_uid, ::geteuid());
    }

    // A lock that cannot be made at all is no sign of another instance: the program starts, without a
    // guard, and says why.
    void noLockIsNoReasonToRefuse_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("a folder under the lock's name") << "folder";
        QTest::newRow("a symlink under the lock's name") << "symlink";
        QTest::newRow("a runtime folder without write permission") << "no-write";
        QTest::newRow("a runtime folder on a read-only file system") << "read-only";
    }

    void noLockIsNoReasonToRefuse()
    {
        QFETCH(QString, obstacle);
        if (obstacle == "no-write" && ::geteuid() == 0)
            QSKIP("root writes into any folder");
        QTemporaryDir runtime;
        const QString lock = runtime.filePath(StartupProbe::LockName);
        // The read-only file system is a read-only bind mount of the folder in a mount namespace of the
        // probe's own, gone with it.
        QStringList launcher;
        if (obstacle == "folder") {
            QVERIFY(QDir().mkdir(lock));
        } else if (obstacle == "symlink") {
            QCOMPARE(::symlink("/nonexistent/velmira", QFile::encodeName(lock).constData()), 0);
        } else if (obstacle == "no-write") {
            QCOMPARE(::chmod(QFile::encodeName(runtime.path()).constData(), 0500), 0);
        } else {
            launcher = QStringList{"unshare", "--mount", "--propagation", "private"};
            if (::geteuid() != 0)
                launcher << "--user" << "--map-root-user";
            if (QProcess::execute(launcher.first(), launcher.mid(1) + QStringList{"true"}) != 0)
                QSKIP("no mount namespace can be made here");
            launcher << "sh" << "-c" << R"(mount --bind "$0" "$0" && mount -o remount,bind,ro "$0" && exec "$@")"
                     << runtime.path();
        }
        QProcessEnvironment env = m_probe.environment();
        env.insert("XDG_RUNTIME_DIR", runtime.path());

        int code = -1;
        QString errors;
        const QStringList lines = m_probe.run({}, "report", &code, env, &errors, QString(), launcher);
        ::chmod(QFile::encodeName(runtime.path()).constData(), 0700);

        QCOMPARE(lines, QStringList({"window|shown|Velmira Calibration  v2.31|", "exit|0"}));
        QCOMPARE(code, 0);
        QVERIFY2(errors.contains(Unguarded) && errors.contains(lock), qPrintable(errors));
    }
};

QTEST_GUILESS_MAIN(TestStartupLinux)
#include "tst_startup_linux.moc"
