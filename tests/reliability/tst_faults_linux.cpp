#include "Descriptors.h"
#include "FakeDesktopShell.h"
#include "FakeSysfs.h"
#include "FormFixture.h"
#include "ModalBoxes.h"
#include "ScopedEnv.h"
#include "SmallFileSystem.h"

#include "mainwindow/Form.h"
#include "mainwindow/ProgramState.h"
#include "platform/LinuxPlatform.h"
#include "platform/stores/XdgAutostart.h"

#include <QSystemTrayIcon>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The fake system, but with the real autostart writer.
class RealAutostartPlatform : public platform::FakePlatform {
public:
    void setAutostart(bool enabled, const QString &path) override
    {
        FakePlatform::setAutostart(enabled, path);
        platform::LinuxPlatform().setAutostart(enabled, path);
    }
};

} // namespace

// Bad device nodes, descriptors and folders met by the Linux platform's real code.
class TestFaultsLinux : public QObject {
    Q_OBJECT

private slots:
    void deviceNodeRefusesWriting()
    {
        FakeSysfs fs;
        fs.addNode("hidraw0", FakeSysfs::kFrameUevent, descriptors::touchFrame(), false);
        const QString node = fs.dev() + "/hidraw0";
        if (::geteuid() == 0) {
            // Root passes every file mode; a folder in the node's place is refused even for root.
            QVERIFY(QDir().mkpath(node));
        } else {
            FakeSysfs::write(node, QByteArray());
            QVERIFY(::chmod(QFile::encodeName(node).constData(), 0444) == 0);
        }
        FormOn<HidrawPlatform> f(std::in_place, fs.sys(), fs.dev());
        HidrawPlatform &host = f.host;
        Form &form = f.makeShown();
        ModalBoxes boxes;
        boxes.answerNext("Yes");
        QTest::mouseClick(form.findChild<QPushButton *>("pushButton_Clear"), Qt::LeftButton);
        QCOMPARE(boxes.texts(), QStringList({"Confirm to <b>remove</b> calibration?",
                                             "No device found, please check connection!"}));
        QCOMPARE(host.sleeps, std::vector<int>{600}); // it was found, then could not be written
        QTest::mouseClick(form.findChild<QPushButton *>("pushButton_Change"), Qt::LeftButton);
        QCOMPARE(boxes.texts().last(), QStringLiteral("No device found, please check connection!"));
        QCOMPARE(form.findChild<QPushButton *>("pushButton_Change")->text(), QStringLiteral("Change to Single Touch"));
        if (::geteuid() != 0)
            QCOMPARE(fs.written("hidraw0"), QByteArray());
    }

    void hostileDescriptorsMatchNothing_data()
    {
        QTest::addColumn<QByteArray>("descriptor");
        QByteArray hundreds;
        for (int i = 0; i < 400; ++i)
            hundreds += QByteArray::fromHex("06 00 ff 09 00 a1 01 85 06 75 08 95 3f 91 02 c0");
        QTest::newRow("hundreds of collections") << hundreds;
        // 0xFFFF fields of 0xFFFF bits: a report far beyond what a 16-bit length holds.
        QTest::newRow("report over 64 KiB") << QByteArray::fromHex("06 00 ff 09 00 a1 01 85 06 76 ff ff 96 ff ff 91 02 c0");
        QTest::newRow("truncated") << descriptors::touchFrame().left(descriptors::touchFrame().size() - 3);
    }
    void hostileDescriptorsMatchNothing()
    {
        QFETCH(QByteArray, descriptor);
        FakeSysfs fs;
        fs.addNode("hidraw0", FakeSysfs::kFrameUevent, descriptor);
        FormOn<HidrawPlatform> f(std::in_place, fs.sys(), fs.dev());
        HidrawPlatform &host = f.host;
        Form &form = f.make();
        ModalBoxes boxes;
        boxes.answerNext("Yes");
        QTest::mouseClick(form.findChild<QPushButton *>("pushButton_Clear"), Qt::LeftButton);
        QCOMPARE(boxes.texts().last(), QStringLiteral("No device found, please check connection!"));
        QVERIFY(host.sleeps.empty()); // nothing matched, so nothing was opened
        QCOMPARE(fs.written("hidraw0"), QByteArray());
    }

    void unwritableAutostartFolderLeavesTrayModeWorking()
    {
        // A file where the folder should be: refused even for root.
        QTemporaryDir dir;
        FakeSysfs::write(dir.filePath("blocker"), "not a folder");
        ScopedEnv dirs("XDG_CONFIG_DIRS", dir.filePath("blocker/xdg").toUtf8());
        // Where the user's own entry goes instead, blocked too.
        ScopedEnv home("XDG_CONFIG_HOME", dir.filePath("blocker/config").toUtf8());
        FormOn<RealAutostartPlatform> f("[config]\nsystray=1\n");
        RealAutostartPlatform &host = f.host;
        Form &form = f.make();
        QCOMPARE(host.autostartWrites.size(), size_t(1));
        QVERIFY(host.autostartWrites[0].enabled);
        QVERIFY(!QFileInfo::exists(dir.filePath("blocker/xdg")));
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"blocker"});

        auto *icon = form.findChild<QSystemTrayIcon *>();
        QVERIFY(icon && icon->isVisible());
        QCOMPARE(form.findChild<QPushButton *>("pushButton_Exit")->text(), QStringLiteral("Hide to tray"));
        f.showExposed();
        QVERIFY(!form.close()); // hides to the tray instead
        QVERIFY(!form.isVisible());
        QCOMPARE(f.shell.balloons.back().title, QStringLiteral("Touchscreen Info"));
        QTest::qWait(700); // the watch takes its reference at its first tick
        f.shell.desktop = QSize(1280, 720);
        QTRY_COMPARE_WITH_TIMEOUT(f.shell.balloons.back().text,
                                  QStringLiteral("Display resolution changed, you may need to recalibrate."), 3000);
    }

    // A full disk under the autostart entry: the entry that was there stays whole (an emptied entry
    // would start nothing at the next logon, or the old program where it was switched off).
    void fullDiskKeepsTheAutostartEntry_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::newRow("switched on") << true;
        QTest::newRow("switched off") << false;
    }
    void fullDiskKeepsTheAutostartEntry()
    {
        QFETCH(bool, enabled);
        QTemporaryDir dir;
        const SmallFileSystem fs(dir.path(), 64);
        if (!fs.error().isEmpty())
            QSKIP(qPrintable(fs.error()));
        const QString entry = dir.filePath("autostart/Quorvex.desktop");
        const QByteArray old = platform::xdg::nativeAutostartEntry(!enabled, "/opt/velmira/velmira-calibration");
        QVERIFY(QDir().mkpath(dir.filePath("autostart")));
        FakeSysfs::write(entry, old);
        QVERIFY(fs.fill("filler"));

        platform::xdg::writeAutostartEntry(entry, enabled, "/opt/velmira/velmira-calibration");

        QFile file(entry);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), old);
        QCOMPARE(QDir(dir.filePath("autostart")).entryList(QDir::Files | QDir::Hidden), QStringList{"Quorvex.desktop"});
    }
};

QTEST_MAIN(TestFaultsLinux)
#include "tst_faults_linux.moc"
