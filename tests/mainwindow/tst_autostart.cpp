#include "LogCapture.h"
#include "ReadFile.h"
#include "ScopedEnv.h"
#include "platform/LinuxPlatform.h"
#include "platform/WindowsPlatform.h"
#include "platform/stores/XdgAutostart.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <memory>
#include <optional>

#include <glib.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An entry as GLib's key file reader, the one its launcher uses, takes it. Nothing when GLib refuses the
// file, or when it is not exactly one [Desktop Entry]: another group, anything above the group, or a key
// twice (GLib would keep the last and hide the first).
class DesktopEntry {
public:
    static std::optional<DesktopEntry> read(const QByteArray &content)
    {
        std::shared_ptr<GKeyFile> file(g_key_file_new(), g_key_file_unref);
        if (!g_key_file_load_from_data(file.get(), content.constData(), gsize(content.size()), G_KEY_FILE_KEEP_COMMENTS,
                                       nullptr))
            return std::nullopt;
        gchar *start = g_key_file_get_start_group(file.get());
        const bool startsWithTheEntry = start && qstrcmp(start, G_KEY_FILE_DESKTOP_GROUP) == 0;
        g_free(start);
        gsize groups = 0;
        g_strfreev(g_key_file_get_groups(file.get(), &groups));
        gchar *above = g_key_file_get_comment(file.get(), nullptr, nullptr, nullptr);
        const bool nothingAbove = !above; // a blank line there is kept as an empty comment
        g_free(above);
        if (!startsWithTheEntry || groups != 1 || !nothingAbove)
            return std::nullopt;
        gsize count = 0;
        gchar **keys = g_key_file_get_keys(file.get(), G_KEY_FILE_DESKTOP_GROUP, &count, nullptr);
        QStringList names;
        for (gsize i = 0; i < count; ++i)
            names << QString::fromUtf8(keys[i]);
        g_strfreev(keys);
        if (QSet<QString>(names.begin(), names.end()).size() != names.size())
            return std::nullopt;
        return DesktopEntry(std::move(file));
    }

    bool contains(const char *key) const
    {
        return g_key_file_has_key(m_file.get(), G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
    }

    // The value with the file's escapes undone; null when there is none or GLib refuses it.
    QString value(const char *key) const
    {
        gchar *value = g_key_file_get_string(m_file.get(), G_KEY_FILE_DESKTOP_GROUP, key, nullptr);
        const QString text = value ? QString::fromUtf8(value) : QString();
        g_free(value);
        return text;
    }

    // The boolean as GLib reads it; nothing when there is none or it is not one.
    std::optional<bool> boolean(const char *key) const
    {
        GError *error = nullptr;
        const gboolean value = g_key_file_get_boolean(m_file.get(), G_KEY_FILE_DESKTOP_GROUP, key, &error);
        if (error) {
            g_error_free(error);
            return std::nullopt;
        }
        return value != FALSE;
    }

    // The command line GLib's launcher makes of Exec when it passes no files: each %% gives a %, then
    // the quoting is read as g_shell_parse_argv reads it. A field code (none belongs in these entries) or
    // quoting GLib refuses gives nothing.
    std::optional<QStringList> execArguments() const
    {
        const QByteArray exec = value("Exec").toUtf8();
        QByteArray line;
        for (qsizetype i = 0; i < exec.size(); ++i) {
            if (exec[i] == '%' && (++i == exec.size() || exec[i] != '%'))
                return std::nullopt;
            line += exec[i];
        }
        gint argc = 0;
        gchar **argv = nullptr;
        if (!g_shell_parse_argv(line.constData(), &argc, &argv, nullptr))
            return std::nullopt;
        QStringList arguments;
        for (gint i = 0; i < argc; ++i)
            arguments << QString::fromUtf8(argv[i]);
        g_strfreev(argv);
        return arguments;
    }

private:
    explicit DesktopEntry(std::shared_ptr<GKeyFile> file) : m_file(std::move(file)) {}
    std::shared_ptr<GKeyFile> m_file;
};

void writeFile(const QString &path, const QByteArray &content, QFileDevice::Permissions permissions)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(content);
    file.close();
    file.setPermissions(permissions);
}

constexpr QFileDevice::Permissions kExecutable = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                                 QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther;

// Some local user other than root, as the account database has it.
uid_t otherUser()
{
    const passwd *nobody = ::getpwnam("nobody");
    return nobody ? nobody->pw_uid : 65534;
}

// What freedesktop.org's validator says of an entry: empty when it takes it, its complaint otherwise.
std::optional<QString> validatorComplaint(const QByteArray &entry)
{
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        return std::nullopt;
    QTemporaryDir dir;
    const QString path = dir.filePath("Quorvex.desktop");
    writeFile(path, entry, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QProcess process;
    process.start(validator, {path});
    process.waitForFinished(10000);
    const QString said = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    return process.exitCode() == 0 && !said.contains("error") ? QString() : said;
}

// Temporary machine-wide and user configuration folders, for one test. The machine-wide one is root's
// and closed to others only when the test runs as root.
struct ConfigFolders {
    QTemporaryDir dir;
    bool made = QDir().mkpath(dir.filePath("xdg"));
    ScopedEnv dirs{"XDG_CONFIG_DIRS", dir.filePath("xdg").toUtf8()};
    ScopedEnv home{"XDG_CONFIG_HOME", dir.filePath("config").toUtf8()};
    QString machine() const { return dir.filePath("xdg/autostart/Quorvex.desktop"); }
    QString user() const { return dir.filePath("config/autostart/Quorvex.desktop"); }
    // A program file of root's (when run as root) in a folder of its own.
    QString program(const QString &name = "Touch Tool/calib") const
    {
        const QString path = dir.filePath("programs/" + name);
        writeFile(path, "#!/bin/sh\n", kExecutable);
        return path;
    }
};

} // namespace

