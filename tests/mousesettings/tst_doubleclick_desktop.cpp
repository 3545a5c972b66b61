// "Optimize Double-Click" against the real Linux desktop stores, each read back by its own reader:
// gsettings (dconf), xfconf-query (xfconfd), kreadconfig5 (KConfig), GTK 3 itself through a probe, and
// GLib's key-file parser for GTK 4. The program writes KDE's settings through kwriteconfig5 in the
// gnome-xfce session and by itself in the bare one. Runs only inside with-desktop-session.sh, which gives it a private
// session bus and X display and puts every settings folder in a temporary one.
#include "FakeDesktopShell.h"
#include "FakePlatform.h"
#include "FileObstacles.h"
#include "LogCapture.h"
#include "ModalBoxes.h"
#include "ReadFile.h"
#include "SmallFileSystem.h"

#include "mainwindow/Form.h"
#include "mainwindow/ProgramState.h"
#include "platform/LinuxPlatform.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <glib.h>

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The desktop stores of the real system, and no registry, as on Linux; the rest (restart above all)
// stays the fake's.
class DesktopHost : public platform::FakePlatform {
public:
    std::vector<std::unique_ptr<platform::DoubleClickStore>>
    doubleClickStores(const platform::DoubleClickTargets &targets) override
    {
        return system.doubleClickStores(targets);
    }

private:
    platform::LinuxPlatform system;
};

const QString Finished = QStringLiteral("Optimization finished, no need to repeat optimization.");
const QString Question = QStringLiteral("Double click optimistion ok, please restart computer.");
const QString Refused = QStringLiteral("Double-click settings could not be saved.");

QString configPath(const QString &name) { return qEnvironmentVariable("XDG_CONFIG_HOME") + QLatin1Char('/') + name; }

// The reader's standard output, trimmed, or how it failed.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000))
        return QStringLiteral("<no answer>");
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("<exit %1>").arg(process.exitCode());
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

QString xfconf(const QStringList &arguments)
{
    return run(QStringLiteral(XFCONF_QUERY), QStringList{"-c", "xsettings"} + arguments);
}

QString gtkProbe(const QStringList &settings) { return run(QStringLiteral(GTK_SETTINGS_PROBE), settings); }

// A file a reader may open: a FIFO would keep it waiting, a device node reading for ever.
bool readable(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return true;
    return S_ISREG(info.st_mode) || S_ISDIR(info.st_mode);
}

const QString NotAFile = QStringLiteral("<not a file>");

// What GTK 4's own parser (GLib's key file) reads from gtk-4.0/settings.ini.
QStringList gtk4()
{
    QStringList values;
    if (!readable(configPath("gtk-4.0/settings.ini")))
        return {"gtk-4.0 gtk-double-click-time=" + NotAFile, "gtk-4.0 gtk-double-click-distance=" + NotAFile};
    GKeyFile *file = g_key_file_new();
    GError *error = nullptr;
    if (!g_key_file_load_from_file(file, QFile::encodeName(configPath("gtk-4.0/settings.ini")).constData(),
                                   G_KEY_FILE_NONE, &error)) {
        values << QStringLiteral("gtk-4.0 <%1>").arg(QString::fromUtf8(error->message));
        g_error_free(error);
    } else {
        for (const char *key : {"gtk-double-click-time", "gtk-double-click-distance"}) {
            const int value = g_key_file_get_integer(file, "Settings", key, &error);
            values << QStringLiteral("gtk-4.0 %1=%2").arg(key, error ? QStringLiteral("<missing>") : QString::number(value));
            g_clear_error(&error);
        }
    }
    g_key_file_free(file);
    return values;
}

// Every store as its reader sees it.
QStringList readBack()
{
    QStringList values;
    values << "gsettings=" + run(QStringLiteral(GSETTINGS), {"get", "org.gnome.desktop.peripherals.mouse", "double-click"});
    values << "xfconf time=" + xfconf({"-p", "/Net/DoubleClickTime"});
    values << "xfconf distance=" + xfconf({"-p", "/Net/DoubleClickDistance"});
    values << "kdeglobals=" + (readable(configPath("kdeglobals"))
                                   ? run(QStringLiteral(KREADCONFIG), {"--group", "KDE", "--key", "DoubleClickInterval"})
                                   : NotAFile);
    if (readable(configPath("gtk-3.0/settings.ini"))) {
        for (const QString &line : gtkProbe({"gtk-double-click-time", "gtk-double-click-distance"}).split('\n'))
            values << "gtk-3.0 " + line;
    } else {
        values << "gtk-3.0 gtk-double-click-time=" + NotAFile << "gtk-3.0 gtk-double-click-distance=" + NotAFile;
    }
    return values + gtk4();
}

// The one line that says which store was not saved and why: the store's file in the configuration
// folder (or its key) and a reason matching why.
void checkRefusalLine(const QStringList &lines, const QString &store, const QString &why)
{
    const QString name = store.startsWith(QLatin1String("GSettings ")) ? store : configPath(store);
    QCOMPARE(lines.size(), qsizetype(1));
    const QString prefix = "velmira.doubleclick: " + name + ": not saved: ";
    QVERIFY2(lines[0].startsWith(prefix) && QRegularExpression(why).match(lines[0].mid(prefix.size())).hasMatch(),
             qPrintable(lines[0]));
}

bool gnomeAndXfce() { return qEnvironmentVariable("VELMIRA_DESKTOP_SESSION") == QLatin1String("gnome-xfce"); }

// Whether the program finds KDE's own tools; without them it edits kdeglobals itself.
bool kdeTools() { return gnomeAndXfce(); }

QString sessionPath(const QString &name) { return qEnvironmentVariable("VELMIRA_DESKTOP_ROOT") + QLatin1Char('/') + name; }

