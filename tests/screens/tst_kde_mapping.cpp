#include "platform/screens/KdeInputConfig.h"
#include "platform/screens/KdeMapping.h"
#include "platform/files/StoreFile.h"

#include "FileObstacles.h"
#include "PrivateBus.h"
#include "ReadFile.h"
#include "ScopedEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using platform::FrameMappingResult;
using Outcome = FrameMappingResult::Outcome;
using platform::kde::InputDevice;

// Lets the enum be a column type in test tables. The macro specialises a Qt template and therefore
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Outcome)

namespace {

const QString Touchscreen = QStringLiteral("Velmira Touch Frame");
const QString Pointer = QStringLiteral("Velmira Touch Frame Mouse");
// The group holds the ids in decimal, while sysfs and frameAt use hexadecimal: 0x3c5a is 15450 and
// 0x7d12 is 32018.
const QByteArray TouchGroup = "[Libinput][15450][32018][Velmira Touch Frame]";
const QByteArray PointerGroup = "[Libinput][15450][32018][Velmira Touch Frame Mouse]";

// KDE's own tools, in a UTF-8 locale (they take their arguments in the locale's encoding), on the
// configuration folders given, nothing else of the machine's.
QByteArray runTool(const QString &program, const QStringList &arguments, const QString &configHome = QString(),
                   const QString &configDirs = QString())
{
    // The child gets a changed copy of the environment; the test's own stays as it is.
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LC_ALL", "C.UTF-8");
    // Without a configuration home the tool keeps the inherited folders, which suits calls that
    // name a file by its full path. An empty configDirs is still set, but takes effect only
    // together with a home.
    if (!configHome.isEmpty()) {
        env.insert("XDG_CONFIG_HOME", configHome);
        env.insert("XDG_CONFIG_DIRS", configDirs);
    }
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    // A failure comes back as text in angle brackets. It matches none of the expected outputs, so
    // the comparison fails and shows the tool's own error message.
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return "<" + program.toUtf8() + " failed: " + process.readAllStandardError() + ">";
    return process.readAllStandardOutput();
}

// One --group for each level of nesting, outermost first. A bracketed header passed as a single
// name would be taken as one group with brackets in it.
QStringList groupArguments(const QString &name)
{
    return {"--group", "Libinput", "--group", "15450", "--group", "32018", "--group", name, "--key", "OutputName"};
}

// A hidraw node with the input devices the kernel made for it, each with its event node.
struct FrameTree {
    // Owns everything a test puts on disk, configuration folders included, and removes it when the
    // tree goes out of scope.
    QTemporaryDir dir;
    QString hidrawClass() const { return dir.filePath("sys/class/hidraw"); }

    // Builds one input device below a hidraw node. The default ids are those of frameAt, and a
    // negative event number makes a device without an event node. The helper returns void because
    // QVERIFY leaves by a plain return; that ends the helper and marks the test failed, but the
    // calling test goes on.
    void addInput(const QString &node, int input, const QByteArray &name, int event, const QByteArray &vendor = "3c5a",
                  const QByteArray &product = "7d12")
    {
        const QString folder = QStringLiteral("%1/%2/device/input/input%3").arg(hidrawClass(), node).arg(input);
        QVERIFY(QDir().mkpath(folder + "/id"));
        if (event >= 0)
            QVERIFY(QDir().mkpath(QStringLiteral("%1/event%2").arg(folder).arg(event)));
        // Sysfs attributes end in a newline, so the reader has to strip it before the name can
        // match a group.
        write(folder + "/name", name + '\n');
        write(folder + "/id/vendor", vendor + '\n');
        write(folder + "/id/product", product + '\n');
    }
    // The frame as hid-multitouch presents it: a touchscreen and a pointer.
    void addFrame(const QString &node, int firstInput, int firstEvent)
    {
        // The second device takes the next numbers: addFrame("hidraw3", 7, 5) gives input7 with
        // event5 for the touchscreen and input8 with event6 for the pointer. The expected KWin
        // messages rely on this.
        addInput(node, firstInput, Touchscreen.toUtf8(), firstEvent);
        addInput(node, firstInput + 1, Pointer.toUtf8(), firstEvent + 1);
    }
    static void write(const QString &path, const QByteArray &content)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
};

// The ids must stay equal to the defaults of addInput and to the decimal numbers in the group
// constants.
platform::FrameDevice frameAt(const QString &node)
{
    platform::FrameDevice frame;
    frame.path = "/dev/" + node;
    frame.vendorId = 0x3c5a;
    frame.productId = 0x7d12;
    return frame;
}

// The checks in this suite look at the name; the geometry merely fills in a complete screen.
platform::DesktopScreen screenNamed(const QString &name)
{
    platform::DesktopScreen screen;
    screen.name = name;
    screen.x = 1920;
    screen.width = 1920;
    screen.height = 1080;
    return screen;
}

} // namespace

