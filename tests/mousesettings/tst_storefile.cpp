/*
 * Checks how the store file helper reads, writes and removes one settings file, by putting real
 * files, links and special files in a temporary folder and comparing content, mode, owner and
 * inode before and after. The data tables set up a situation and the verdict expected of the
 * helper; the test bodies then look at the folder itself, so a correct return value with a stray
 * or damaged file still fails. Several tests need root and an account named nobody, and skip
 * without them. The program can also start itself as that other account: main then does one write
 * and prints the verdict instead of running tests.
 */
#include "FileObstacles.h"
#include "SmallFileSystem.h"

#include "platform/files/StoreFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::storefile::Kind;

namespace {

// Old and New differ in one value and in length, so comparing the whole content tells an untouched
// file, a replaced one and a half-written one apart.
const QByteArray Old = "[KDE]\nSingleClick=false\nDoubleClickInterval=400\nColorScheme=x\n"; // 59 bytes
const QByteArray New = "[KDE]\nSingleClick=false\nDoubleClickInterval=500\nColorScheme=x\nWidgetStyle=Breeze\n";

// Looks at the path itself by default, so a symlink is reported as a link; with follow set it
// reports what the link leads to.
struct stat statOf(const QString &path, bool follow = false)
{
    struct stat st = {};
    const QByteArray name = QFile::encodeName(path);
    // A path that cannot be examined gives a zeroed result. Tests rely on this: something missing
    // both before and after compares equal, and something newly made does not.
    if ((follow ? ::stat(name.constData(), &st) : ::lstat(name.constData(), &st)) != 0)
        st.st_mode = 0;
    return st;
}

// The marker text keeps a file that cannot be opened apart from one that is empty.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool put(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// An account other than the test's own, to own files.
std::optional<std::pair<uid_t, gid_t>> otherUser()
{
    // getpwnam returns a pointer to storage it may reuse, so the two ids are copied out at once.
    // An account equal to the test's own is no use here, because ownership changes would not show.
    const passwd *nobody = ::getpwnam("nobody");
    if (nobody && nobody->pw_uid != ::geteuid())
        return std::make_pair(nobody->pw_uid, nobody->pw_gid);
    // Callers take the empty result as a reason to skip, not to fail.
    return std::nullopt;
}

} // namespace

class TestStoreFile : public QObject {
    Q_OBJECT

    static void obstacles()
    {
        // The write test and the read test share this table, so both must agree on which places
        // are usable.
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("usable"); // a place the store may read and write
        // A missing file counts as usable: a write creates it, and a read succeeds with empty
        // content.
        for (const char *what : {"missing", "regular", "link to regular"})
            QTest::newRow(what) << QString(what) << true;
        for (const char *what : {"folder", "fifo", "socket", "null", "zero", "dangling link", "link to folder",
                                    "link to fifo", "link to socket", "link to null", "link to zero"})
            QTest::newRow(what) << QString(what) << false;
    }

private slots:
    void writesOnlyRegularFiles_data() { obstacles(); }
    // Writes over each obstacle and then proves either a full replacement or no change at all,
    // both at the path and at the end of a link.
    void writesOnlyRegularFiles()
    {
        QFETCH(QString, what);
        QFETCH(bool, usable);
        QTemporaryDir dir;
        const QString path = dir.filePath("kdeglobals");
        QString why;
        // makeObstacle explains a failure in why. If it leaves that empty, the skip message is
        // built from the row, for example "cannot make socket".
        if (!makeObstacle(path, what, Old, why))
            QSKIP(qPrintable(why.isEmpty() ? "cannot make " + what : why));
        const struct stat before = statOf(path);
        // For a dangling link this is the zeroed result, so the later comparisons also show that
        // the write did not create the missing target.
        const struct stat targetBefore = statOf(path, true);

        QCOMPARE(platform::storefile::write(path, New), usable);

        const struct stat after = statOf(path);
        if (usable) {
            QCOMPARE(contentOf(path), New);
            // A symlink stays one: its target is what is replaced.
            QCOMPARE(after.st_mode & S_IFMT, what == "missing" ? mode_t(S_IFREG) : before.st_mode & S_IFMT);
        } else {
            QCOMPARE(after.st_mode, before.st_mode);
            // The inode shows a swap that the mode alone would hide: a new file of the same type
            // and permissions renamed into place has another number.
            QCOMPARE(after.st_ino, before.st_ino);
            const struct stat targetAfter = statOf(path, true);
            QCOMPARE(targetAfter.st_mode, targetBefore.st_mode);
            QCOMPARE(targetAfter.st_ino, targetBefore.st_ino);
            QCOMPARE(targetAfter.st_rdev, targetBefore.st_rdev);
        }
        // Nothing but what was made is left in the folder.
        QStringList expected{"kdeglobals"};
        // A "dangling link" row does not match this prefix, so no target file is expected for it.
        if (what.startsWith("link to "))
            expected << "kdeglobals.target";
        // The System flag makes QDir list FIFOs, sockets, devices and broken links too, and Hidden
        // shows leftovers whose names begin with a dot. The list comes sorted by name, which fits
        // the order of expected.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                 expected);
    }

