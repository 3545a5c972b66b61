/*
 * Exercises the record that ties a touch frame to its screen through two calls: rememberScreen
 * writes an entry and explains a refusal in a text, storedScreenOf reads the entry back or gives
 * nothing. The tests build their files in a QTemporaryDir, run the pair on them and, where side
 * effects matter, look at the file system directly through contentOf, typeOf or stat. One test
 * needs to run as root and another must not, so a single run skips at least one of them.
 */
#include "calibration/FrameScreens.h"

#include "FileObstacles.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The serial A1B2 is what the record is filed under: hostileFiles writes a [serial A1B2] section
// by hand and expects it to be found for this frame.
const controller::FrameIdentity Frame{"/dev/hidraw3#0", "/dev/hidraw3", "A1B2", "1-4.2"};
const calibration::StoredScreen Right{"DUMMY1", "VLM", "Desk 24", "0042"};

QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Uses lstat so that a link is reported as a link and not as what it points to; 0 means that
// nothing could be examined there.
mode_t typeOf(const QString &path)
{
    struct stat st = {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

} // namespace

// The record of each frame's screen where a careless or hostile set-up has put something else: nothing
// blocks, nothing but a regular file (or a missing one) is written, and what is there stays.
class TestFrameScreensFile : public QObject {
    Q_OBJECT

private slots:
    void roundTripMakesTheFolder()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("config/velmira-calibration/frame-screens");
        QVERIFY(!calibration::storedScreenOf(path, Frame));
        QString failure;
        QVERIFY2(calibration::rememberScreen(path, Frame, Right, failure), qPrintable(failure));
        QCOMPARE(*calibration::storedScreenOf(path, Frame), Right);
        // Another frame joins, the first stays; the same screen again changes nothing.
        const controller::FrameIdentity other{"/dev/hidraw4#0", "/dev/hidraw4", {}, "1-4.3"};
        QVERIFY(calibration::rememberScreen(path, other, {"DUMMY0", {}, {}, {}}, failure));
        const QByteArray both = contentOf(path);
        QVERIFY(calibration::rememberScreen(path, Frame, Right, failure));
        QCOMPARE(contentOf(path), both);
        QCOMPARE(calibration::storedScreenOf(path, other)->name, QStringLiteral("DUMMY0"));
        QCOMPARE(*calibration::storedScreenOf(path, Frame), Right);
        // A frame with neither serial nor USB path is not remembered, and says why.
        QVERIFY(!calibration::rememberScreen(path, {"/dev/hidraw5#0", "/dev/hidraw5", {}, {}}, Right, failure));
        QVERIFY(failure.contains("neither a serial number nor a USB path"));
        QCOMPARE(contentOf(path), both);
    }

    void hostileFiles_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("writable");
        QTest::newRow("a FIFO") << "fifo" << false;
        QTest::newRow("a folder") << "folder" << false;
        QTest::newRow("a socket") << "socket" << false;
        QTest::newRow("the zero device") << "zero" << false;
        QTest::newRow("a dangling link") << "dangling link" << false;
        QTest::newRow("a link to a FIFO") << "link to fifo" << false;
        QTest::newRow("a file beyond 1 MiB") << "huge" << false;
        QTest::newRow("garbage") << "garbage" << true;
        QTest::newRow("a link to a regular file (a dotfile manager's)") << "link to regular" << true;
    }
    void hostileFiles()
    {
        QFETCH(QString, what);
        QFETCH(bool, writable);
        QTemporaryDir dir;
        const QString path = dir.filePath("frame-screens");
        QString why;
        QByteArray content = "[serial A1B2]\noutput=DUMMY0\n";
        if (what == "garbage") {
            // The unclosed last header names this frame's serial but must not count as its
            // section, so the read finds nothing. None of this, nor the NUL put in below, may stop
            // the later write.
            content = QByteArray(4096, '\xFF') + "\n[\n=\n[serial A1B2\n";
            content[100] = '\0';
        }
        const QString made = what == "huge" ? QStringLiteral("regular") : what == "garbage" ? QStringLiteral("regular") : what;
        if (what == "huge")
            content = QByteArray(1024 * 1024 + 1, '#');
        if (!makeObstacle(path, made, content, why))
            QSKIP(qPrintable(why.isEmpty() ? "cannot make " + what : why));
        // Taken before either call, so that the comparison below notices a link that was replaced
        // by a regular file.
        const mode_t type = typeOf(path);
        const QString target = path + ".target";

        // The clock covers both the read and the write, since opening a FIFO in the ordinary
        // blocking way waits for a peer that never comes.
        QElapsedTimer timer;
        timer.start();
        const std::optional<calibration::StoredScreen> read = calibration::storedScreenOf(path, Frame);
        // DUMMY0 was put in the content above under the frame's serial, so getting it back shows
        // that the link was followed.
        if (what == "link to regular")
            QCOMPARE(read->name, QStringLiteral("DUMMY0"));
        else
            QVERIFY(!read);
        QString failure;
        QCOMPARE(calibration::rememberScreen(path, Frame, Right, failure), writable);
        QVERIFY(timer.elapsed() < 2000); // a FIFO never blocks it
        QCOMPARE(failure.isEmpty(), writable);
        // What stood there stands there still: the same kind of thing, a link stays a link.
        QCOMPARE(typeOf(path), type);
        if (writable) {
            QCOMPARE(*calibration::storedScreenOf(path, Frame), Right);
            // The new record has to land in the target behind the link; a write that replaced the
            // link would leave DUMMY0 there.
            if (what == "link to regular")
                QVERIFY(contentOf(target).contains("output=DUMMY1"));
        } else if (what == "huge") {
            QCOMPARE(QFileInfo(path).size(), content.size());
        }
    }

    void unwritableFolderIsReported()
    {
        if (::geteuid() == 0)
            QSKIP("root writes into any folder");
        QTemporaryDir dir;
        // Read and search permission without write: the folder can be looked into, but
        // velmira-calibration cannot be created in it.
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        QString failure;
        QVERIFY(!calibration::rememberScreen(dir.filePath("velmira-calibration/frame-screens"), Frame, Right, failure));
        QVERIFY(failure.contains("cannot be made"));
        QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    // Root started with another user's HOME (sudo -E) rewrites only that user's own file there and makes
    // nothing the user could neither change nor remove.
    void rootInAnotherUsersHome()
    {
        const passwd *nobody = ::getpwnam("nobody");
        if (::geteuid() != 0 || !nobody)
            QSKIP("another user's home needs root and a user nobody");
        QTemporaryDir dir;
        const QString home = dir.filePath("home");
        QVERIFY(QDir().mkpath(home + "/.config"));
        // Root has just created both levels, so they are handed to nobody; the place where the new
        // folder would go then belongs to another user.
        for (const QString &mine : {home, home + "/.config"})
            QVERIFY(::chown(QFile::encodeName(mine).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        const QString path = home + "/.config/velmira-calibration/frame-screens";
        QString failure;
        // Neither the folder nor the file exists yet, so remembering the screen would mean
        // creating both as root.
        QVERIFY(!calibration::rememberScreen(path, Frame, Right, failure));
        QVERIFY2(failure.contains("root makes nothing"), qPrintable(failure));
        QVERIFY(!QFileInfo::exists(home + "/.config/velmira-calibration"));

        // The user's own file is rewritten and stays theirs.
        QVERIFY(QDir().mkpath(QFileInfo(path).path()));
        QVERIFY(makeObstacle(path, "regular", "", failure));
        for (const QString &mine : {QFileInfo(path).path(), path})
            QVERIFY(::chown(QFile::encodeName(mine).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
        QVERIFY2(calibration::rememberScreen(path, Frame, Right, failure), qPrintable(failure));
        struct stat st = {};
        QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
        // A fresh file made by root and put in place of the old one would show up here as uid 0.
        QCOMPARE(st.st_uid, nobody->pw_uid);
        QCOMPARE(*calibration::storedScreenOf(path, Frame), Right);

        // A file of root's there is not the user's to have had written.
        QVERIFY(::chown(QFile::encodeName(path).constData(), 0, 0) == 0);
        QVERIFY(!calibration::rememberScreen(path, {"/dev/hidraw9#0", "/dev/hidraw9", "Z9", {}}, Right, failure));
        QVERIFY(!calibration::storedScreenOf(path, {"/dev/hidraw9#0", "/dev/hidraw9", "Z9", {}}));
    }
};

QTEST_MAIN(TestFrameScreensFile)
#include "tst_frame_screens_file.moc"
