// "Optimize Double-Click" against the real Linux desktop stores, each read back by its own reader:
// gsettings (dconf), xfconf-query (xfconfd), kreadconfig5 (KConfig), GTK 3 itself through a probe, and
// GLib's key-file parser for GTK 4. Runs only inside with-desktop-session.sh, which gives it a private
// session bus and X display and puts every settings folder in a temporary one.
#include "ModalBoxes.h"

#include "mainwindow/Form.h"
#include "platform/FakePlatform.h"
#include "platform/LinuxPlatform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <glib.h>

#include <sys/stat.h>

namespace {

// The desktop stores of the real system, and no registry, as on Linux; the rest (restart above all)
// stays the fake's.
class DesktopHost : public platform::FakePlatform {
public:
    std::unique_ptr<QSettings> openMouseSettings() override { return nullptr; }
    std::vector<std::unique_ptr<platform::DoubleClickStore>>
    desktopDoubleClickStores(const platform::DoubleClickTargets &targets) override
    {
        return system.desktopDoubleClickStores(targets);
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

// What GTK 4's own parser (GLib's key file) reads from gtk-4.0/settings.ini.
QStringList gtk4()
{
    QStringList values;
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
    values << "kdeglobals=" + run(QStringLiteral(KREADCONFIG), {"--group", "KDE", "--key", "DoubleClickInterval"});
    for (const QString &line : gtkProbe({"gtk-double-click-time", "gtk-double-click-distance"}).split('\n'))
        values << "gtk-3.0 " + line;
    return values + gtk4();
}

bool gnomeAndXfce() { return qEnvironmentVariable("VELMIRA_DESKTOP_SESSION") == QLatin1String("gnome-xfce"); }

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

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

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
        for (const char *name : {"kdeglobals", "gtk-3.0", "gtk-4.0"}) {
            const QString path = configPath(name);
            QVERIFY(QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path) || !QFile::exists(path));
        }
        // What a case put in place of dconf's folder.
        if (QFileInfo(configPath("dconf")).isFile())
            QVERIFY(QFile::remove(configPath("dconf")));
        if (gnomeAndXfce())
            QCOMPARE(run(QStringLiteral(GSETTINGS), {"reset", "org.gnome.desktop.peripherals.mouse", "double-click"}),
                     QString());
        xfconf({"-p", "/Net", "-r", "-R"}); // fails when there is nothing to remove
        host = std::make_unique<DesktopHost>();
        form = std::make_unique<Form>(*host);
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
        QCOMPARE(readFile(configPath("kdeglobals")), QByteArray("[KDE]\nDoubleClickInterval=500\n"));
        QCOMPARE(readFile(configPath("gtk-3.0/settings.ini")), gtkSettings(500, 50));
        QCOMPARE(readFile(configPath("gtk-4.0/settings.ini")), gtkSettings(500, 50));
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
        if (gnomeAndXfce())
            QTest::newRow("dconf cannot write its database") << "dconf" << false << 0 << QStringList{"gsettings=400"};
        QTest::newRow("kdeglobals is a folder") << "kdeglobals" << true << 3 << QStringList{"kdeglobals="};
        QTest::newRow("gtk-3.0 is a file") << "gtk-3.0" << false << 4
                                           << QStringList{"gtk-3.0 gtk-double-click-time=400",
                                                          "gtk-3.0 gtk-double-click-distance=5"};
    }
    void storeRefuses()
    {
        QFETCH(QString, blocked);
        QFETCH(bool, asFolder);
        QFETCH(int, store);
        QFETCH(QStringList, seen);
        const QString path = configPath(blocked);
        if (QFileInfo(path).isDir())
            QVERIFY(QDir(path).removeRecursively());
        if (asFolder)
            QVERIFY(QDir().mkpath(path));
        else
            writeFile(path, "in the way\n");

        const std::vector<ModalBoxes::Box> boxes = click();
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
        const QByteArray kde = readFile(configPath("kdeglobals"));
        QVERIFY(kde.endsWith("[KDE]\nSingleClick=false\n"));

        const std::vector<ModalBoxes::Box> boxes = click();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].text, Question);

        QCOMPARE(readFile(configPath("gtk-3.0/settings.ini")), QByteArray("# kiosk look\n"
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
        QCOMPARE(readFile(configPath("kdeglobals")), kde + "DoubleClickInterval=500\n");
        QCOMPARE(run(QStringLiteral(KREADCONFIG), {"--group", "General", "--key", "ColorScheme"}), QStringLiteral("BreezeDark"));
        QCOMPARE(run(QStringLiteral(KREADCONFIG), {"--group", "KDE", "--key", "SingleClick"}), QStringLiteral("false"));
        QCOMPARE(readBack(), tuned());
    }
};

QTEST_MAIN(TestDoubleClickDesktop)
#include "tst_doubleclick_desktop.moc"