    void readsOnlyRegularFiles_data() { obstacles(); }
    // Reads each obstacle once and checks that the verdict, content, kind and mode in the result
    // agree with each other and with kindOf.
    void readsOnlyRegularFiles()
    {
        QFETCH(QString, what);
        QFETCH(bool, usable);
        QTemporaryDir dir;
        const QString path = dir.filePath("kdeglobals");
        QString why;
        if (!makeObstacle(path, what, Old, why))
            QSKIP(qPrintable(why.isEmpty() ? "cannot make " + what : why));
        QElapsedTimer timer;
        timer.start();
        const platform::storefile::ReadResult read = platform::storefile::read(path);
        // The time is checked after read returns, so this catches a read that waits and then gives
        // up. One that blocks for good would stop the test in the call above.
        QVERIFY2(timer.elapsed() < 2000, "the read waited"); // a FIFO without a writer
        QCOMPARE(read.ok(), usable);
        // The suffix matches both "regular" and "link to regular". A missing file is readable as
        // well, but has no content, and refused places must not hand out any either.
        QCOMPARE(read.content, what.endsWith("regular") ? Old : QByteArray());
        QCOMPARE(read.kind, !usable ? Kind::Other : what == "missing" ? Kind::Missing : Kind::Regular);
        QCOMPARE(platform::storefile::kindOf(path), read.kind);
        // The permission bits of the file read, at the end of any symlink.
        QCOMPARE(read.mode, read.kind == Kind::Regular ? statOf(path, true).st_mode & 07777 : mode_t(0));
    }