// The machine's kdeglobals of the session, where an admin locks KDE's settings.
QString systemKdeglobals() { return qEnvironmentVariable("XDG_CONFIG_DIRS") + QStringLiteral("/kdeglobals"); }

QString kdeValue(const QStringList &where = {"--group", "KDE", "--key", "DoubleClickInterval"})
{
    return run(QStringLiteral(KREADCONFIG), where);
}

// What the readers see when every store holds the tuned values. The bare session has no GNOME schema
// and leaves xfconf alone, its xfconf-query not being on PATH.
QStringList tuned()
{
    return {gnomeAndXfce() ? "gsettings=500" : "gsettings=<exit 1>",
            gnomeAndXfce() ? "xfconf time=500" : "xfconf time=<exit 1>",
            gnomeAndXfce() ? "xfconf distance=50" : "xfconf distance=<exit 1>",
            "kdeglobals=500",
            "gtk-3.0 gtk-double-click-time=500",
            "gtk-3.0 gtk-double-click-distance=50",
            "gtk-4.0 gtk-double-click-time=500",
            "gtk-4.0 gtk-double-click-distance=50"};
}

void writeFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        QTest::qFail(qPrintable("cannot write " + path), __FILE__, __LINE__);
}

// What a file that cannot be read gives: never the content a test expects.
const QByteArray Unreadable("<unreadable>");

QByteArray gtkSettings(int time, int distance)
{
    return "[Settings]\ngtk-double-click-time=" + QByteArray::number(time) + "\ngtk-double-click-distance="
           + QByteArray::number(distance) + '\n';
}

// Sets every store of the session to the given values through its own writer.
void preset(int gsettings, int xfconfTime, int xfconfDistance, int kde, const QByteArray &gtk3, const QByteArray &gtk4)
{
    if (gnomeAndXfce()) {
        QCOMPARE(run(QStringLiteral(GSETTINGS), {"set", "org.gnome.desktop.peripherals.mouse", "double-click",
                                                 QString::number(gsettings)}), QString());
        QCOMPARE(xfconf({"-p", "/Net/DoubleClickTime", "-n", "-t", "int", "-s", QString::number(xfconfTime)}), QString());
        QCOMPARE(xfconf({"-p", "/Net/DoubleClickDistance", "-n", "-t", "int", "-s", QString::number(xfconfDistance)}),
                 QString());
    }
    QCOMPARE(run(QStringLiteral(KWRITECONFIG), {"--group", "KDE", "--key", "DoubleClickInterval", QString::number(kde)}),
             QString());
    writeFile(configPath("gtk-3.0/settings.ini"), gtk3);
    writeFile(configPath("gtk-4.0/settings.ini"), gtk4);
}

void presetTuned() { preset(500, 500, 50, 500, gtkSettings(500, 50), gtkSettings(500, 50)); }

// A file's inode: dconf and the program replace a file they write, so a write shows as a new one.
ino_t inode(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

} // namespace

class TestDoubleClickDesktop : public QObject {
    Q_OBJECT

    std::unique_ptr<DesktopHost> host;
    FakeDesktopShell shell;
    ProgramState state;
    std::unique_ptr<Form> form;

    // One click, "Restart now" ready for the question: a restart shows wherever it was offered.
    std::vector<ModalBoxes::Box> click()
    {
        ModalBoxes boxes;
        boxes.answerNext(QStringLiteral("Restart now"));
        QTest::mouseClick(form->findChild<QPushButton *>(QStringLiteral("pushButton_DblClick")), Qt::LeftButton);
        return boxes.seen;
    }

private slots:
    // Deleting the stores' files below is only ever done inside the session's temporary folder.
    void initTestCase()
    {
        const QString root = qEnvironmentVariable("VELMIRA_DESKTOP_ROOT");
        QVERIFY2(!root.isEmpty() && root.startsWith(QDir::tempPath() + QLatin1Char('/')),
                 "run through with-desktop-session.sh");
        QVERIFY(qEnvironmentVariable("HOME").startsWith(root));
        QVERIFY(qEnvironmentVariable("XDG_CONFIG_HOME").startsWith(root));
        QVERIFY(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"));
    }

    // Every case starts from a fresh session: nothing set anywhere.
    void init()
    {
        for (const char *name : {"kdeglobals", "kdeglobals.target", "gtk-3.0", "gtk-4.0"}) {
            const QString path = configPath(name);
            QVERIFY(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path) || !QFile::exists(path));
        }
        if (QFileInfo::exists(systemKdeglobals()))
            QVERIFY(QFile::remove(systemKdeglobals()));
        // What a case put in place of dconf's folder.
        if (QFileInfo(configPath("dconf")).isFile())
            QVERIFY(QFile::remove(configPath("dconf")));
        if (gnomeAndXfce())
            QCOMPARE(run(QStringLiteral(GSETTINGS), {"reset", "org.gnome.desktop.peripherals.mouse", "double-click"}),
                     QString());
        xfconf({"-p", "/Net", "-r", "-R"}); // fails when there is nothing to remove
        host = std::make_unique<DesktopHost>();
        form = std::make_unique<Form>(*host, shell, state);
    }

    void cleanup()
    {
        form.reset();
        host.reset();
    }