class TestAutostart : public QObject {
    Q_OBJECT

    void paths()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("plain") << "/opt/velmira/velmira-calibration";
        QTest::newRow("space") << "/opt/Touch Tool/calib";
        QTest::newRow("double quotes") << "/opt/\"quoted\" dir/calib";
        QTest::newRow("dollar") << "/opt/$HOME/calib";
        QTest::newRow("backslash") << "/opt/back\\slash\\/calib";
        QTest::newRow("backtick and single quote") << "/opt/it's `here`/calib";
        QTest::newRow("percent") << "/opt/100%/calib %f";
        QTest::newRow("tab and newline") << "/opt/a\tb\nc/calib";
        QTest::newRow("non-ASCII") << "/opt/Bildschirm für Ärzte/校准";
        QTest::newRow("all of them") << "/a b/\"q\" $x \\ `t` 'y'/%%/calib";
    }

private slots:
    void execRoundTrip_data() { paths(); }
    void execRoundTrip()
    {
        QFETCH(QString, path);
        const std::optional<DesktopEntry> entry = DesktopEntry::read(platform::xdg::autostartEntry(true, path));
        QVERIFY(entry);
        QCOMPARE(entry->value("Type"), QStringLiteral("Application"));
        QCOMPARE(entry->value("Name"), QStringLiteral("Quorvex"));
        QVERIFY(!entry->contains("Hidden"));
        const std::optional<QStringList> argv = entry->execArguments();
        QVERIFY2(argv, qPrintable(entry->value("Exec")));
        QCOMPARE(*argv, QStringList({path, "-bg"}));
    }

    void disabledEntry()
    {
        const std::optional<DesktopEntry> entry =
            DesktopEntry::read(platform::xdg::autostartEntry(false, "/opt/Touch Tool/calib"));
        QVERIFY(entry);
        QCOMPARE(entry->value("Type"), QStringLiteral("Application"));
        QCOMPARE(entry->value("Name"), QStringLiteral("Quorvex"));
        QCOMPARE(entry->value("Hidden"), QStringLiteral("true"));
        QCOMPARE(entry->boolean("Hidden"), std::optional<bool>(true));
        QVERIFY(entry->contains("Exec"));
        QCOMPARE(entry->value("Exec"), QString());
    }

    void configHome()
    {
        QCOMPARE(platform::xdg::configHome("/x/config", "/home/u"), QStringLiteral("/x/config"));
        QCOMPARE(platform::xdg::configHome(QByteArray(), "/home/u"), QStringLiteral("/home/u/.config"));
        QCOMPARE(platform::xdg::configHome("relative", "/home/u"), QStringLiteral("/home/u/.config"));
    }

    // The real platform writes into the first folder of $XDG_CONFIG_DIRS, each start anew.
    void systemWritesTheEntry()
    {
        if (::geteuid() != 0)
            QSKIP("only root writes the entry for every user");
        ConfigFolders folders;
        QVERIFY(QDir().mkpath(folders.dir.filePath("first")));
        QVERIFY(QDir().mkpath(folders.dir.filePath("second")));
        ScopedEnv dirs("XDG_CONFIG_DIRS", (folders.dir.filePath("first") + ":" + folders.dir.filePath("second")).toUtf8());
        platform::LinuxPlatform system;
        const QString entry = folders.dir.filePath("first/autostart/Quorvex.desktop");
        const QString program = folders.program();

        system.setAutostart(true, program);
        QCOMPARE(readFile(entry), platform::xdg::autostartEntry(true, program));
        system.setAutostart(false, program);
        QCOMPARE(readFile(entry), platform::xdg::autostartEntry(false, program));
        QVERIFY(!QFileInfo::exists(folders.dir.filePath("second/autostart")));
        QVERIFY(!QFileInfo::exists(folders.user()));
    }

    // Written by an administrator whose umask keeps files to themselves, the entry and a folder it
    // creates are still readable by every user's session.
    void entryIsReadableByEveryone()
    {
        if (::geteuid() != 0)
            QSKIP("only root writes the entry for every user");
        ConfigFolders folders;
        const QString program = folders.program();
        const mode_t oldMask = ::umask(077);
        platform::LinuxPlatform().setAutostart(true, program);
        ::umask(oldMask);

        const QFileInfo entry(folders.machine());
        QVERIFY(entry.exists());
        QCOMPARE(entry.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QCOMPARE(entry.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther), QFileDevice::Permissions());
        const QFileInfo folder(folders.dir.filePath("xdg/autostart"));
        QCOMPARE(folder.permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOther),
                 QFileDevice::ReadOther | QFileDevice::ExeOther);
    }

    // The entry an earlier start left is not written again (the same file stays in place); one that
    // says something else, or that other users' sessions cannot read, is replaced.
    void earlierEntryIsKeptOnlyWhenItSaysTheSame_data()
    {
        QTest::addColumn<bool>("enabledBefore");
        QTest::addColumn<int>("modeBefore");
        QTest::addColumn<bool>("othersBefore"); // the entry was another user's, who could change it
        QTest::addColumn<bool>("rewritten");
        QTest::newRow("the same, readable by all") << true << 0644 << false << false;
        QTest::newRow("the same, readable by its owner only") << true << 0600 << false << true;
        QTest::newRow("the same, writable by others") << true << 0666 << false << true;
        QTest::newRow("the same, another user's") << true << 0644 << true << true;
        QTest::newRow("tray mode was off") << false << 0644 << false << true;
    }
    void earlierEntryIsKeptOnlyWhenItSaysTheSame()
    {
        QFETCH(bool, enabledBefore);
        QFETCH(int, modeBefore);
        QFETCH(bool, othersBefore);
        QFETCH(bool, rewritten);
        if (::geteuid() != 0)
            QSKIP("only root writes the entry for every user");
        ConfigFolders folders;
        const QString program = folders.program();
        const QByteArray path = QFile::encodeName(folders.machine());
        writeFile(folders.machine(), platform::xdg::autostartEntry(enabledBefore, program), {});
        QCOMPARE(::chmod(path.constData(), mode_t(modeBefore)), 0);
        if (othersBefore)
            QCOMPARE(::chown(path.constData(), otherUser(), otherUser()), 0);
        struct stat before = {};
        QCOMPARE(::stat(path.constData(), &before), 0);

        platform::LinuxPlatform().setAutostart(true, program);

        struct stat after = {};
        QCOMPARE(::stat(path.constData(), &after), 0);
        QCOMPARE(readFile(folders.machine()), platform::xdg::autostartEntry(true, program));
        QCOMPARE(after.st_mode & 07777, mode_t(0644));
        QCOMPARE(after.st_uid, uid_t(0));
        QCOMPARE(after.st_ino != before.st_ino, rewritten);
    }

    // The Run value of tray mode on Windows: the path in Windows form, quoted, then -bg.
    void windowsRunCommand_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("command");
        QTest::newRow("space") << "D:/Apps/Touch Tool/calib.exe" << "\"D:\\Apps\\Touch Tool\\calib.exe\" -bg";
        QTest::newRow("network share") << "//server/share/calib.exe" << "\"\\\\server\\share\\calib.exe\" -bg";
    }
    void windowsRunCommand()
    {
        QFETCH(QString, path);
        QFETCH(QString, command);
        QCOMPARE(platform::windowsRunCommand(path), command);
    }

    // The machine-wide entry where it can be written, else the user's own, which hides the machine-wide
    // one of the same name for this user; with tray mode off the user's start leaves no entry of its
    // own. A folder that cannot be written is here a file in place of the autostart folder, or a user's
    // folder whose parent is a file, which stops root as well. The log says which.
    void whereTheEntryGoes_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("machineWritable");
        QTest::addColumn<bool>("userWritable");
        QTest::addColumn<bool>("userEntryBefore");
        QTest::addColumn<QString>("written"); // "machine", "user", "both" or "none"
        QTest::addColumn<QString>("said");
        QTest::newRow("machine-wide, tray mode") << true << true << true << false << "machine"
                                                 << "autostart for every user: %machine (enabled)";
        QTest::newRow("machine-wide, tray mode off") << false << true << true << false << "machine"
                                                     << "autostart for every user: %machine (disabled)";
        QTest::newRow("machine-wide refused, tray mode")
            << true << false << true << false << "user"
            << "autostart for this user only: %user (enabled); %machine cannot be written by this user";
        QTest::newRow("machine-wide refused, tray mode off")
            << false << false << true << false << "none"
            << "no autostart for this user: no entry in %user (disabled); %machine cannot be written by this user";
        QTest::newRow("machine-wide refused, tray mode off, over an entry of the user's own")
            << false << false << true << true << "none"
            << "no autostart for this user: no entry in %user (disabled); %machine cannot be written by this user";
        QTest::newRow("machine-wide, tray mode off, over an entry of the user's own")
            << false << true << true << true << "machine" << "autostart for every user: %machine (disabled)";
        QTest::newRow("machine-wide, over an entry of the user's own")
            << true << true << true << true << "both" << "autostart for every user: %machine (enabled)";
        QTest::newRow("neither can be written") << true << false << false << false << "none"
                                                << "no autostart entry: neither %machine nor %user can be written";
    }
    void whereTheEntryGoes()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, machineWritable);
        QFETCH(bool, userWritable);
        QFETCH(bool, userEntryBefore);
        QFETCH(QString, written);
        QFETCH(QString, said);
        if (::geteuid() != 0)
            QSKIP("only root writes the entry for every user");
        QTemporaryDir dir;
        const QString program = dir.filePath("programs/calib");
        writeFile(program, "#!/bin/sh\n", kExecutable);
        writeFile(dir.filePath("blocker"), "a file, not a folder", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY(QDir().mkpath(dir.filePath("xdg")));
        writeFile(dir.filePath("xdg-blocked/autostart"), "a file, not a folder", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QString machineBase = machineWritable ? dir.filePath("xdg") : dir.filePath("xdg-blocked");
        const QString userBase = userWritable ? dir.filePath("config") : dir.filePath("blocker/config");
        ScopedEnv dirs("XDG_CONFIG_DIRS", machineBase.toUtf8());
        ScopedEnv home("XDG_CONFIG_HOME", userBase.toUtf8());
        const QString machine = machineBase + "/autostart/Quorvex.desktop";
        const QString user = userBase + "/autostart/Quorvex.desktop";
        if (userEntryBefore)
            writeFile(user, platform::xdg::autostartEntry(false, program), QFileDevice::ReadOwner | QFileDevice::WriteOwner);

        LogCapture log("velmira.autostart");
        platform::LinuxPlatform().setAutostart(enabled, program);

        const QByteArray entry = platform::xdg::autostartEntry(enabled, program);
        QCOMPARE(readFile(machine), written == "machine" || written == "both" ? entry : QByteArray());
        QCOMPARE(readFile(user), written == "user" || written == "both" ? entry : QByteArray());
        QCOMPARE(log.lines, QStringList("velmira.autostart: " + QString(said).replace("%machine", machine).replace("%user", user)));
        QCOMPARE(readFile(dir.filePath("blocker")), QByteArray("a file, not a folder"));
        QCOMPARE(QFileInfo::exists(user), written == "user" || written == "both");
    }

    // Root does not make every user's logon start a program that someone else can change: its file, or
    // a folder above it, is another user's or open to others. Root's own entry is written instead, and
    // the log says why. A sticky folder open to all, as /tmp, is safe for what root keeps in it.
    void rootStartsOnlyWhatOnlyRootCanChange_data()
    {
        QTest::addColumn<QString>("layout");
        QTest::addColumn<QString>("open"); // what others can change, below the test's folder; empty: nothing
        QTest::newRow("folder of another user") << "folder-of-other" << "home/other";
        QTest::newRow("folder open to everyone") << "folder-0777" << "home/other";
        QTest::newRow("folder open to the group") << "folder-0775" << "home/other";
        QTest::newRow("program file of another user") << "file-of-other" << "home/other/bin/calib";
        QTest::newRow("program file writable by the group") << "file-0775" << "home/other/bin/calib";
        QTest::newRow("symlink into another user's folder") << "symlink" << "home/other";
        QTest::newRow("root's folder in a sticky folder open to all") << "sticky" << "";
        QTest::newRow("root's folder, closed") << "closed" << "";
        // As an earlier start left it: enabled for this very program.
        QTest::newRow("folder of another user, over an earlier entry") << "folder-of-other+earlier" << "home/other";
    }

    // Root started with another user's configuration folders (sudo -E keeps HOME and XDG_CONFIG_HOME)
    // makes no entry, and no folder, of its own there: that user could neither change nor remove them.
    void rootMakesNothingInAnotherUsersHome_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::newRow("program others can change") << "open-program";
        QTest::newRow("machine-wide folder refused") << "machine-refused";
    }
    void rootMakesNothingInAnotherUsersHome()
    {
        QFETCH(QString, situation);
        if (::geteuid() != 0)
            QSKIP("only root can give a folder to another user");
        QTemporaryDir dir;
        const QString home = dir.filePath("home");
        QVERIFY(QDir().mkpath(home));
        QCOMPARE(::chown(QFile::encodeName(home).constData(), otherUser(), otherUser()), 0);
        QString program = dir.filePath("programs/calib");
        if (situation == "open-program")
            program = home + "/calib";
        writeFile(program, "#!/bin/sh\n", kExecutable);
        QVERIFY(QDir().mkpath(dir.filePath("xdg")));
        writeFile(dir.filePath("xdg-blocked/autostart"), "a file", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const QString machineBase = situation == "machine-refused" ? dir.filePath("xdg-blocked") : dir.filePath("xdg");
        ScopedEnv dirs("XDG_CONFIG_DIRS", machineBase.toUtf8());
        ScopedEnv config("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
        const QString user = home + "/.config/autostart/Quorvex.desktop";
        const QString machine = machineBase + "/autostart/Quorvex.desktop";

        LogCapture log("velmira.autostart");
        platform::LinuxPlatform().setAutostart(true, program);

        QCOMPARE(QDir(home).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
                 situation == "open-program" ? QStringList{"calib"} : QStringList{});
        QVERIFY(!QFileInfo::exists(machine));
        const QString because = " (root makes nothing in " + home + ", which is another user's)";
        if (situation == "open-program")
            QCOMPARE(log.lines, QStringList("velmira.autostart: no entry for every user, since users other than root can "
                                            "change " + home + "; no autostart: " + user + " cannot be written either" + because));
        else
            QCOMPARE(log.lines, QStringList("velmira.autostart: no autostart entry: neither " + machine + " nor " + user +
                                            " can be written" + because));
    }
    void rootStartsOnlyWhatOnlyRootCanChange()
    {
        QFETCH(QString, layout);
        QFETCH(QString, open);
        if (::geteuid() != 0)
            QSKIP("only root writes the machine-wide entry here, and only root can give files to another user");
        ConfigFolders folders;
        const QString base = folders.dir.path();
        const QByteArray other = QFile::encodeName(folders.dir.filePath("home/other"));
        QString program = folders.dir.filePath("home/other/bin/calib");
        writeFile(program, "#!/bin/sh\n", kExecutable);
        QCOMPARE(::chmod(QFile::encodeName(folders.dir.filePath("home")).constData(), 0755), 0);
        QCOMPARE(::chmod(other.constData(), 0755), 0);
        const bool earlier = layout.endsWith("+earlier");
        if (earlier) {
            layout.chop(8);
            writeFile(folders.machine(), platform::xdg::autostartEntry(true, program),
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
        }
        if (layout == "folder-of-other" || layout == "symlink") {
            QCOMPARE(::chown(other.constData(), otherUser(), otherUser()), 0);
        } else if (layout == "folder-0777") {
            QCOMPARE(::chmod(other.constData(), 0777), 0);
        } else if (layout == "folder-0775") {
            QCOMPARE(::chmod(other.constData(), 0775), 0);
        } else if (layout == "file-of-other") {
            QCOMPARE(::chown(QFile::encodeName(program).constData(), otherUser(), otherUser()), 0);
        } else if (layout == "file-0775") {
            QCOMPARE(::chmod(QFile::encodeName(program).constData(), 0775), 0);
        } else if (layout == "sticky") {
            QCOMPARE(::chmod(other.constData(), 01777), 0);
        }
        if (layout == "symlink") {
            // Started through a link that root owns, in a folder that root owns.
            const QString link = folders.dir.filePath("usr/bin/calib");
            QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
            QVERIFY(QFile::link(program, link));
            program = link;
        }

        LogCapture log("velmira.autostart");
        platform::LinuxPlatform().setAutostart(true, program);
        const QByteArray entry = platform::xdg::autostartEntry(true, program);
        if (open.isEmpty()) {
            QCOMPARE(readFile(folders.machine()), entry);
            QVERIFY(!QFileInfo::exists(folders.user()));
            QCOMPARE(log.lines, QStringList("velmira.autostart: autostart for every user: " + folders.machine() + " (enabled)"));
        } else {
            QStringList said;
            if (earlier) {
                QCOMPARE(readFile(folders.machine()), platform::xdg::autostartEntry(false, program));
                said << "velmira.autostart: the entry for every user that started " + program + " is now disabled: " +
                            folders.machine();
            } else {
                QVERIFY(!QFileInfo::exists(folders.machine()));
            }
            QCOMPARE(readFile(folders.user()), entry);
            said << "velmira.autostart: no entry for every user, since users other than root can change " + base + "/" +
                        open + "; autostart for root only: " + folders.user() + " (enabled)";
            QCOMPARE(log.lines, said);
        }
    }

    // Root with another user's HOME (sudo -E) touches that user's own entry only where it is the user's
    // file: rewritten to say what the machine-wide entry says, keeping its owner and mode, or removed
    // with tray mode off. One that leads to a file of root's is left as it is, and the log says why.
    void rootTouchesOnlyTheUsersOwnEntry_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("link"); // the user's entry links to a root-only file
        QTest::newRow("link to root's file, tray mode") << true << true;
        QTest::newRow("link to root's file, tray mode off") << false << true;
        QTest::newRow("the user's own 0600 entry, tray mode") << true << false;
        QTest::newRow("the user's own 0600 entry, tray mode off") << false << false;
    }
    void rootTouchesOnlyTheUsersOwnEntry()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, link);
        if (::geteuid() != 0)
            QSKIP("only root can give a home to another user");
        ConfigFolders folders;
        const QString home = folders.dir.filePath("home");
        const QString user = home + "/.config/autostart/Quorvex.desktop";
        ScopedEnv config("XDG_CONFIG_HOME", (home + "/.config").toUtf8());
        QVERIFY(QDir().mkpath(QFileInfo(user).absolutePath()));
        QVERIFY(QDir().mkpath(folders.dir.filePath("xdg")));
        const QString program = folders.program();
        const QString secret = folders.dir.filePath("secret");
        const QByteArray secretText = "root's alone\n";
        if (link) {
            writeFile(secret, secretText, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            QVERIFY(QFile::link(secret, user));
        } else {
            writeFile(user, platform::xdg::autostartEntry(!enabled, program), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        }
        for (const QString &path : {home, home + "/.config", home + "/.config/autostart", user})
            QCOMPARE(::lchown(QFile::encodeName(path).constData(), otherUser(), otherUser()), 0);

        LogCapture log("velmira.autostart");
        platform::LinuxPlatform().setAutostart(enabled, program);

        QCOMPARE(readFile(folders.machine()), platform::xdg::autostartEntry(enabled, program));
        struct stat st = {};
        if (link) {
            QCOMPARE(readFile(secret), secretText);
            QCOMPARE(::stat(QFile::encodeName(secret).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0600));
            QCOMPARE(st.st_uid, uid_t(0));
            QVERIFY(QFileInfo(user).isSymLink());
            QCOMPARE(log.lines.size(), qsizetype(1));
            QVERIFY2(log.lines[0].contains(user) && log.lines[0].contains("not " ) , qPrintable(log.lines.join('\n')));
        } else if (enabled) {
            QCOMPARE(readFile(user), platform::xdg::autostartEntry(true, program));
            QCOMPARE(::stat(QFile::encodeName(user).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0600));
            QCOMPARE(st.st_uid, otherUser());
        } else {
            QVERIFY(!QFileInfo::exists(user));
        }
    }

    // The entry for every user goes only to a configuration folder that root alone can change: the first
    // of $XDG_CONFIG_DIRS that is there and is root's, with every folder above it; none of the others
    // (Plasma puts the user's kdedefaults first). "every user" is said only of such a folder.
    void machineWideFolderIsRootsAlone_data()
    {
        QTest::addColumn<QString>("dirs");    // %home, %etc: the user's home and a closed folder of root's
        QTest::addColumn<QString>("machine"); // where the entry for every user goes; empty: nowhere
        QTest::newRow("Plasma's kdedefaults first") << "%home/.config/kdedefaults:%etc" << "%etc";
        QTest::newRow("first open to everyone") << "%open:%etc" << "%etc";
        QTest::newRow("first another user's") << "%home/xdg:%etc" << "%etc";
        QTest::newRow("first a link into another user's folder") << "%link:%etc" << "%etc";
        QTest::newRow("first not there") << "%etc/missing:%etc" << "%etc";
        QTest::newRow("Ubuntu's layering") << "%etc/xdg-ubuntu:%etc" << "%etc/xdg-ubuntu";
        QTest::newRow("none is root's alone") << "%home/.config/kdedefaults:%open" << "";
    }
    void machineWideFolderIsRootsAlone()
    {
        QFETCH(QString, dirs);
        QFETCH(QString, machine);
        if (::geteuid() != 0)
            QSKIP("only root writes the entry for every user, and only root can give a folder to another user");
        QTemporaryDir dir;
        const QString home = dir.filePath("home");
        const QString etc = dir.filePath("etc");
        const QString open = dir.filePath("open");
        for (const QString &folder : {home + "/.config/kdedefaults", home + "/xdg", etc + "/xdg-ubuntu", open, dir.filePath("root")})
            QVERIFY(QDir().mkpath(folder));
        QCOMPARE(::chmod(QFile::encodeName(open).constData(), 0777), 0);
        for (const QString &path : {home, home + "/.config", home + "/.config/kdedefaults", home + "/xdg"})
            QCOMPARE(::chown(QFile::encodeName(path).constData(), otherUser(), otherUser()), 0);
        QVERIFY(QFile::link(home + "/xdg", dir.filePath("link")));
        const QString program = dir.filePath("programs/calib");
        writeFile(program, "#!/bin/sh\n", kExecutable);
        ScopedEnv configDirs("XDG_CONFIG_DIRS", QString(dirs).replace("%home", home).replace("%etc", etc)
                                                    .replace("%open", open).replace("%link", dir.filePath("link")).toUtf8());
        // Root's own configuration home.
        ScopedEnv config("XDG_CONFIG_HOME", dir.filePath("root/.config").toUtf8());
        const QString user = dir.filePath("root/.config/autostart/Quorvex.desktop");

        LogCapture log("velmira.autostart");
        platform::LinuxPlatform().setAutostart(true, program);

        const QByteArray entry = platform::xdg::autostartEntry(true, program);
        QStringList written;
        QDirIterator it(dir.path(), {"Quorvex.desktop"}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            written << it.next();
        if (machine.isEmpty()) {
            QCOMPARE(written, QStringList{user});
            QCOMPARE(readFile(user), entry);
            QCOMPARE(log.lines.size(), qsizetype(1));
            QVERIFY2(log.lines[0].startsWith("velmira.autostart: autostart for this user only: " + user + " (enabled); "),
                     qPrintable(log.lines[0]));
        } else {
            const QString path = QString(machine).replace("%etc", etc) + "/autostart/Quorvex.desktop";
            QCOMPARE(written, QStringList{path});
            QCOMPARE(readFile(path), entry);
            QCOMPARE(log.lines, QStringList("velmira.autostart: autostart for every user: " + path + " (enabled)"));
        }
        QVERIFY(!QFileInfo::exists(home + "/.config/kdedefaults/autostart"));
        QVERIFY(!QFileInfo::exists(home + "/xdg/autostart"));
        QVERIFY(!QFileInfo::exists(etc + "/missing"));
    }

    // Another user, who may not write the machine-wide folder, gets an entry of their own from the
    // real program in tray mode, and its standard error says where. Plasma's kdedefaults, first in
    // $XDG_CONFIG_DIRS and the user's own, is no folder for every user. With tray mode off the user's
    // start leaves no entry of its own: a disabled one would hide the entry for every user from this
    // user for good, also one that root turns on later.
    void anotherUserGetsAnEntryOfTheirOwn_data()
    {
        QTest::addColumn<bool>("trayMode");
        QTest::addColumn<bool>("kdedefaults");
        QTest::addColumn<QString>("userBefore");   // "none", "enabled", "disabled"
        QTest::addColumn<bool>("machineEnabled");  // root's enabled entry for every user is there
        QTest::addColumn<QString>("said");
        const QString own = "autostart for this user only: %user (enabled); %machine cannot be written by this user";
        const QString none = "no autostart for this user: no entry in %user (disabled); %machine cannot be written by this user";
        const QString root = "autostart for every user: %machine (enabled), which this user cannot change; no entry in %user hides it";
        QTest::newRow("tray mode") << true << false << "none" << false << own;
        QTest::newRow("tray mode, Plasma's kdedefaults first") << true << true << "none" << false << own;
        // Root's entry says what this start would write: it stands, and the user's own says the same.
        QTest::newRow("tray mode, over root's entry") << true << false << "disabled" << true
                                                      << "autostart for every user: %machine (enabled)";
        QTest::newRow("tray mode off") << false << false << "none" << false << none;
        QTest::newRow("tray mode off, over an earlier enabled entry") << false << false << "enabled" << false << none;
        QTest::newRow("tray mode off, over an earlier disabled entry") << false << false << "disabled" << false << none;
        QTest::newRow("tray mode off, root's entry enabled") << false << false << "none" << true << root;
        QTest::newRow("tray mode off, root's entry enabled, an earlier disabled entry") << false << true << "disabled" << true
                                                                                        << root;
    }
    void anotherUserGetsAnEntryOfTheirOwn()
    {
        QFETCH(bool, trayMode);
        QFETCH(bool, kdedefaults);
        QFETCH(QString, userBefore);
        QFETCH(bool, machineEnabled);
        QFETCH(QString, said);
        if (::geteuid() != 0)
            QSKIP("starting the program as another user needs root");
        const QString setpriv = QStandardPaths::findExecutable("setpriv");
        if (setpriv.isEmpty())
            QSKIP("setpriv is not installed");
        QTemporaryDir dir;
        QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
        const QString program = dir.filePath("programs/velmira-calibration");
        QVERIFY(QDir().mkpath(dir.filePath("programs")));
        QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/velmira-calibration", program));
        QVERIFY(QFile(program).setPermissions(kExecutable));
        writeFile(dir.filePath("programs/settings.ini"), trayMode ? "[config]\nsystray=1\n" : "[config]\nsystray=0\n",
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
        const QString user = dir.filePath("home/config/autostart/Quorvex.desktop");
        const QString machine = dir.filePath("xdg/autostart/Quorvex.desktop");
        const QByteArray rootsEntry = platform::xdg::nativeAutostartEntry(true, QFile::encodeName(program));
        QVERIFY(QDir().mkpath(dir.filePath("xdg")));
        if (machineEnabled)
            writeFile(machine, rootsEntry, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                               QFileDevice::ReadOther);
        QVERIFY(QDir().mkpath(dir.filePath("home/config/kdedefaults")));
        if (userBefore != "none")
            writeFile(user, platform::xdg::nativeAutostartEntry(userBefore == "enabled", QFile::encodeName(program)),
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        for (const char *own : {"home", "run"}) {
            QVERIFY(QDir().mkpath(dir.filePath(own)));
            QCOMPARE(::chmod(QFile::encodeName(dir.filePath(own)).constData(), 0700), 0);
        }
        QDirIterator mine(dir.filePath("home"), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                          QDirIterator::Subdirectories);
        QStringList owned{dir.filePath("home"), dir.filePath("run")};
        while (mine.hasNext())
            owned << mine.next();
        for (const QString &path : owned)
            QCOMPARE(::chown(QFile::encodeName(path).constData(), otherUser(), otherUser()), 0);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("home/config"));
        env.insert("XDG_CONFIG_DIRS", (kdedefaults ? dir.filePath("home/config/kdedefaults") + ":" : QString()) + dir.filePath("xdg"));
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        env.remove("QT_LOGGING_RULES");
        QProcess process;
        const auto stop = qScopeGuard([&] {
            process.kill();
            process.waitForFinished();
        });
        process.setProcessEnvironment(env);
        process.start(setpriv, {QStringLiteral("--reuid=%1").arg(otherUser()), QStringLiteral("--regid=%1").arg(otherUser()),
                                "--clear-groups", program, "-bg"});
        QVERIFY(process.waitForStarted());
        QByteArray errors;
        QTRY_VERIFY_WITH_TIMEOUT((errors += process.readAllStandardError()).contains("velmira.autostart"), 15000);
        QTRY_VERIFY(errors.endsWith('\n') || (errors += process.readAllStandardError()).endsWith('\n'));
        QCOMPARE(process.state(), QProcess::Running);

        if (trayMode) {
            QCOMPARE(readFile(user), platform::xdg::nativeAutostartEntry(true, QFile::encodeName(program)));
            const std::optional<DesktopEntry> userEntry = DesktopEntry::read(readFile(user));
            QVERIFY(userEntry);
            QVERIFY(!userEntry->contains("Hidden"));
            struct stat st = {};
            QCOMPARE(::stat(QFile::encodeName(user).constData(), &st), 0);
            QCOMPARE(st.st_uid, otherUser());
        } else {
            QVERIFY(!QFileInfo::exists(user));
        }
        QCOMPARE(readFile(machine), machineEnabled ? rootsEntry : QByteArray());
        QVERIFY(!QFileInfo::exists(dir.filePath("home/config/kdedefaults/autostart")));
        const QByteArray line = "velmira.autostart: " + QString(said).replace("%user", user).replace("%machine", machine).toUtf8() + "\n";
        QVERIFY2(errors.contains(line), errors.constData());
    }

    // The entry starts exactly the program at an awkward path, with -bg: once started by the test as
    // GLib's key file reader reads it, once through GLib's launcher (GDesktopAppInfo) when it is installed; and
    // freedesktop.org's validator takes it. A folder name that is not UTF-8, or a control character,
    // cannot stand in the entry as it is and takes the shell's way; a name that ends in a newline
    // starts that very file, not the one without the newline beside it.
    void entryStartsTheProgram_data()
    {
        QTest::addColumn<bool>("throughGio");
        QTest::addColumn<QByteArray>("folderName");
        QTest::addColumn<QByteArray>("fileName");
        // No %: GLib checks the program before it expands %%, so it cannot start such a path.
        const QByteArray awkward("Touch Tool \"q\" $HOME \\ `t` it's");
        const QByteArray notUtf8("M\xfcller \xff '$x' \\ %%");
        const QByteArray controls("Frame\x01\x1b[31m\x7f \xc2\x9b tab\there");
        const QList<std::pair<const char *, std::pair<QByteArray, QByteArray>>> cases{
            {"awkward", {awkward, "calib tool"}},
            {"folder not UTF-8", {notUtf8, "calib tool"}},
            {"control characters", {controls, "calib tool"}},
            {"line break in the folder", {"two\nlines", "calib tool"}},
            {"trailing newline, not UTF-8", {notUtf8, "calib tool\n"}},
            {"trailing newlines", {"Touch Tool", "calib tool\n\n"}},
        };
        for (const auto &[name, path] : cases) {
            QTest::addRow("key file read by GLib, %s", name) << false << path.first << path.second;
            QTest::addRow("gio launch, %s", name) << true << path.first << path.second;
        }
    }
    void entryStartsTheProgram()
    {
        QFETCH(bool, throughGio);
        QFETCH(QByteArray, folderName);
        QFETCH(QByteArray, fileName);
        const QString gio = QStandardPaths::findExecutable("gio");
        if (throughGio && gio.isEmpty())
            QSKIP("gio is not installed");

        QTemporaryDir dir;
        // Made under ASCII names, since QFile cannot name every file, then renamed into place.
        const QString staging = dir.filePath("staging");
        QVERIFY(QDir().mkpath(staging));
        const QByteArray script = "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$VELMIRA_PROBE_OUT\"\n";
        writeFile(staging + "/program", script, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The name without its trailing newlines, beside it: the wrong program, should it be started.
        const QByteArray decoyName = QByteArray(fileName).replace('\n', "");
        if (decoyName != fileName)
            writeFile(staging + "/decoy", "#!/bin/sh\necho decoy > \"$VELMIRA_PROBE_OUT\"\n",
                      QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray stagingName = QFile::encodeName(staging);
        QCOMPARE(std::rename((stagingName + "/program").constData(), (stagingName + '/' + fileName).constData()), 0);
        if (decoyName != fileName)
            QCOMPARE(std::rename((stagingName + "/decoy").constData(), (stagingName + '/' + decoyName).constData()), 0);
        const QByteArray folder = QFile::encodeName(dir.path()) + '/' + folderName;
        QCOMPARE(std::rename(stagingName.constData(), folder.constData()), 0);
        const auto restore = qScopeGuard([&] {
            std::rename(folder.constData(), stagingName.constData());
            std::remove((stagingName + '/' + fileName).constData());
            std::remove((stagingName + '/' + decoyName).constData());
        });
        const QByteArray program = folder + '/' + fileName;
        const QString out = dir.filePath("out.txt");
        const QString entryPath = dir.filePath("Quorvex.desktop");
        const QByteArray entry = platform::xdg::nativeAutostartEntry(true, program);
        writeFile(entryPath, entry, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const std::optional<QString> complaint = validatorComplaint(entry);
        if (complaint)
            QVERIFY2(complaint->isEmpty(), qPrintable(*complaint + "\n" + QString::fromUtf8(entry)));

        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VELMIRA_PROBE_OUT", out);
        env.insert("HOME", dir.filePath("home"));
        env.insert("XDG_CONFIG_HOME", dir.filePath("home/config"));
        env.insert("XDG_DATA_HOME", dir.filePath("home/data"));
        env.insert("XDG_CACHE_HOME", dir.filePath("home/cache"));
        process.setProcessEnvironment(env);
        if (throughGio) {
            process.start(gio, {"launch", entryPath});
        } else {
            const std::optional<DesktopEntry> keys = DesktopEntry::read(readFile(entryPath));
            QVERIFY(keys);
            const std::optional<QStringList> argv = keys->execArguments();
            QVERIFY(argv && !argv->isEmpty());
            process.start(argv->first(), argv->mid(1));
        }
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        QTRY_VERIFY(QFileInfo(out).size() > 0); // gio does not wait for the program
        QTRY_COMPARE(readFile(out), program + "\n-bg\n");
    }

    // freedesktop.org's validator takes every entry, enabled or not, whatever the path holds.
    void validatorTakesTheEntry_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QByteArray>("path");
        const QList<std::pair<const char *, QByteArray>> cases{
            {"plain", "/opt/velmira/velmira-calibration"},
            {"quotes, dollar, backtick, backslash", "/a b/\"q\" $x \\ `t` 'y'/calib"},
            {"percent", "/opt/100%/calib %f"},
            {"non-ASCII", "/opt/Bildschirm f\xc3\xbcr \xc3\x84rzte/calib"},
            {"not UTF-8", "/opt/M\xfcller/calib"},
            {"escape sequence", "/opt/\x1b]0;x\x07/calib"},
            {"tab, newline, carriage return", "/opt/a\tb\nc\rd/calib"},
            {"trailing newline", "/opt/calib\n"},
        };
        for (const auto &[name, path] : cases) {
            QTest::addRow("enabled, %s", name) << true << path;
            QTest::addRow("disabled, %s", name) << false << path;
        }
    }
    void validatorTakesTheEntry()
    {
        QFETCH(bool, enabled);
        QFETCH(QByteArray, path);
        const QByteArray entry = platform::xdg::nativeAutostartEntry(enabled, path);
        const std::optional<QString> complaint = validatorComplaint(entry);
        if (!complaint)
            QSKIP("desktop-file-validate is not installed");
        QVERIFY2(complaint->isEmpty(), qPrintable(*complaint + "\n" + QString::fromUtf8(entry)));
        // One line for each key: nothing in the path may start a line of its own.
        const std::optional<DesktopEntry> keys = DesktopEntry::read(entry);
        QVERIFY(keys);
        QCOMPARE(keys->value("Name"), QStringLiteral("Quorvex"));
        QCOMPARE(keys->contains("Hidden"), !enabled);
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