    // The first two rows sit on both sides of the limit: 1048576 bytes pass and 1048577 do not.
    // The 64 is widened before the shift because 64 << 30 does not fit in an int.
    void readsAtMostOneMebibyte_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("ok");
        QTest::newRow("1 MiB") << qint64(1024 * 1024) << true;
        QTest::newRow("1 MiB and a byte") << qint64(1024 * 1024 + 1) << false;
        QTest::newRow("a sparse 64 GiB") << (qint64(64) << 30) << false;
    }
    void readsAtMostOneMebibyte()
    {
        QFETCH(qint64, size);
        QFETCH(bool, ok);
        QTemporaryDir dir;
        QFile file(dir.filePath("settings.ini"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // resize sets the length without writing data, so even the 64 GiB row takes next to no
        // disk space.
        QVERIFY(file.resize(size));
        file.close();
        const platform::storefile::ReadResult read = platform::storefile::read(file.fileName());
        QCOMPARE(read.ok(), ok);
        // A file over the limit gives no content at all, not its first mebibyte.
        QCOMPARE(read.content.size(), ok ? size : 0);
    }

    // Root rewriting a user's file (sudo -E with the user's HOME) leaves it the user's, readable to the
    // user and to nobody else as before.
    void rewrittenFileKeepsOwnerAndMode_data()
    {
        QTest::addColumn<mode_t>("mode");
        QTest::addColumn<std::optional<mode_t>>("given");
        QTest::addColumn<mode_t>("expected");
        QTest::newRow("0600") << mode_t(0600) << std::optional<mode_t>() << mode_t(0600);
        QTest::newRow("0640") << mode_t(0640) << std::optional<mode_t>() << mode_t(0640);
        // A mode passed by the caller wins over the one the file has: 0604 on disk and 0644 given
        // end as 0644. Without one, the file's own mode is carried over.
        QTest::newRow("0604, given 0644") << mode_t(0604) << std::optional<mode_t>(0644) << mode_t(0644);
    }
    void rewrittenFileKeepsOwnerAndMode()
    {
        QFETCH(mode_t, mode);
        QFETCH(std::optional<mode_t>, given);
        QFETCH(mode_t, expected);
        const std::optional<std::pair<uid_t, gid_t>> user = otherUser();
        if (::geteuid() != 0 || !user)
            QSKIP("giving a file to another user needs root and a user nobody");
        QTemporaryDir dir;
        // QTemporaryDir makes its folder for its owner alone. Without this the other user could
        // not reach the file, and the cat below would fail whatever the file's mode.
        QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
        const QString path = dir.filePath("kdeglobals");
        QVERIFY(put(path, Old));
        const QByteArray name = QFile::encodeName(path);
        QVERIFY(::chown(name.constData(), user->first, user->second) == 0);
        QVERIFY(::chmod(name.constData(), mode) == 0);

        QVERIFY(platform::storefile::write(path, New, given));

        const struct stat after = statOf(path);
        QCOMPARE(after.st_uid, user->first);
        QCOMPARE(after.st_gid, user->second);
        QCOMPARE(after.st_mode & 07777, expected);
        // The user reads the file as before.
        QProcess cat;
        // Reading as the user, with no extra groups, proves real access and not just the right
        // numbers in the inode.
        cat.start("setpriv", {"--reuid", QString::number(user->first), "--regid", QString::number(user->second),
                              "--clear-groups", "cat", path});
        QVERIFY(cat.waitForFinished(10000));
        QCOMPARE(cat.exitCode(), 0);
        QCOMPARE(cat.readAllStandardOutput(), New);
    }

    // Root writing or removing for the owner of another user's home: only what is that user's own, never
    // through a link to a file of root's, never anything made, and the mode as it was.
    void forTheHomesOwnerOnly_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("the user's own 0600 file") << "own" << true;
        QTest::newRow("the user's link to their own file") << "link-own" << true;
        QTest::newRow("the user's link to a root-only file") << "link-root" << false;
        QTest::newRow("a file of root's in the home") << "root" << false;
        QTest::newRow("nothing there") << "missing" << false;
    }
    void forTheHomesOwnerOnly()
    {
        QFETCH(QString, layout);
        QFETCH(bool, allowed);
        const std::optional<std::pair<uid_t, gid_t>> user = otherUser();
        if (::geteuid() != 0 || !user)
            QSKIP("another user's home needs root and a user nobody");
        // Writing and removing both start from a freshly built folder, since either one changes
        // the layout.
        for (const bool removing : {false, true}) {
            QTemporaryDir dir;
            const QString home = dir.filePath("home");
            const QString path = home + "/kdeglobals";
            // The user's own target lies inside the home. The other one lies beside it and stays
            // root's, so following the link would leave the home.
            const QString target = layout == "link-own" ? home + "/dotfiles-kdeglobals" : dir.filePath("secret");
            QVERIFY(QDir().mkpath(home));
            if (layout == "own" || layout == "root")
                QVERIFY(put(path, Old));
            if (layout.startsWith("link")) {
                QVERIFY(put(target, Old));
                QVERIFY(QFile::link(target, path));
            }
            // lchown changes a link itself and not its target. With "link-root" the user thus owns
            // the home and the link but not the secret, with "root" they own the home alone, and
            // with "missing" nothing changes hands.
            for (const QString &mine : {home, path, layout == "link-own" ? target : QString()}) {
                if (!mine.isEmpty() && layout != "missing" && (mine != path || layout != "root"))
                    QVERIFY(::lchown(QFile::encodeName(mine).constData(), user->first, user->second) == 0);
            }
            const QString file = layout.startsWith("link") ? target : path;
            if (layout != "missing")
                QVERIFY(::chmod(QFile::encodeName(file).constData(), 0600) == 0);
            const QStringList before = QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

            if (removing) {
                // Removing what is not there counts as success, although writing there is refused.
                QCOMPARE(platform::storefile::remove(path, user->first), allowed || layout == "missing");
                // exists follows links and says no for one whose target is gone, so the link
                // itself has to be asked about separately.
                QCOMPARE(QFileInfo::exists(path) || QFileInfo(path).isSymLink(), !allowed && layout != "missing");
                if (layout.startsWith("link"))
                    QCOMPARE(contentOf(target), Old); // the link goes, never what it leads to
                continue;
            }
            // An empty refusal means allowed. It is asked for before the write, while the layout
            // is still untouched, and the two answers must agree.
            QCOMPARE(platform::storefile::refusalForUser(path, user->first).isEmpty(), allowed);
            QCOMPARE(platform::storefile::writeForUser(path, New, user->first), allowed);
            QCOMPARE(QDir(home).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
            if (layout != "missing") {
                QCOMPARE(contentOf(file), allowed ? New : Old);
                const struct stat after = statOf(file);
                QCOMPARE(after.st_mode & 07777, mode_t(0600));
                QCOMPARE(after.st_uid, layout == "link-root" || layout == "root" ? uid_t(0) : user->first);
            }
        }
    }

    // A user who cannot hand a file to its owner's group does not take the file over.
    void ownerThatCannotBeKeptRefuses()
    {
        // Root prepares a root-owned file in a folder of the other user, then has that user
        // attempt the write from a separate process.
        const std::optional<std::pair<uid_t, gid_t>> user = otherUser();
        if (::geteuid() != 0 || !user)
            QSKIP("a file of a group the writer is not in needs root to make, and a user nobody");
        QTemporaryDir dir;
        const QString path = dir.filePath("kdeglobals");
        QVERIFY(put(path, Old));
        // Mode 0666 lets the other user write the file's content, so a refusal cannot be put down
        // to the file's permissions.
        QVERIFY(::chmod(QFile::encodeName(path).constData(), 0666) == 0);
        // The folder is the other user's: they may replace the file, but not give the new one root's group.
        QVERIFY(::chown(QFile::encodeName(dir.path()).constData(), user->first, user->second) == 0);
        // This very test, as the other user, writes through the helper.
        QProcess writer;
        // The variable makes the child's main take its writing branch; without it the child would
        // run the whole test suite.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMIRA_STOREFILE_WRITE", path);
        writer.setProcessEnvironment(env);
        writer.start("setpriv", {"--reuid", QString::number(user->first), "--regid", QString::number(user->second),
                                 "--clear-groups", QCoreApplication::applicationFilePath()});
        QVERIFY(writer.waitForFinished(10000));
        // The child exits with 0 either way, so its printed word carries the verdict.
        QCOMPARE(writer.readAllStandardOutput().trimmed(), QByteArray("refused"));
        QCOMPARE(contentOf(path), Old);
        QCOMPARE(statOf(path).st_uid, uid_t(0));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"kdeglobals"});
    }

    void newFileTakesTheUmaskOrTheModeGiven_data()
    {
        QTest::addColumn<std::optional<mode_t>>("given");
        QTest::addColumn<mode_t>("expected");
        // A new file starts from 0666, and umask 027 takes away group write and everything for
        // others: 0666 & ~027 is 0640. A given mode is not narrowed by the umask.
        QTest::newRow("umask 027") << std::optional<mode_t>() << mode_t(0640);
        QTest::newRow("given 0644") << std::optional<mode_t>(0644) << mode_t(0644);
    }
    void newFileTakesTheUmaskOrTheModeGiven()
    {
        QFETCH(std::optional<mode_t>, given);
        QFETCH(mode_t, expected);
        QTemporaryDir dir;
        // The umask belongs to the whole process. It is put back before the first check, because a
        // failing QVERIFY returns at once and would leave it changed for later tests.
        const mode_t mask = ::umask(027);
        const bool written = platform::storefile::write(dir.filePath("new"), New, given);
        ::umask(mask);
        QVERIFY(written);
        QCOMPARE(statOf(dir.filePath("new")).st_mode & 07777, expected);
    }

    // Out of room: the write fails and the old file stays whole, also for content larger than any
    // write buffer and a disk with a few pages left.
    void fullFileSystemKeepsTheOldFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("spare");
        QTest::newRow("no room, small file") << New << qint64(0);
        // 65536 bytes against 8192 spare: the write can begin and then runs out partway, unlike
        // the rows where nothing is spare.
        QTest::newRow("two pages, 64 KiB") << QByteArray(64 * 1024, 'k') << qint64(8192);
        QTest::newRow("no room, through a symlink") << New << qint64(0);
    }
    void fullFileSystemKeepsTheOldFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, spare);
        QTemporaryDir dir;
        const QString disk = dir.filePath("disk");
        QVERIFY(QDir().mkdir(disk));
        // Declared after dir and so destroyed before it, while the folder it was given still
        // exists.
        const SmallFileSystem fs(disk, 256);
        if (!fs.error().isEmpty())
            QSKIP(qPrintable(fs.error()));
        const QString file = disk + "/kdeglobals";
        // The old file must be in place before the disk is filled, or there would be no room for
        // it.
        QVERIFY(put(file, Old));
        QVERIFY(fs.fill("filler", spare));
        QString path = file;
        // The link lies outside the small disk, where there is room. A new file prepared beside
        // the link, not beside its target, would not meet the full disk.
        if (QByteArray(QTest::currentDataTag()).contains("symlink")) {
            path = dir.filePath("kdeglobals");
            QVERIFY(QFile::link(file, path));
        }

        QVERIFY(!platform::storefile::write(path, content));
        QCOMPARE(contentOf(file), Old);
        // A failed write must also clear away whatever it had begun.
        QCOMPARE(QDir(disk).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"filler", "kdeglobals"}));
        // With room again, the same write goes through.
        QVERIFY(QFile::remove(disk + "/filler"));
        QVERIFY(platform::storefile::write(path, content));
        QCOMPARE(contentOf(file), content);
    }
};

// Written out in place of the usual QTest macro because the helper role must be decided before any
// test object exists.
int main(int argc, char **argv)
{
    // The other user's side of ownerThatCannotBeKeptRefuses.
    if (qEnvironmentVariableIsSet("VELMIRA_STOREFILE_WRITE")) {
        const bool written = platform::storefile::write(qEnvironmentVariable("VELMIRA_STOREFILE_WRITE"), New);
        std::puts(written ? "written" : "refused");
        return 0;
    }
    QCoreApplication app(argc, argv);
    TestStoreFile test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_storefile.moc"
