#include "StartupProbe.h"
#include "platform/stores/XdgAutostart.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

// Starts copies of the real program in folders of their own and reads, from the autostart entry it
// writes once its window is built, what it made of the settings.ini beside it.
class TestProgramFolder : public QObject {
    Q_OBJECT

private slots:
    void settingsBesideTheProgram_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QByteArray>("folder");  // where the program file lies, below the temporary folder
        QTest::addColumn<QString>("settings");   // "file", "fifo" or "folder"
        QTest::addColumn<bool>("trayMode");      // what the entry must say
        QTest::addColumn<bool>("withoutProc");   // started in a mount namespace without /proc
        QTest::newRow("plain folder") << "plain" << QByteArray("Touch Tool") << "file" << true << false;
        QTest::newRow("folder name not UTF-8") << "plain" << QByteArray("M\xfcller \xff") << "file" << true << false;
        QTest::newRow("started through a bin/ symlink")
            << "bin-link" << QByteArray("lib/velmira-calibration") << "file" << true << false;
        QTest::newRow("settings.ini is a FIFO") << "plain" << QByteArray("fifo") << "fifo" << false << false;
        QTest::newRow("settings.ini is a folder") << "plain" << QByteArray("folder") << "folder" << false << false;
        // The file is read through its descriptor, which needs no /proc.
        QTest::newRow("plain folder, no /proc") << "plain" << QByteArray("Touch Tool") << "file" << true << true;
        QTest::newRow("started through a bin/ symlink, no /proc")
            << "bin-link" << QByteArray("lib/velmira-calibration") << "file" << true << true;
        QTest::newRow("settings.ini is a FIFO, no /proc") << "plain" << QByteArray("fifo") << "fifo" << false << true;
    }
    void settingsBesideTheProgram()
    {
        QFETCH(QString, layout);
        QFETCH(QByteArray, folder);
        QFETCH(QString, settings);
        QFETCH(bool, trayMode);
        QFETCH(bool, withoutProc);
        // The entry that tells what the program read is the one for every user, root's to write (the
        // user's own mapped to root in a namespace of its own).
        if (::geteuid() != 0 && !withoutProc)
            QSKIP("only root writes the entry for every user");
        QStringList launcher;
        if (withoutProc) {
            launcher = QStringList{"unshare", "--mount", "--propagation", "private"};
            if (::geteuid() != 0)
                launcher << "--user" << "--map-root-user";
            if (QProcess::execute(launcher.first(), launcher.mid(1) + QStringList{"true"}) != 0)
                QSKIP("no mount namespace can be made here");
            launcher << "sh" << "-c" << R"(umount -l /proc && [ ! -e /proc/self ] && exec "$@")" << "sh";
        }

        QTemporaryDir tmp;
        const StartupProbe probe;
        const QByteArray root = QFile::encodeName(QDir(tmp.path()).canonicalPath());
        // Laid out under an ASCII name, since QFile cannot name the other, then renamed into place.
        const QString staging = tmp.filePath("staging");
        QVERIFY(QDir().mkpath(staging));
        QVERIFY(QFile::copy(StartupProbe::binary("velmira-calibration"), staging + "/velmira-calibration"));
        const QString ini = staging + "/settings.ini";
        if (settings == "file") {
            QFile file(ini);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[config]\nsystray=1\ncaliModeSelect=136\n");
        } else if (settings == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
        } else {
            QVERIFY(QDir().mkdir(ini));
        }
        const QByteArray programFolder = root + '/' + folder;
        QVERIFY(QDir().mkpath(QFile::decodeName(programFolder.left(programFolder.lastIndexOf('/')))));
        QCOMPARE(std::rename(QFile::encodeName(staging).constData(), programFolder.constData()), 0);
        // Back under its ASCII name at the end, so that QTemporaryDir can remove it.
        const auto restore = qScopeGuard([&] { std::rename(programFolder.constData(), QFile::encodeName(staging).constData()); });
        const QByteArray program = programFolder + "/velmira-calibration";

        // Started by an ASCII name (QProcess takes a QString): a link to the program, or the bin/ link.
        QString start = tmp.filePath("start");
        if (layout == "bin-link") {
            QVERIFY(QDir().mkdir(tmp.filePath("bin")));
            start = tmp.filePath("bin/velmira-calibration");
            QVERIFY(QFile::link("../lib/velmira-calibration/velmira-calibration", start));
        } else {
            QCOMPARE(::symlink(program.constData(), QFile::encodeName(start).constData()), 0);
        }

        QProcess process;
        const auto stop = qScopeGuard([&] {
            process.kill();
            process.waitForFinished();
        });
        process.setProcessEnvironment(probe.environment());
        if (launcher.isEmpty())
            process.start(start, {"-bg"});
        else
            process.start(launcher.first(), launcher.mid(1) + QStringList{start, "-bg"});
        QVERIFY(process.waitForStarted());
        QFile entry(probe.config.filePath("xdg/autostart/Quorvex.desktop"));
        QTRY_VERIFY_WITH_TIMEOUT(entry.exists(), 15000);
        QTRY_VERIFY(entry.size() > 0);
        QCOMPARE(process.state(), QProcess::Running);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        QCOMPARE(entry.readAll(), platform::xdg::nativeAutostartEntry(trayMode, program));
    }
};

QTEST_GUILESS_MAIN(TestProgramFolder)
#include "tst_program_folder.moc"