class TestKdeMapping : public QObject {
    Q_OBJECT

private slots:
    // The group KWin reads for a device, written as KConfig writes it: kwriteconfig5 makes the same file
    // from nothing, and kreadconfig5 finds OutputName in ours.
    void deviceGroup_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("header");
        QTest::newRow("plain") << Touchscreen << TouchGroup;
        // A bare closing bracket would end this part of the header early, so both brackets are
        // stored as hexadecimal escapes.
        QTest::newRow("brackets") << QStringLiteral("Velmira [IR] Frame]")
                                  << QByteArray("[Libinput][15450][32018][Velmira \\x5bIR\\x5d Frame\\x5d]");
        // UTF-8 bytes are stored as they are. The literal is split after \x89 because the c of
        // "cran" is a hexadecimal digit and would be read as part of the escape.
        QTest::newRow("non-ASCII") << QStringLiteral("Écran tactile – Velmira")
                                   << QByteArray("[Libinput][15450][32018][\xc3\x89" "cran tactile \xe2\x80\x93 Velmira]");
        // The backslash is doubled since it starts escapes, while an equals sign has no meaning
        // inside a header and stays.
        QTest::newRow("backslash and equals sign") << QStringLiteral("IR\\Frame=2")
                                                   << QByteArray("[Libinput][15450][32018][IR\\\\Frame=2]");
        QTest::newRow("a tab") << QStringLiteral("IR\tFrame") << QByteArray("[Libinput][15450][32018][IR\\tFrame]");
        // KConfig reads [$i] after a group as a lock on it. Escaping the dollar sign keeps a
        // device of that name from locking its parent group.
        QTest::newRow("looks like a lock") << QStringLiteral("$i") << QByteArray("[Libinput][15450][32018][\\x24i]");
    }
    void deviceGroup()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, header);
        const InputDevice device{"event5", name, 0x3c5a, 0x7d12};
        // Starting from empty content shows the exact header and key, with no blank line in front.
        const QByteArray written = platform::kde::withOutputName(QByteArray(), {device}, "DP-2");
        QCOMPARE(written, header + "\nOutputName=DP-2\n");

        QTemporaryDir dir;
        const QString ours = dir.filePath("ours");
        const QString kdes = dir.filePath("kdes");
        FrameTree::write(ours, written);
        // Checks one direction: KDE finds the value in the file made here. The newline is added by
        // the tool's printing.
        QCOMPARE(runTool(KREADCONFIG, QStringList{"--file", ours} + groupArguments(name)), QByteArray("DP-2\n"));
        // Checks the other direction: KDE writes the same setting into a new file, which must then
        // match byte for byte. The tool prints nothing when it succeeds.
        QCOMPARE(runTool(KWRITECONFIG, QStringList{"--file", kdes} + groupArguments(name) + QStringList{"DP-2"}),
                 QByteArray());
        QCOMPARE(readFile(kdes), written);
        // Read back through our own reader too.
        QCOMPARE(platform::kde::outputNameOf({written}, device).output, std::optional<QString>("DP-2"));
    }

    // The rest of kcminputrc stays byte for byte.
    void editsFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("expected");
        // The missing final newline is supplied first, so that the new header does not end up on
        // the last key's line; a blank line then separates the groups.
        QTest::newRow("other groups, comments, spacing, no final newline")
            << QByteArray("# mine\n[Mouse]\ncursorTheme = breeze_cursors\n\n[Libinput][1133][49291][Logitech USB Receiver]\n"
                          "PointerAcceleration=0.2")
            << QByteArray("# mine\n[Mouse]\ncursorTheme = breeze_cursors\n\n[Libinput][1133][49291][Logitech USB Receiver]\n"
                          "PointerAcceleration=0.2\n\n" + TouchGroup + "\nOutputName=DP-2\n");
        // Only the value line is rewritten, losing the spaces around its equals sign. Its place
        // between Enabled and Orientation stays.
        QTest::newRow("the device's group: OutputName rewritten in place, its other keys kept")
            << QByteArray(TouchGroup + "\nEnabled=true\nOutputName = HDMI-A-1\nOrientation=0\n\n[Keyboard]\nNumLock=0\n")
            << QByteArray(TouchGroup + "\nEnabled=true\nOutputName=DP-2\nOrientation=0\n\n[Keyboard]\nNumLock=0\n");
        // \x61 is the letter a, so this header names the same device. Groups have to be compared
        // after unescaping, and the header found is kept as spelled; otherwise a second group for
        // the device would be added.
        QTest::newRow("the group as another writer escaped it")
            << QByteArray("[Libinput][15450][32018][Velmira Touch Fr\\x61me]\nOutputName=HDMI-A-1\n")
            << QByteArray("[Libinput][15450][32018][Velmira Touch Fr\\x61me]\nOutputName=DP-2\n");
        // OutputName[de] is a translated entry and not the key itself, so a plain OutputName is
        // added behind it. The shorter parent group and the longer name ending in Mouse must not
        // match either.
        QTest::newRow("the parent groups, the defaults, another device and translations are others")
            << QByteArray("[Libinput][15450][32018]\nOutputName=HDMI-A-1\n[Libinput][Defaults][Touchpad]\nOutputName=X\n"
                          "[Libinput][15450][32018][Velmira Touch Frame Mouse]\nOutputName=HDMI-A-1\n" + TouchGroup +
                          "\nOutputName[de]=HDMI-A-1\n")
            << QByteArray("[Libinput][15450][32018]\nOutputName=HDMI-A-1\n[Libinput][Defaults][Touchpad]\nOutputName=X\n"
                          "[Libinput][15450][32018][Velmira Touch Frame Mouse]\nOutputName=HDMI-A-1\n" + TouchGroup +
                          "\nOutputName[de]=HDMI-A-1\nOutputName=DP-2\n");
        // This content already ends in a blank line, so no further one is put before the new
        // group.
        QTest::newRow("garbage lines")
            << QByteArray("\x01\x02\xff garbage\n[unterminated\n==\n\n")
            << QByteArray("\x01\x02\xff garbage\n[unterminated\n==\n\n" + TouchGroup + "\nOutputName=DP-2\n");
    }
    void editsFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, expected);
        const InputDevice device{"event5", Touchscreen, 0x3c5a, 0x7d12};
        QCOMPARE(platform::kde::withOutputName(content, {device}, "DP-2"), expected);
    }

    // The devices of the frame's HID device, as KWin names them; one without an event node is none.
    void inputDevices()
    {
        FrameTree tree;
        // The devices are added out of order on purpose. The result must have event7 before
        // event10, whereas sorting the names as text would put event10 first.
        tree.addInput("hidraw3", 12, Touchscreen.toUtf8(), 10);
        tree.addInput("hidraw3", 9, Pointer.toUtf8(), 7);
        // The negative number leaves out the event folder, so this device must not be in the
        // result.
        tree.addInput("hidraw3", 13, "Velmira Touch Frame Keyboard", -1);
        // Belongs to another hidraw node and must not leak into the answer for hidraw3.
        tree.addInput("hidraw4", 14, "Other", 11, "046d", "c52b");
        const std::vector<InputDevice> devices = platform::kde::inputDevicesOf(tree.hidrawClass(), "/dev/hidraw3");
        QCOMPARE(devices.size(), std::size_t(2));
        QCOMPARE(devices[0].sysName, QStringLiteral("event7"));
        QCOMPARE(devices[0].name, Pointer);
        QCOMPARE(devices[1].sysName, QStringLiteral("event10"));
        QCOMPARE(devices[1].name, Touchscreen);
        // The ids are read from hexadecimal text: "3c5a" becomes 15450.
        QCOMPARE(devices[1].vendor, 15450u);
        QCOMPARE(devices[1].product, 32018u);
        // The program names the frame by its controller collection's interface path.
        const std::vector<InputDevice> ofCollection = platform::kde::inputDevicesOf(tree.hidrawClass(), "/dev/hidraw3#1");
        QCOMPARE(ofCollection.size(), std::size_t(2));
        QCOMPARE(ofCollection[1].sysName, QStringLiteral("event10"));
        // An unknown node and a path that is not a hidraw node both give an empty list instead of
        // an error.
        QVERIFY(platform::kde::inputDevicesOf(tree.hidrawClass(), "/dev/hidraw9").empty());
        QVERIFY(platform::kde::inputDevicesOf(tree.hidrawClass(), "/dev/input/event10").empty());
    }

    // Without KWin on the bus the file alone holds the mapping, whatever stands where it belongs.
    void mapsThroughFile_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QByteArray>("machineFile");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("reason"); // a part of it
        // What kreadconfig5 reads for the touchscreen afterwards; null where it would wait on a FIFO.
        QTest::addColumn<QByteArray>("stored");
        // The user's file afterwards (through the link); null: left exactly as it was.
        QTest::addColumn<QByteArray>("written");

        const QByteArray mine = "[Mouse]\ncursorTheme=breeze_cursors\n";
        // Both devices of the frame get a group, touchscreen first, parted by a blank line.
        const QByteArray mapped = TouchGroup + "\nOutputName=DP-2\n\n" + PointerGroup + "\nOutputName=DP-2\n";
        // Even a successful write counts as Failed here, because without KWin running the mapping
        // has no effect yet. The reason carries that difference.
        QTest::newRow("missing") << "missing" << QByteArray() << QByteArray() << Outcome::Failed
                                 << "not yet in effect: KWin applies kcminputrc when it starts" << QByteArray("DP-2\n")
                                 << mapped;
        // The touchscreen's group is changed where it stands, and the pointer's missing group is
        // appended.
        QTest::newRow("mapped elsewhere")
            << "regular" << QByteArray(TouchGroup + "\nOutputName=HDMI-A-1\n") << QByteArray() << Outcome::Failed
            << "not yet in effect" << QByteArray("DP-2\n") << mapped;
        // Nothing needs changing, so the outcome is Mapped even without KWin, and the file must
        // not be rewritten with the same content.
        QTest::newRow("mapped already") << "regular" << mapped << QByteArray() << Outcome::Mapped
                                        << "kcminputrc maps the frame onto DP-2" << QByteArray("DP-2\n") << QByteArray();
        QTest::newRow("link to a regular file") << "link to regular" << mine << QByteArray() << Outcome::Failed
                                                << "not yet in effect" << QByteArray("DP-2\n")
                                                << QByteArray(mine + '\n' + mapped);
        const QByteArray garbage = "\x01\x02\xff garbage\n[unterminated\n==\n";
        QTest::newRow("garbage kept") << "regular" << garbage << QByteArray() << Outcome::Failed << "not yet in effect"
                                      << QByteArray("DP-2\n") << QByteArray(garbage + '\n' + mapped);
        QTest::newRow("FIFO") << "fifo" << QByteArray() << QByteArray() << Outcome::Failed << "cannot be read"
                              << QByteArray() << QByteArray();
        // One byte more than the store accepts. As the whole file is a single comment line,
        // kreadconfig5 finds no value and prints an empty line.
        QTest::newRow("huge file") << "regular" << QByteArray(platform::storefile::MaxSize + 1, '#') << QByteArray()
                                   << Outcome::Failed << "larger than 1 MiB" << QByteArray("\n") << QByteArray();
        QTest::newRow("folder") << "folder" << QByteArray() << QByteArray() << Outcome::Failed << "cannot be read"
                                << QByteArray("\n") << QByteArray();
        // Unlike a missing file, a link leading nowhere is refused, and its target is not created.
        QTest::newRow("dangling link") << "dangling link" << QByteArray() << QByteArray() << Outcome::Failed
                                       << "cannot be read" << QByteArray("\n") << QByteArray();
        // The lock in the machine-wide file makes KConfig ignore the user's value, so writing one
        // would be useless. The tool keeps reporting HDMI-A-1 and the user's file stays as it was.
        QTest::newRow("locked by the administrator")
            << "regular" << mine << QByteArray(TouchGroup + "[$i]\nOutputName=HDMI-A-1\n") << Outcome::Failed
            << "the administrator locked" << QByteArray("HDMI-A-1\n") << QByteArray();
    }
    void mapsThroughFile()
    {
        QFETCH(QString, obstacle);
        QFETCH(QByteArray, content);
        QFETCH(QByteArray, machineFile);
        QFETCH(Outcome, outcome);
        QFETCH(QString, reason);
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, written);

        FrameTree tree;
        tree.addFrame("hidraw3", 7, 5);
        const QString home = tree.dir.filePath("config");
        const QString machine = tree.dir.filePath("xdg");
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(machine));
        // This folder is passed to mapFrame as a configuration folder and to kreadconfig5 as
        // XDG_CONFIG_DIRS, so both see the same administrator's file.
        if (!machineFile.isEmpty())
            FrameTree::write(machine + "/kcminputrc", machineFile);
        const QString file = home + "/kcminputrc";
        QString why;
        if (!makeObstacle(file, obstacle, content, why))
            QSKIP(qPrintable(why));
        // Taken after the obstacle is made and before the mapping, without following a link. The
        // zeroed struct covers a file that does not exist yet.
        struct stat before = {};
        ::lstat(QFile::encodeName(file).constData(), &before);

        // A bus of the test's own: a KWin running on the developer's desktop would otherwise
        // answer and change the outcome.
        PrivateBus bus(PrivateBus::Kind::Session);
        QVERIFY(!bus.address().isEmpty());
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8()); // a bus without KWin
        QElapsedTimer timer;
        timer.start();
        const FrameMappingResult result =
            platform::kde::mapFrame(frameAt("hidraw3"), screenNamed("DP-2"),
                                    platform::kde::MappingSystem{tree.hidrawClass(), home, {machine}, std::nullopt});
        QVERIFY2(timer.elapsed() < 5000, "the mapping waited on something");
        QCOMPARE(result.outcome, outcome);
        QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
        // Expected in every row, also where the file already maps the frame.
        QVERIFY2(result.reason.contains("KWin is not on the session bus"), qPrintable(result.reason));

        // Null and empty are different here: null skips the tool, while a newline expects it to
        // find no value. Rows must keep to QByteArray() for null.
        if (!stored.isNull())
            QCOMPARE(runTool(KREADCONFIG, QStringList{"--file", "kcminputrc"} + groupArguments(Touchscreen), home, machine),
                     stored);
        struct stat after = {};
        ::lstat(QFile::encodeName(file).constData(), &after);
        // A null value means that nothing may have been written; the other branch then compares
        // the file's state instead of its content.
        if (!written.isNull()) {
            QCOMPARE(readFile(file), written);
            QCOMPARE(QFileInfo(file).isSymLink(), obstacle.startsWith("link"));
        } else {
            QCOMPARE(after.st_mode, before.st_mode);
            QCOMPARE(after.st_size, before.st_size);
            // Mode and size would be equal after rewriting the same bytes, so the modification
            // time is what shows such a write.
            QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
        }
    }

    // With KWin on the bus its devices are told, which maps a touchscreen at once.
    void tellsKWin_data()
    {
        QTest::addColumn<QStringList>("kwinDevices");
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<bool>("identicalFrame");
        QTest::addColumn<Outcome>("outcome");
        QTest::addColumn<QString>("reason"); // a part of it; empty: no reason at all
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QByteArray>("stored");

        const QByteArray both = "event5 outputName=DP-2\nevent6 outputName=DP-2\n";
        QTest::newRow("touchscreen and pointer") << QStringList{"event5:touch", "event6:pointer"} << "missing" << false
                                                 << Outcome::Mapped << QString() << both << QByteArray("DP-2\n");
        // Both frames have the same ids and names and therefore share their groups in kcminputrc.
        // KWin can tell them apart by event node for now, but the stored setting cannot.
        QTest::newRow("an identical frame beside it")
            << QStringList{"event5:touch", "event6:pointer"} << "missing" << true << Outcome::Mapped
            << "identical frames share: at the next login, or when one is plugged in, every one of them goes onto DP-2"
            << both << QByteArray("DP-2\n");
        // The opposite of a stored mapping waiting for KWin: KWin is told although the file cannot
        // be used, so the mapping works but will not last.
        QTest::newRow("kcminputrc a FIFO") << QStringList{"event5:touch", "event6:pointer"} << "fifo" << false
                                           << Outcome::Mapped << "KWin maps the frame onto DP-2 now, but not after the next login"
                                           << both << QByteArray();
        // KWin knows only event9, so nothing is recorded, yet the file is still written.
        QTest::newRow("KWin without the frame's devices") << QStringList{"event9:touch"} << "missing" << false
                                                         << Outcome::Failed << "KWin has no input device event5"
                                                         << QByteArray() << QByteArray("DP-2\n");
        // A refusal for one device does not stop the next: the pointer is still told. The outcome
        // is Failed all the same, since the touchscreen is what matters.
        QTest::newRow("KWin refuses the touchscreen")
            << QStringList{"event5:touch:refuse", "event6:pointer"} << "missing" << false << Outcome::Failed
            << "KWin refused outputName for event5" << QByteArray("event6 outputName=DP-2\n") << QByteArray("DP-2\n");
        // After one device gets no answer the rest are not tried, so event6 is missing from the
        // record. Trying them too could cost a full timeout for each.
        QTest::newRow("KWin does not answer") << QStringList{"event5:touch:hang", "event6:touch"} << "missing" << false
                                              << Outcome::Failed << "KWin did not answer for event5" << QByteArray()
                                              << QByteArray("DP-2\n");
        // Both devices accept the setting, but accepting it is not enough: at least one must be a
        // touchscreen to KWin.
        QTest::newRow("no touchscreen among them")
            << QStringList{"event5:pointer", "event6:pointer"} << "missing" << false << Outcome::Failed
            << "KWin takes none of its devices as a touchscreen" << both << QByteArray("DP-2\n");
    }
    void tellsKWin()
    {
        QFETCH(QStringList, kwinDevices);
        QFETCH(QString, obstacle);
        QFETCH(bool, identicalFrame);
        QFETCH(Outcome, outcome);
        QFETCH(QString, reason);
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, stored);

        FrameTree tree;
        tree.addFrame("hidraw3", 7, 5);
        // The second frame becomes input9 and input10 with event7 and event8, clear of the numbers
        // the first one uses.
        if (identicalFrame)
            tree.addFrame("hidraw4", 9, 7);
        const QString home = tree.dir.filePath("config");
        QVERIFY(QDir().mkpath(home));
        QString why;
        QVERIFY2(makeObstacle(home + "/kcminputrc", obstacle, QByteArray(), why), qPrintable(why));

        PrivateBus bus(PrivateBus::Kind::Session);
        QVERIFY(!bus.address().isEmpty());
        const QString recordFile = tree.dir.filePath("record");
        QProcess kwin;
        kwin.start(QStringLiteral(FAKE_KWIN_INPUT), QStringList{bus.address(), recordFile} + kwinDevices);
        QVERIFY(kwin.waitForReadyRead(10000));
        QCOMPARE(kwin.readLine(), QByteArray("ready\n"));
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());

        QElapsedTimer timer;
        timer.start();
        const FrameMappingResult result = platform::kde::mapFrame(
            frameAt("hidraw3"), screenNamed("DP-2"), platform::kde::MappingSystem{tree.hidrawClass(), home, {}, std::nullopt});
        // One device's timeout, not one for each.
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(result.outcome, outcome);
        // An empty string is contained in any text, so the rows without a reason need an exact
        // comparison.
        if (reason.isEmpty())
            QCOMPARE(result.reason, QString());
        else
            QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
        QCOMPARE(readFile(recordFile), record);
        // The folder "none" is never made, so no machine-wide settings can supply the value read
        // back.
        if (!stored.isNull())
            QCOMPARE(runTool(KREADCONFIG, QStringList{"--file", "kcminputrc"} + groupArguments(Touchscreen), home,
                             tree.dir.filePath("none")),
                     stored);
        kwin.terminate();
        kwin.waitForFinished();
    }

    // The real KWin 5.27 on the test's own bus. On its virtual backend it has no libinput devices (it
    // makes them only on its DRM backend, which needs a GPU and a seat this machine has not): it answers
    // for a device it does not have as Qt's D-Bus does, and the program says so rather than count it done.
    void realKWinWithoutTheDevices()
    {
#ifndef KWIN_WAYLAND
        // The path of the program is set when the tests are built; without it the body below is
        // not compiled at all.
        QSKIP("kwin_wayland is not installed (scripts/setup.sh installs it)");
#else
        FrameTree tree;
        tree.addFrame("hidraw3", 7, 5);
        const QString home = tree.dir.filePath("config");
        QVERIFY(QDir().mkpath(home));
        QVERIFY(QDir().mkpath(tree.dir.filePath("home")));
        QVERIFY(QDir().mkdir(tree.dir.filePath("run")));
        // A runtime folder is expected to be accessible to its owner alone, which mkdir under an
        // ordinary umask does not give.
        QVERIFY(QFile::setPermissions(tree.dir.filePath("run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        // A copy without the file capability Debian gives it, which a process that may gain no
        // privileges (as this sandbox's) cannot be started with.
        const QString kwinProgram = tree.dir.filePath("kwin_wayland");
        // QFile::copy carries over the content and the permissions, so the copy can still be
        // executed, but not the extended attribute that holds a file capability.
        QVERIFY(QFile::copy(QStringLiteral(KWIN_WAYLAND), kwinProgram));

        PrivateBus bus(PrivateBus::Kind::Session);
        QVERIFY(!bus.address().isEmpty());
        QProcess kwin;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DBUS_SESSION_BUS_ADDRESS", bus.address());
        // Home, runtime, configuration, cache and data folders all point into the temporary tree,
        // so this KWin neither reads nor changes the settings of whoever runs the tests.
        env.insert("HOME", tree.dir.filePath("home"));
        env.insert("XDG_RUNTIME_DIR", tree.dir.filePath("run"));
        env.insert("XDG_CONFIG_HOME", home);
        env.insert("XDG_CONFIG_DIRS", tree.dir.filePath("xdg"));
        env.insert("XDG_CACHE_HOME", tree.dir.filePath("cache"));
        env.insert("XDG_DATA_HOME", tree.dir.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // Without these two variables the program has no outer display to connect to and stays
        // apart from a running desktop.
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        kwin.setProcessEnvironment(env);
        kwin.setProcessChannelMode(QProcess::MergedChannels); // shown only when it does not come up
        kwin.start(kwinProgram, {"--virtual", "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities", "--socket",
                                 "velmira-kwin-test"});
        QVERIFY2(kwin.waitForStarted(10000), qPrintable(kwin.errorString()));
        // Up once it owns its name and answers on its own object.
        QElapsedTimer timer;
        timer.start();
        bool up = false;
        // Ends on the first answer, after 30 s, or as soon as KWin has exited, so a crash at
        // startup does not cost the whole wait. The time is looked at between tries, so the last
        // one may overrun by its own limit.
        while (!up && timer.elapsed() < 30000 && kwin.state() == QProcess::Running) {
            QProcess ask;
            ask.setProcessEnvironment(env);
            ask.start(QStringLiteral(GDBUS), {"introspect", "--session", "-d", "org.kde.KWin", "-o", "/KWin"});
            // The exit code means something only once the tool has finished, hence the order of
            // the two conditions.
            up = ask.waitForFinished(5000) && ask.exitCode() == 0;
            if (!up)
                QTest::qWait(100);
        }
        QVERIFY2(up, qPrintable("KWin did not come up on the test's bus within 30 s: " + QString::fromLocal8Bit(kwin.readAll())));

        // The environment prepared above went to the child processes; mapFrame runs in this one
        // and needs the address set here as well.
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
        const FrameMappingResult result = platform::kde::mapFrame(
            frameAt("hidraw3"), screenNamed("Virtual-1"), platform::kde::MappingSystem{tree.hidrawClass(), home, {}, std::nullopt});
        QCOMPARE(result.outcome, Outcome::Failed);
        QVERIFY2(result.reason.contains("KWin has no input device event5 (Velmira Touch Frame)"), qPrintable(result.reason));
        QVERIFY2(result.reason.contains("KWin has no input device event6 (Velmira Touch Frame Mouse)"), qPrintable(result.reason));
        // The file is written all the same, for when KWin gets the devices.
        QCOMPARE(runTool(KREADCONFIG, QStringList{"--file", "kcminputrc"} + groupArguments(Touchscreen), home,
                         tree.dir.filePath("xdg")),
                 QByteArray("Virtual-1\n"));
        kwin.terminate();
        QVERIFY(kwin.waitForFinished(10000));
#endif
    }

    // Root started with another user's HOME writes only that user's own file there, and makes none.
    void anotherUsersHome_data()
    {
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("usersOwn");
        QTest::addColumn<QString>("reason"); // empty: written
        // With no file there is nothing to prove that the user wants one, and a new one would
        // belong to root.
        QTest::newRow("no file") << false << false << "root makes nothing in another user's home";
        QTest::newRow("a file that is not that user's") << true << false << "it is not the home's owner's file";
        QTest::newRow("that user's own file") << true << true << QString();
    }
    void anotherUsersHome()
    {
        QFETCH(bool, fileThere);
        QFETCH(bool, usersOwn);
        QFETCH(QString, reason);
        FrameTree tree;
        tree.addFrame("hidraw3", 7, 5);
        const QString home = tree.dir.filePath("config");
        QVERIFY(QDir().mkpath(home));
        const QString file = home + "/kcminputrc";
        const QByteArray mine = "[Mouse]\ncursorTheme=breeze_cursors\n";
        // The home is someone else's than this process's: nobody's.
        const uid_t other = ::getuid() == 65534 ? 65533 : 65534;
        if (fileThere)
            FrameTree::write(file, mine);
        // Only the file changes hands, which needs root; the other rows run under an ordinary
        // account too. The id was chosen to differ from this process's own: 65534, or 65533 if the
        // tests already run as 65534.
        if (usersOwn && ::chown(QFile::encodeName(file).constData(), other, ::getgid()) != 0)
            QSKIP("giving the file to another user needs root");
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(tree.dir.filePath("no-bus")));
        // The last member names the owner of the home. The other tests pass nullopt there, which
        // leaves these ownership rules out.
        const FrameMappingResult result = platform::kde::mapFrame(
            frameAt("hidraw3"), screenNamed("DP-2"), platform::kde::MappingSystem{tree.hidrawClass(), home, {}, other});
        QCOMPARE(result.outcome, Outcome::Failed); // KWin is not there in any case
        if (reason.isEmpty()) {
            QVERIFY2(result.reason.contains("not yet in effect"), qPrintable(result.reason));
            // Only the beginning is compared, because the pointer's group follows the
            // touchscreen's.
            QVERIFY(readFile(file).startsWith(mine + '\n' + TouchGroup + "\nOutputName=DP-2\n"));
            // The rewritten file must still belong to the user, although another account did the
            // writing.
            QCOMPARE(QFileInfo(file).ownerId(), other);
        } else {
            QVERIFY2(result.reason.contains(reason), qPrintable(result.reason));
            // The second argument is what readFile gives for a file that is not there, so this
            // also proves that none was made.
            QCOMPARE(readFile(file, "<missing>"), fileThere ? mine : QByteArray("<missing>"));
        }
    }

    // No session bus at all: the file alone, and the reason says why.
    void noSessionBus()
    {
        FrameTree tree;
        tree.addFrame("hidraw3", 7, 5);
        const QString home = tree.dir.filePath("config");
        // No socket exists at this path, so connecting fails at once. That differs from a working
        // bus on which KWin is absent, and the reason must say which it was.
        ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(tree.dir.filePath("no-bus")));
        const FrameMappingResult result = platform::kde::mapFrame(
            frameAt("hidraw3"), screenNamed("DP-2"), platform::kde::MappingSystem{tree.hidrawClass(), home, {}, std::nullopt});
        QCOMPARE(result.outcome, Outcome::Failed);
        QVERIFY2(result.reason.contains("no session bus"), qPrintable(result.reason));
        // The configuration folder was not made beforehand, so a value read back here shows that
        // mapFrame creates it when needed.
        QCOMPARE(runTool(KREADCONFIG, QStringList{"--file", "kcminputrc"} + groupArguments(Touchscreen), home,
                         tree.dir.filePath("none")),
                 QByteArray("DP-2\n"));
    }

    // A frame without input devices (no driver bound, another node) is nothing KWin can map.
    void noInputDevice()
    {
        FrameTree tree;
        // An input device without an event node leaves nothing to map, as if the node had no
        // inputs at all.
        tree.addInput("hidraw3", 7, Touchscreen.toUtf8(), -1);
        const QString home = tree.dir.filePath("config");
        const FrameMappingResult result = platform::kde::mapFrame(
            frameAt("hidraw3"), screenNamed("DP-2"), platform::kde::MappingSystem{tree.hidrawClass(), home, {}, std::nullopt});
        QCOMPARE(result.outcome, Outcome::Unsupported);
        // Unsupported must leave no trace: not even the configuration folder may be created.
        QVERIFY(!QFileInfo::exists(home));
    }

    // A calibration matrix of KWin's own would compound with the frame's: the user is told.
    void reportsCalibrationMatrix_data()
    {
        QTest::addColumn<QByteArray>("matrix");
        QTest::addColumn<bool>("reported");
        QTest::newRow("none") << QByteArray() << false;
        // The identity matrix changes no coordinates, so it is as harmless as having none,
        // although the key is present.
        QTest::newRow("identity") << QByteArray("1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1") << false;
        // The first and third of the sixteen numbers differ from the identity, which is enough to
        // be reported.
        QTest::newRow("scaled") << QByteArray("0.5,0,0.5,0,0,1,0,0,0,0,1,0,0,0,0,1") << true;
        // Six numbers instead of sixteen: the count is judged before the values, so this one is
        // not reported although it is no identity.
        QTest::newRow("not 4 x 4, which KWin ignores") << QByteArray("0.5,0,0.5,0,1,0") << false;
    }
    void reportsCalibrationMatrix()
    {
        QFETCH(QByteArray, matrix);
        QFETCH(bool, reported);
        const InputDevice device{"event5", Touchscreen, 0x3c5a, 0x7d12};
        // The row without a matrix uses an entirely empty file, so a missing group must be handled
        // as well as a missing key.
        const QByteArray file = matrix.isEmpty() ? QByteArray() : TouchGroup + "\nCalibrationMatrix=" + matrix + '\n';
        QCOMPARE(platform::kde::hasCalibrationMatrix({file}, device), reported);
    }
};

// Runs with a QCoreApplication, so the tests need no display, while waiting and child processes
// still have an application object.
QTEST_GUILESS_MAIN(TestKdeMapping)
#include "tst_kde_mapping.moc"