    void nothingSet()
    {
        QCOMPARE(readBack(), QStringList({gnomeAndXfce() ? "gsettings=400" : "gsettings=<exit 1>",
                                          "xfconf time=<exit 1>", "xfconf distance=<exit 1>", "kdeglobals=",
                                          "gtk-3.0 gtk-double-click-time=400",
                                          "gtk-3.0 gtk-double-click-distance=5",
                                          "gtk-4.0 <No such file or directory>"}));
        const std::vector<ModalBoxes::Box> boxes = click();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, Question);
        QCOMPARE(boxes[0].buttons, QStringList({"Restart now", "Restart later"}));
        QCOMPARE(readBack(), tuned());
        QCOMPARE(host->restartsStarted, 1);
        // The files hold nothing else.
        QCOMPARE(readFile(configPath("kdeglobals"), Unreadable), QByteArray("[KDE]\nDoubleClickInterval=500\n"));
        QCOMPARE(readFile(configPath("gtk-3.0/settings.ini"), Unreadable), gtkSettings(500, 50));
        QCOMPARE(readFile(configPath("gtk-4.0/settings.ini"), Unreadable), gtkSettings(500, 50));
    }

    // Nothing is written, not even the same values again.
    void allSet()
    {
        presetTuned();
        // Without xfconf-query on PATH the session has no Xfce store, and its value stands in no one's way.
        if (!gnomeAndXfce())
            QCOMPARE(xfconf({"-p", "/Net/DoubleClickTime", "-n", "-t", "int", "-s", "400"}), QString());
        const QStringList before = readBack();
        const QStringList files{"dconf/user", "kdeglobals", "gtk-3.0/settings.ini", "gtk-4.0/settings.ini"};
        std::vector<ino_t> inodes;
        for (const QString &file : files)
            inodes.push_back(inode(configPath(file)));

        const std::vector<ModalBoxes::Box> boxes = click();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, Finished);
        QCOMPARE(readBack(), before);
        for (size_t i = 0; i < inodes.size(); ++i)
            QVERIFY2(inode(configPath(files[int(i)])) == inodes[i], qPrintable(files[int(i)] + " was written"));
        QCOMPARE(host->restartsStarted, 0);
    }

    void oneStoreDiffers_data()
    {
        QTest::addColumn<int>("store");
        QTest::addColumn<QString>("differs");
        if (gnomeAndXfce()) {
            QTest::newRow("gsettings") << 0 << "gsettings=400";
            QTest::newRow("xfconf time") << 1 << "xfconf time=400";
            QTest::newRow("xfconf distance") << 2 << "xfconf distance=5";
        }
        QTest::newRow("kdeglobals") << 3 << "kdeglobals=400";
        QTest::newRow("gtk-3.0 time") << 4 << "gtk-3.0 gtk-double-click-time=250";
        QTest::newRow("gtk-4.0 distance") << 7 << "gtk-4.0 gtk-double-click-distance=5";
    }
    void oneStoreDiffers()
    {
        QFETCH(int, store);
        QFETCH(QString, differs);
        preset(store == 0 ? 400 : 500, store == 1 ? 400 : 500, store == 2 ? 5 : 50, store == 3 ? 400 : 500,
               gtkSettings(store == 4 ? 250 : 500, 50), gtkSettings(500, store == 7 ? 5 : 50));
        QStringList before = tuned();
        before[store] = differs;
        QCOMPARE(readBack(), before);

        const std::vector<ModalBoxes::Box> boxes = click();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, Question);
        QCOMPARE(readBack(), tuned());
        QCOMPARE(host->restartsStarted, 1);
    }

    // A store that cannot be written: the warning, no question and no restart, and every other store
    // written all the same.
    void storeRefuses_data()
    {
        QTest::addColumn<QString>("blocked");
        QTest::addColumn<bool>("asFolder");
        QTest::addColumn<int>("store");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<QString>("name"); // of the store in the log line
        QTest::addColumn<QString>("why");  // the line's reason, a pattern
        if (gnomeAndXfce())
            QTest::newRow("dconf cannot write its database")
                << "dconf" << false << 0 << QStringList{"gsettings=400"}
                << "GSettings org.gnome.desktop.peripherals.mouse double-click" << "^it still reads 400 after the write";
        QTest::newRow("kdeglobals is a folder") << "kdeglobals" << true << 3 << QStringList{"kdeglobals="} << "kdeglobals"
                                                << "^(it is not a regular file|.*/kdeglobals cannot be read)";
        QTest::newRow("gtk-3.0 is a file") << "gtk-3.0" << false << 4
                                           << QStringList{"gtk-3.0 gtk-double-click-time=400",
                                                          "gtk-3.0 gtk-double-click-distance=5"}
                                           << "gtk-3.0/settings.ini" << "^it cannot be read";
    }
    void storeRefuses()
    {
        QFETCH(QString, blocked);
        QFETCH(bool, asFolder);
        QFETCH(int, store);
        QFETCH(QStringList, seen);
        QFETCH(QString, name);
        QFETCH(QString, why);
        const QString path = configPath(blocked);
        if (QFileInfo(path).isDir())
            QVERIFY(QDir(path).removeRecursively());
        if (asFolder)
            QVERIFY(QDir().mkpath(path));
        else
            writeFile(path, "in the way\n");

        LogCapture log("velmira.doubleclick");
        const std::vector<ModalBoxes::Box> boxes = click();
        checkRefusalLine(log.lines, name, why);
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes[0].text, Refused);
        QCOMPARE(host->restartsStarted, 0);
        QStringList expected = tuned();
        for (int i = 0; i < seen.size(); ++i)
            expected[store + i] = seen[i];
        QCOMPARE(readBack(), expected);
    }

    // The other lines of the files stay as they were, and their readers still find them.
    void otherLinesKept()
    {
        const QByteArray gtk3 = "# kiosk look\n"
                                "[Settings]\n"
                                "gtk-theme-name = Adwaita\n"
                                "gtk-double-click-time = 250\n"
                                "gtk-cursor-blink-time=1234\n"
                                "\n"
                                "[Other]\n"
                                "gtk-double-click-distance=7\n";
        writeFile(configPath("gtk-3.0/settings.ini"), gtk3);
        QCOMPARE(run(QStringLiteral(KWRITECONFIG), {"--group", "General", "--key", "ColorScheme", "BreezeDark"}), QString());
        QCOMPARE(run(QStringLiteral(KWRITECONFIG), {"--group", "KDE", "--key", "SingleClick", "false"}), QString());
        const QByteArray kde = readFile(configPath("kdeglobals"), Unreadable);
        QVERIFY(kde.endsWith("[KDE]\nSingleClick=false\n"));

        const std::vector<ModalBoxes::Box> boxes = click();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, Question);

        QCOMPARE(readFile(configPath("gtk-3.0/settings.ini"), Unreadable), QByteArray("# kiosk look\n"
                                                                           "[Settings]\n"
                                                                           "gtk-theme-name = Adwaita\n"
                                                                           "gtk-double-click-time=500\n"
                                                                           "gtk-cursor-blink-time=1234\n"
                                                                           "gtk-double-click-distance=50\n"
                                                                           "\n"
                                                                           "[Other]\n"
                                                                           "gtk-double-click-distance=7\n"));
        QCOMPARE(gtkProbe({"gtk-double-click-time", "gtk-double-click-distance", "gtk-cursor-blink-time"}),
                 QStringLiteral("gtk-double-click-time=500\ngtk-double-click-distance=50\ngtk-cursor-blink-time=1234"));
        // KDE's own writer puts the entries of a group in its own order.
        if (!kdeTools())
            QCOMPARE(readFile(configPath("kdeglobals"), Unreadable), kde + "DoubleClickInterval=500\n");
        QCOMPARE(run(QStringLiteral(KREADCONFIG), {"--group", "General", "--key", "ColorScheme"}), QStringLiteral("BreezeDark"));
        QCOMPARE(run(QStringLiteral(KREADCONFIG), {"--group", "KDE", "--key", "SingleClick"}), QStringLiteral("false"));
        QCOMPARE(readBack(), tuned());
    }

    // Something else where a store's file belongs: the warning, the thing left as it was (a device
    // node not replaced, a FIFO not waited on, a huge file not read), every other store written.
    void unsafeStoreFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("store");
        QTest::addColumn<QStringList>("seen");
        const QStringList kde{"kdeglobals=" + NotAFile};
        const QStringList gtk3{"gtk-3.0 gtk-double-click-time=" + NotAFile, "gtk-3.0 gtk-double-click-distance=" + NotAFile};
        const QStringList gtk4{"gtk-4.0 gtk-double-click-time=" + NotAFile, "gtk-4.0 gtk-double-click-distance=" + NotAFile};
        for (const char *what : {"fifo", "socket", "link to null", "link to zero", "link to fifo"})
            QTest::newRow(qPrintable(QStringLiteral("kdeglobals: %1").arg(what))) << "kdeglobals" << what << 3 << kde;
        // KDE reads nothing there; a file at the link's far end is not the program's to make.
        QTest::newRow("kdeglobals: dangling link") << "kdeglobals" << "dangling link" << 3 << QStringList{"kdeglobals="};
        for (const char *what : {"fifo", "link to zero"})
            QTest::newRow(qPrintable(QStringLiteral("gtk-3.0: %1").arg(what))) << "gtk-3.0/settings.ini" << what << 4 << gtk3;
        for (const char *what : {"null", "socket"})
            QTest::newRow(qPrintable(QStringLiteral("gtk-4.0: %1").arg(what))) << "gtk-4.0/settings.ini" << what << 6 << gtk4;
        // GTK reads all of it; the program does not read more than 1 MiB.
        QTest::newRow("gtk-3.0: over 1 MiB") << "gtk-3.0/settings.ini" << "large" << 4
                                             << QStringList{"gtk-3.0 gtk-double-click-time=400",
                                                            "gtk-3.0 gtk-double-click-distance=5"};
    }
    void unsafeStoreFile()
    {
        QFETCH(QString, file);
        QFETCH(QString, what);
        QFETCH(int, store);
        QFETCH(QStringList, seen);
        const QString path = configPath(file);
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QByteArray large;
        if (what == "large") {
            large = gtkSettings(400, 5).replace("gtk-double-click-distance=5\n", "");
            while (large.size() <= 1024 * 1024)
                large += "# " + QByteArray(1000, '-') + '\n';
            writeFile(path, large);
        } else {
            QString why;
            if (!makeObstacle(path, what, gtkSettings(400, 5), why))
                QSKIP(qPrintable(why.isEmpty() ? "cannot make " + what : why));
        }
        struct stat link {}, target {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &link), 0);
        const bool reached = ::stat(QFile::encodeName(path).constData(), &target) == 0;

        const std::vector<ModalBoxes::Box> boxes = click();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, Refused);
        QCOMPARE(host->restartsStarted, 0);

        struct stat linkAfter {}, targetAfter {};
        QCOMPARE(::lstat(QFile::encodeName(path).constData(), &linkAfter), 0);
        QCOMPARE(linkAfter.st_ino, link.st_ino);
        QCOMPARE(linkAfter.st_mode, link.st_mode);
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &targetAfter) == 0, reached);
        if (reached) {
            QCOMPARE(targetAfter.st_ino, target.st_ino);
            QCOMPARE(targetAfter.st_mode, target.st_mode);
            QCOMPARE(targetAfter.st_rdev, target.st_rdev);
            QCOMPARE(targetAfter.st_size, target.st_size);
        }
        if (!large.isEmpty())
            QCOMPARE(readFile(path, Unreadable), large);
        QStringList expected = tuned();
        for (int i = 0; i < seen.size(); ++i)
            expected[store + i] = seen[i];
        QCOMPARE(readBack(), expected);
    }

    // A file on a full disk: the warning, and the file as it was, not emptied.
    void fullDisk_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("disk"); // where the full file system is mounted
        QTest::addColumn<qint64>("spare");
        QTest::addColumn<QByteArray>("old");
        QTest::addColumn<int>("store");
        QTest::addColumn<QStringList>("seen");
        QTest::addColumn<QString>("why"); // the log line's reason, a pattern
        QTest::newRow("kdeglobals, a symlink into a full disk")
            << "kdeglobals" << "disk" << qint64(0) << QByteArray("[KDE]\nSingleClick=false\nDoubleClickInterval=400\nColorScheme=x\n")
            << 3 << QStringList{"kdeglobals=400"}
            << (kdeTools() ? "^kwriteconfig5 (did not end|ended with exit code)" : "No space left on device$");
        QTest::newRow("gtk-3.0 on a full disk") << "gtk-3.0/settings.ini" << "gtk-3.0" << qint64(0) << gtkSettings(400, 5)
                                                << 4
                                                << QStringList{"gtk-3.0 gtk-double-click-time=400",
                                                               "gtk-3.0 gtk-double-click-distance=5"}
                                                << "^it cannot be replaced: No space left on device$";
        QTest::newRow("gtk-4.0 on a disk with a page free")
            << "gtk-4.0/settings.ini" << "gtk-4.0" << qint64(4096) << gtkSettings(400, 5) << 6
            << QStringList{"gtk-4.0 gtk-double-click-time=400", "gtk-4.0 gtk-double-click-distance=5"}
            << "^it cannot be replaced: No space left on device$";
    }
    void fullDisk()
    {
        QFETCH(QString, file);
        QFETCH(QString, disk);
        QFETCH(qint64, spare);
        QFETCH(QByteArray, old);
        QFETCH(int, store);
        QFETCH(QStringList, seen);
        QFETCH(QString, why);
        const bool inConfig = file.startsWith(disk);
        const QString mountPoint = inConfig ? configPath(disk) : sessionPath(disk);
        QVERIFY(QDir().mkpath(mountPoint));
        const SmallFileSystem fs(mountPoint, 64);
        if (!fs.error().isEmpty())
            QSKIP(qPrintable(fs.error()));
        const QString stored = inConfig ? configPath(file) : mountPoint + QLatin1Char('/') + file;
        // With a page free, a file of two pages: the new one's first page is written, its second not.
        const QByteArray before = spare ? old + "# " + QByteArray(5000, '-') + '\n' : old;
        writeFile(stored, before);
        if (!inConfig)
            QVERIFY(QFile::link(stored, configPath(file)));
        QVERIFY(fs.fill("filler", spare));

        LogCapture log("velmira.doubleclick");
        const std::vector<ModalBoxes::Box> boxes = click();
        checkRefusalLine(log.lines, file, why);
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, Refused);
        QCOMPARE(host->restartsStarted, 0);
        QCOMPARE(readFile(stored, Unreadable), before);
        QStringList expected = tuned();
        for (int i = 0; i < seen.size(); ++i)
            expected[store + i] = seen[i];
        QCOMPARE(readBack(), expected);
    }

    // An admin's lock in the machine's kdeglobals, or the user's own: KDE keeps its value, so the click
    // reports a failure, every time, and the user's file stays as it was. A lock elsewhere stops nothing.
    void kdeLocks_data()
    {
        QTest::addColumn<QByteArray>("system");
        QTest::addColumn<QByteArray>("user"); // null: no file
        QTest::addColumn<bool>("locked");
        const QByteArray user400 = "[KDE]\nDoubleClickInterval=400\n";
        QTest::newRow("group locked by the admin") << QByteArray("[KDE][$i]\nDoubleClickInterval=400\n") << QByteArray() << true;
        QTest::newRow("entry locked by the admin") << QByteArray("[KDE]\nDoubleClickInterval[$i]=400\n") << user400 << true;
        QTest::newRow("whole file locked by the admin") << QByteArray("[$i]\n[KDE]\nDoubleClickInterval=400\n") << QByteArray()
                                                        << true;
        QTest::newRow("group locked in the user's file") << QByteArray() << QByteArray("[KDE][$i]\nDoubleClickInterval=400\n")
                                                         << true;
        QTest::newRow("another entry locked") << QByteArray("[KDE]\nSingleClick[$i]=false\n") << user400 << false;
        QTest::newRow("a nested group locked") << QByteArray("[KDE][Sub][$i]\nDoubleClickInterval=300\n") << user400 << false;
    }
    void kdeLocks()
    {
        QFETCH(QByteArray, system);
        QFETCH(QByteArray, user);
        QFETCH(bool, locked);
        if (!system.isNull())
            writeFile(systemKdeglobals(), system);
        if (!user.isNull())
            writeFile(configPath("kdeglobals"), user);
        QCOMPARE(kdeValue(), QStringLiteral("400"));

        for (int time = 0; time < 2; ++time) {
            const std::vector<ModalBoxes::Box> boxes = click();
            QCOMPARE(boxes.size(), size_t(1));
            QCOMPARE(boxes[0].text, locked ? Refused : time == 0 ? Question : Finished);
        }
        QCOMPARE(kdeValue(), locked ? QStringLiteral("400") : QStringLiteral("500"));
        if (locked)
            QCOMPARE(QFileInfo::exists(configPath("kdeglobals")) ? readFile(configPath("kdeglobals"), Unreadable)
                                                                 : QByteArray(),
                     user);
    }

    // KDE's marks in the user's kdeglobals are KDE's: the entry is found under them, and no second
    // [KDE] group is made.
    void kdeMarks_data()
    {
        QTest::addColumn<QByteArray>("user");
        QTest::addColumn<QByteArray>("written"); // by the program itself, without KDE's tools
        QTest::addColumn<QStringList>("other");  // kreadconfig5's arguments for an entry that stays
        QTest::addColumn<QString>("value");
        QTest::newRow("nested group") << QByteArray("[KDE][Sub]\nDoubleClickInterval=300\n")
                                      << QByteArray("[KDE][Sub]\nDoubleClickInterval=300\n\n[KDE]\nDoubleClickInterval=500\n")
                                      << QStringList{"--group", "KDE", "--group", "Sub", "--key", "DoubleClickInterval"}
                                      << "300";
        QTest::newRow("expanded entry") << QByteArray("[KDE]\nDoubleClickInterval[$e]=$(echo 400)\nSingleClick=false\n")
                                        << QByteArray("[KDE]\nDoubleClickInterval=500\nSingleClick=false\n")
                                        << QStringList{"--group", "KDE", "--key", "SingleClick"} << "false";
        QTest::newRow("deleted entry") << QByteArray("[General]\nx=1\n[KDE]\nDoubleClickInterval[$d]\n")
                                       << QByteArray("[General]\nx=1\n[KDE]\nDoubleClickInterval=500\n")
                                       << QStringList{"--group", "General", "--key", "x"} << "1";
        QTest::newRow("translated entry") << QByteArray("[KDE]\nDoubleClickInterval[de]=300\nSingleClick=true\n")
                                          << QByteArray("[KDE]\nDoubleClickInterval[de]=300\nSingleClick=true\nDoubleClickInterval=500\n")
                                          << QStringList{"--group", "KDE", "--key", "SingleClick"} << "true";
    }
    void kdeMarks()
    {
        QFETCH(QByteArray, user);
        QFETCH(QByteArray, written);
        QFETCH(QStringList, other);
        QFETCH(QString, value);
        writeFile(configPath("kdeglobals"), user);
        QCOMPARE(kdeValue(other), value);

        const std::vector<ModalBoxes::Box> boxes = click();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, Question);
        QCOMPARE(kdeValue(), QStringLiteral("500"));
        QCOMPARE(kdeValue(other), value);
        const QByteArray after = readFile(configPath("kdeglobals"), Unreadable);
        QCOMPARE(after.split('\n').count("[KDE]"), qsizetype(1));
        if (!kdeTools())
            QCOMPARE(after, written);
    }

    // A settings.ini that GLib's parser rejects is ignored by GTK as a whole: left as it is, and a
    // failure.
    void gtkFileGLibRejects_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("store");
        QTest::newRow("a key before any group") << "gtk-3.0/settings.ini"
                                                << QByteArray("gtk-double-click-time=250\n[Settings]\ngtk-double-click-distance=5\n")
                                                << 4;
        QTest::newRow("a line that is no entry") << "gtk-4.0/settings.ini"
                                                 << QByteArray("[Settings]\ngtk-double-click-time=250\njunk\n") << 6;
    }
    void gtkFileGLibRejects()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(int, store);
        GKeyFile *parser = g_key_file_new();
        const bool accepted =
            g_key_file_load_from_data(parser, content.constData(), gsize(content.size()), G_KEY_FILE_NONE, nullptr);
        g_key_file_free(parser);
        QVERIFY(!accepted);
        writeFile(configPath(file), content);
        // What the file's reader sees in it (GTK 4's says in one line that it cannot read the file).
        const QStringList kept = store == 6 ? gtk4() : readBack().mid(store, 2);

        const std::vector<ModalBoxes::Box> boxes = click();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, Refused);
        QCOMPARE(readFile(configPath(file), Unreadable), content);
        QStringList expected = tuned();
        expected.remove(store, 2);
        for (qsizetype i = 0; i < kept.size(); ++i)
            expected.insert(store + i, kept[i]);
        QCOMPARE(readBack(), expected);
    }

    // GIO's memory backend takes GSettings' writes and keeps them from everyone: no store. The choice
    // of backend is made once per process, so a process of its own makes it.
    void gsettingsBackend_data()
    {
        QTest::addColumn<QByteArray>("backend"); // null: GIO's choice, dconf
        QTest::addColumn<int>("stores");
        QTest::addColumn<QString>("gsettings");
        QTest::newRow("dconf") << QByteArray() << (gnomeAndXfce() ? 4 : 3)
                               << (gnomeAndXfce() ? "500" : "<exit 1>");
        QTest::newRow("memory") << QByteArray("memory") << 3 << (gnomeAndXfce() ? "400" : "<exit 1>");
    }
    void gsettingsBackend()
    {
        QFETCH(QByteArray, backend);
        QFETCH(int, stores);
        QFETCH(QString, gsettings);
        QTemporaryDir emptyPath; // no xfconf-query, no KDE tools: the stores are GSettings' and the files
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PATH", emptyPath.path());
        if (!backend.isNull())
            env.insert("GSETTINGS_BACKEND", QString::fromLatin1(backend));
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(STORE_PROBE));
        QVERIFY(probe.waitForFinished(20000));
        QStringList expected{QStringLiteral("stores=%1").arg(stores)};
        for (int i = 0; i < stores; ++i)
            expected << "wrote=1 holds=1";
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split('\n'), expected);
        QCOMPARE(run(QStringLiteral(GSETTINGS), {"get", "org.gnome.desktop.peripherals.mouse", "double-click"}),
                 gsettings);
    }

    // A session bus started as a login script starts it, with `dbus-daemon --session --fork`, before the
    // login's runtime folder was set: dconf's service, started by the write itself, flags its change in
    // another folder than the one the program's dconf watches, so the database the program mapped before
    // the write stays as it was. gsettings, a process of its own, reads the new value: the write was
    // taken and must count as saved.
    void gsettingsOnAForkedBus_data()
    {
        QTest::addColumn<int>("before"); // 0: no database yet
        QTest::newRow("no database yet") << 0;
        QTest::newRow("a database holding 300") << 300;
    }
    void gsettingsOnAForkedBus()
    {
        QFETCH(int, before);
        if (!gnomeAndXfce())
            QSKIP("the GNOME schema is only in the gnome-xfce session");
        QTemporaryDir login;
        QVERIFY(QDir(login.path()).mkpath("config") && QDir(login.path()).mkpath("cache"));
        QVERIFY(QDir(login.path()).mkdir("runtime"));
        QVERIFY(QFile::setPermissions(login.filePath("runtime"),
                                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
        QTemporaryDir emptyPath; // no xfconf-query, no KDE tools
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_CONFIG_HOME", login.filePath("config"));
        env.insert("XDG_CACHE_HOME", login.filePath("cache"));
        env.remove("XDG_RUNTIME_DIR");
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        QProcess daemon;
        daemon.setProcessEnvironment(env);
        daemon.start(QStringLiteral(DBUS_DAEMON), {"--session", "--fork", "--print-address=1", "--print-pid=1"});
        QVERIFY(daemon.waitForFinished(10000));
        const QStringList printed = QString::fromUtf8(daemon.readAllStandardOutput()).trimmed().split('\n');
        QCOMPARE(printed.size(), qsizetype(2));
        const pid_t bus = pid_t(printed[1].toInt());
        QVERIFY(bus > 0);
        const auto stopBus = qScopeGuard([bus] { ::kill(bus, SIGTERM); });

        env.insert("DBUS_SESSION_BUS_ADDRESS", printed[0]);
        env.insert("XDG_RUNTIME_DIR", login.filePath("runtime"));
        const auto gsettings = [&](const QStringList &arguments) {
            QProcess tool;
            tool.setProcessEnvironment(env);
            tool.start(QStringLiteral(GSETTINGS), QStringList{arguments[0], "org.gnome.desktop.peripherals.mouse",
                                                              "double-click"} + arguments.mid(1));
            return tool.waitForFinished(10000) && tool.exitCode() == 0
                       ? QString::fromUtf8(tool.readAllStandardOutput()).trimmed()
                       : QStringLiteral("<failed>");
        };
        if (before)
            QCOMPARE(gsettings({"set", QString::number(before)}), QString());
        QCOMPARE(gsettings({"get"}), QString::number(before ? before : 400));

        env.insert("PATH", emptyPath.path());
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(STORE_PROBE));
        QVERIFY(probe.waitForFinished(20000));
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split('\n'),
                 QStringList({"stores=4", "wrote=1 holds=1", "wrote=1 holds=1", "wrote=1 holds=1", "wrote=1 holds=1"}));
        QCOMPARE(gsettings({"get"}), QStringLiteral("500"));
    }

    // Without HOME (a service, su -), GTK finds the account's home in the user database: the files go
    // there, not to /.config. Run in a mount namespace of its own where / is read-only and the account's
    // home a tmpfs, so neither the machine's / nor its home is ever written. The probe is opened before
    // the tmpfs covers the home: a build below it (a checkout there) would be hidden.
    void homeUnset()
    {
        QStringList launcher{QStringLiteral(UNSHARE), "--mount", "--propagation", "private"};
        if (::geteuid() != 0)
            launcher << "--user" << "--map-root-user";
        if (QProcess::execute(launcher.first(), launcher.mid(1) + QStringList{"/bin/true"}) != 0)
            QSKIP("no mount namespace can be made here");
        QTemporaryDir empty;
        const QString script = QStringLiteral(R"sh(set -e
PATH=/usr/sbin:/usr/bin:/sbin:/bin
home="$(getent passwd "$(id -u)" | cut -d: -f6)"
[ -n "$home" ] && [ "$home" != / ] || { echo "no home of its own"; exit 0; }
exec 3<"$2"
mount -o remount,bind,ro /
mount -t tmpfs velmira-test "$home"
env -u HOME -u XDG_CONFIG_HOME PATH="$1" XDG_CONFIG_DIRS="$1" XDG_DATA_DIRS="$1" /proc/self/fd/3
cat "$home/.config/kdeglobals" "$home/.config/gtk-3.0/settings.ini" "$home/.config/gtk-4.0/settings.ini"
)sh");
        QProcess shell;
        shell.start(launcher.first(), launcher.mid(1) + QStringList{"/bin/sh", "-c", script, "sh", empty.path(),
                                                                   QStringLiteral(STORE_PROBE)});
        QVERIFY(shell.waitForFinished(20000));
        const QByteArray out = shell.readAllStandardOutput();
        if (out == "no home of its own\n")
            QSKIP("the account has no home folder of its own");
        QCOMPARE(shell.exitCode(), 0);
        QCOMPARE(out, "stores=3\n" + QByteArray("wrote=1 holds=1\n").repeated(3) + "[KDE]\nDoubleClickInterval=500\n"
                          + gtkSettings(500, 50) + gtkSettings(500, 50));
    }

    // Root through sudo -E with the user's HOME: the files stay the user's, with their modes.
    void filesKeepTheirOwner_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<mode_t>("mode");
        QTest::newRow("kdeglobals 0600") << "kdeglobals" << mode_t(0600);
        QTest::newRow("gtk-3.0 0640") << "gtk-3.0/settings.ini" << mode_t(0640);
        QTest::newRow("gtk-4.0 0600") << "gtk-4.0/settings.ini" << mode_t(0600);
    }
    void filesKeepTheirOwner()
    {
        QFETCH(QString, file);
        QFETCH(mode_t, mode);
        const passwd *user = ::getpwnam("nobody");
        if (::geteuid() != 0 || !user)
            QSKIP("giving a file to another user needs root and a user nobody");
        preset(400, 400, 5, 400, gtkSettings(400, 5), gtkSettings(400, 5));
        const QByteArray path = QFile::encodeName(configPath(file));
        QCOMPARE(::chown(path.constData(), user->pw_uid, user->pw_gid), 0);
        QCOMPARE(::chmod(path.constData(), mode), 0);

        const std::vector<ModalBoxes::Box> boxes = click();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, Question);
        QCOMPARE(readBack(), tuned());
        struct stat after {};
        QCOMPARE(::stat(path.constData(), &after), 0);
        QCOMPARE(after.st_uid, user->pw_uid);
        QCOMPARE(after.st_gid, user->pw_gid);
        QCOMPARE(after.st_mode & 07777, mode);
    }

    // Root with another user's HOME (sudo -E): a file is rewritten only when it is that user's own,
    // keeping its owner and mode; a link to a file of root's is not followed, nothing is made in that
    // home (no folder, no file, no dconf database, no cache), and the stores that would run the
    // desktop's own services there as root refuse. Each refusal says why on standard error.
    void rootInAnotherUsersHome_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::newRow("nothing there") << "empty";
        QTest::newRow("links to root's files") << "links";
        QTest::newRow("the user's own files") << "own";
    }
    void rootInAnotherUsersHome()
    {
        QFETCH(QString, layout);
        const passwd *user = ::getpwnam("nobody");
        if (::geteuid() != 0 || !user)
            QSKIP("another user's home needs root and a user nobody");
        QTemporaryDir dir;
        const QString home = dir.filePath("home");
        const QString runtime = dir.filePath("runtime");
        const auto give = [&](const QString &path, mode_t mode) {
            const QByteArray name = QFile::encodeName(path);
            QCOMPARE(::lchown(name.constData(), user->pw_uid, user->pw_gid), 0);
            if (!QFileInfo(path).isSymLink())
                QCOMPARE(::chmod(name.constData(), mode), 0);
        };
        for (const QString &folder : {home, home + "/.config", home + "/.config/gtk-3.0", home + "/.config/gtk-4.0", runtime}) {
            if (layout == "empty" && folder.contains("gtk-"))
                continue;
            QVERIFY(QDir().mkpath(folder));
            give(folder, 0700);
        }
        const QStringList files{"kdeglobals", "gtk-3.0/settings.ini", "gtk-4.0/settings.ini"};
        const QByteArray kde400 = "[KDE]\nDoubleClickInterval=400\n";
        QList<QByteArray> before{kde400, gtkSettings(400, 5), gtkSettings(400, 5)};
        const QList<mode_t> modes{0600, 0640, 0600};
        for (int i = 0; i < files.size() && layout != "empty"; ++i) {
            const QString path = home + "/.config/" + files[i];
            if (layout == "links") {
                // Root's own files, closed to others, which the user links to.
                const QString secret = dir.filePath("root-" + QString::number(i));
                writeFile(secret, before[i]);
                QCOMPARE(::chmod(QFile::encodeName(secret).constData(), modes[i]), 0);
                QVERIFY(QFile::link(secret, path));
            } else {
                writeFile(path, before[i]);
            }
            give(path, modes[i]);
        }
        const auto tree = [&] {
            QStringList entries;
            for (const QString &top : {home, runtime}) {
                QDirIterator it(top, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDirIterator::Subdirectories);
                while (it.hasNext())
                    entries << it.next();
            }
            entries.sort();
            return entries;
        };
        const QStringList entriesBefore = tree();

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "QT_LOGGING_RULES"})
            env.remove(name);
        env.insert("HOME", home);
        env.insert("XDG_RUNTIME_DIR", runtime);
        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.start(QStringLiteral(STORE_PROBE));
        QVERIFY(probe.waitForFinished(20000));
        const QByteArray errors = probe.readAllStandardError();
        QStringList lines = QString::fromUtf8(probe.readAllStandardOutput()).trimmed().split('\n');

        // GSettings and xfconf (gnome-xfce only) first, then KDE's file and GTK's two.
        const int desktops = gnomeAndXfce() ? 2 : 0;
        QCOMPARE(lines.takeFirst(), QStringLiteral("stores=%1").arg(desktops + 3));
        QStringList expected;
        for (int i = 0; i < desktops; ++i)
            expected << "wrote=0 holds=0";
        for (int i = 0; i < 3; ++i)
            expected << (layout == "own" ? "wrote=1 holds=1" : "wrote=0 holds=0");
        QCOMPARE(lines, expected);
        QCOMPARE(tree(), entriesBefore);
        for (int i = 0; i < files.size() && layout != "empty"; ++i) {
            const QString path = layout == "links" ? dir.filePath("root-" + QString::number(i)) : home + "/.config/" + files[i];
            struct stat after {};
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
            QCOMPARE(after.st_mode & 07777, modes[i]);
            QCOMPARE(after.st_uid, layout == "links" ? uid_t(0) : user->pw_uid);
            if (layout == "links")
                QCOMPARE(readFile(path, Unreadable), before[i]);
            else
                QVERIFY2(readFile(path, Unreadable).contains("500"), qPrintable(path));
        }
        // One line for each store not written, naming it.
        if (layout != "own") {
            for (const QString &file : files)
                QVERIFY2(errors.contains("velmira.doubleclick: " + QFile::encodeName(home + "/.config/" + file)), errors.constData());
        }
        if (gnomeAndXfce()) {
            QVERIFY2(errors.contains("velmira.doubleclick: GSettings"), errors.constData());
            QVERIFY2(errors.contains("velmira.doubleclick: xfconf"), errors.constData());
        }
    }
};

QTEST_MAIN(TestDoubleClickDesktop)
#include "tst_doubleclick_desktop.moc"
