#include "ScopedEnv.h"
#include "platform/LinuxPlatform.h"
#include "platform/WindowsPlatform.h"
#include "platform/XdgAutostart.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <optional>

#include <sys/stat.h>

namespace {

// A strict reader of the Desktop Entry rules: the string escapes of the file, then %% for a literal %,
// then the quoting rule of Exec. Anything the rules do not allow gives nothing.
std::optional<QString> unescapeString(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value[i] != QLatin1Char('\\')) {
            out += value[i];
            continue;
        }
        if (++i == value.size())
            return std::nullopt;
        switch (value[i].unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: return std::nullopt; // GLib refuses the whole key
        }
    }
    return out;
}

std::optional<QStringList> parseExec(const QString &value)
{
    const std::optional<QString> unescaped = unescapeString(value);
    if (!unescaped)
        return std::nullopt;
    const QString exec = *unescaped;
    const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    QStringList args;
    qsizetype i = 0;
    auto percent = [&](QString &arg) {
        if (i + 1 >= exec.size() || exec[i + 1] != QLatin1Char('%'))
            return false; // a field code: none belongs in this entry
        arg += QLatin1Char('%');
        i += 2;
        return true;
    };
    while (i < exec.size()) {
        if (exec[i] == QLatin1Char(' ')) {
            ++i;
            continue;
        }
        QString arg;
        if (exec[i] == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < exec.size()) {
                const QChar c = exec[i];
                if (c == QLatin1Char('"')) {
                    closed = true;
                    ++i;
                    break;
                }
                if (c == QLatin1Char('%')) {
                    if (!percent(arg))
                        return std::nullopt;
                    continue;
                }
                if (c == QLatin1Char('\\')) {
                    if (i + 1 >= exec.size() || !QStringLiteral("\"`$\\").contains(exec[i + 1]))
                        return std::nullopt;
                    arg += exec[i + 1];
                    i += 2;
                    continue;
                }
                arg += c;
                ++i;
            }
            if (!closed || (i < exec.size() && exec[i] != QLatin1Char(' ')))
                return std::nullopt;
        } else {
            while (i < exec.size() && exec[i] != QLatin1Char(' ')) {
                if (exec[i] == QLatin1Char('%')) {
                    if (!percent(arg))
                        return std::nullopt;
                    continue;
                }
                if (reserved.contains(exec[i]))
                    return std::nullopt; // must have been quoted
                arg += exec[i++];
            }
        }
        args << arg;
    }
    return args;
}

// The keys of the [Desktop Entry] group, values still escaped; nothing if the file is not one entry.
std::optional<QMap<QString, QString>> parseEntry(const QByteArray &content)
{
    const QStringList lines = QString::fromUtf8(content).split(QLatin1Char('\n'));
    if (lines.isEmpty() || lines[0] != QStringLiteral("[Desktop Entry]"))
        return std::nullopt;
    QMap<QString, QString> keys;
    for (qsizetype n = 1; n < lines.size(); ++n) {
        const QString &line = lines[n];
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0 || line.startsWith(QLatin1Char('[')) || keys.contains(line.left(eq)))
            return std::nullopt;
        keys.insert(line.left(eq), line.mid(eq + 1));
    }
    return keys;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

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
        const std::optional<QMap<QString, QString>> entry = parseEntry(platform::xdg::autostartEntry(true, path));
        QVERIFY(entry);
        QCOMPARE(entry->value("Type"), QStringLiteral("Application"));
        QCOMPARE(entry->value("Name"), QStringLiteral("Quorvex"));
        QVERIFY(!entry->contains("Hidden"));
        const std::optional<QStringList> argv = parseExec(entry->value("Exec"));
        QVERIFY2(argv, qPrintable(entry->value("Exec")));
        QCOMPARE(*argv, QStringList({path, "-bg"}));
    }

    void disabledEntry()
    {
        const std::optional<QMap<QString, QString>> entry =
            parseEntry(platform::xdg::autostartEntry(false, "/opt/Touch Tool/calib"));
        QVERIFY(entry);
        QCOMPARE(entry->value("Type"), QStringLiteral("Application"));
        QCOMPARE(entry->value("Name"), QStringLiteral("Quorvex"));
        QCOMPARE(entry->value("Hidden"), QStringLiteral("true"));
        QVERIFY(entry->contains("Exec"));
        QCOMPARE(entry->value("Exec"), QString());
    }

    void configFolders_data()
    {
        QTest::addColumn<QByteArray>("dirs");
        QTest::addColumn<QString>("first");
        QTest::newRow("unset") << QByteArray() << "/etc/xdg";
        QTest::newRow("empty") << QByteArray("") << "/etc/xdg";
        QTest::newRow("one") << QByteArray("/srv/xdg") << "/srv/xdg";
        QTest::newRow("first of two") << QByteArray("/a/xdg:/b/xdg") << "/a/xdg";
        QTest::newRow("relative skipped") << QByteArray("rel/xdg::/b/xdg") << "/b/xdg";
        QTest::newRow("only relative") << QByteArray("rel/xdg") << "/etc/xdg";
    }
    void configFolders()
    {
        QFETCH(QByteArray, dirs);
        QFETCH(QString, first);
        QCOMPARE(platform::xdg::autostartEntryPath(dirs), first + "/autostart/Quorvex.desktop");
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
        QTemporaryDir dir;
        ScopedEnv dirs("XDG_CONFIG_DIRS", (dir.filePath("first") + ":" + dir.filePath("second")).toUtf8());
        platform::LinuxPlatform system;
        const QString entry = dir.filePath("first/autostart/Quorvex.desktop");

        system.setAutostart(true, "/opt/Touch Tool/calib");
        QCOMPARE(readFile(entry), platform::xdg::autostartEntry(true, "/opt/Touch Tool/calib"));
        system.setAutostart(false, "/opt/Touch Tool/calib");
        QCOMPARE(readFile(entry), platform::xdg::autostartEntry(false, "/opt/Touch Tool/calib"));
        QVERIFY(!QFileInfo::exists(dir.filePath("second")));
    }

    // Written by an administrator whose umask keeps files to themselves, the entry and a folder it
    // creates are still readable by every user's session.
    void entryIsReadableByEveryone()
    {
        QTemporaryDir dir;
        ScopedEnv dirs("XDG_CONFIG_DIRS", dir.filePath("xdg").toUtf8());
        const mode_t oldMask = ::umask(077);
        platform::LinuxPlatform().setAutostart(true, "/opt/calib");
        ::umask(oldMask);

        const QFileInfo entry(dir.filePath("xdg/autostart/Quorvex.desktop"));
        QVERIFY(entry.exists());
        QCOMPARE(entry.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                 QFileDevice::ReadGroup | QFileDevice::ReadOther);
        QCOMPARE(entry.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther), QFileDevice::Permissions());
        const QFileInfo folder(dir.filePath("xdg/autostart"));
        QCOMPARE(folder.permissions() & (QFileDevice::ReadOther | QFileDevice::ExeOther),
                 QFileDevice::ReadOther | QFileDevice::ExeOther);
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

    // A folder that cannot be written (here: its parent is a file, which stops root as well) is
    // passed over in silence.
    void refusedWriteIsSilent()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        ScopedEnv dirs("XDG_CONFIG_DIRS", dir.filePath("file/xdg").toUtf8());
        platform::LinuxPlatform system;
        system.setAutostart(true, "/opt/calib");
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList{"file"});
        QCOMPARE(readFile(dir.filePath("file")), QByteArray());
    }

    // The entry starts exactly the program at an awkward path, with -bg: once through the rules as
    // read above, once through GLib's launcher when it is installed. A folder name that is not UTF-8
    // cannot stand in the entry as it is and takes the shell's way.
    void entryStartsTheProgram_data()
    {
        QTest::addColumn<bool>("throughGio");
        QTest::addColumn<QByteArray>("folderName");
        // No %: GLib checks the program before it expands %%, so it cannot start such a path.
        const QByteArray awkward("Touch Tool \"q\" $HOME \\ `t` it's");
        const QByteArray notUtf8("M\xfcller \xff '$x' \\ %%");
        QTest::newRow("Desktop Entry rules") << false << awkward;
        QTest::newRow("gio launch") << true << awkward;
        QTest::newRow("Desktop Entry rules, folder not UTF-8") << false << notUtf8;
        QTest::newRow("gio launch, folder not UTF-8") << true << notUtf8;
    }
    void entryStartsTheProgram()
    {
        QFETCH(bool, throughGio);
        QFETCH(QByteArray, folderName);
        const QString gio = QStandardPaths::findExecutable("gio");
        if (throughGio && gio.isEmpty())
            QSKIP("gio is not installed");

        QTemporaryDir dir;
        // Made under an ASCII name, since QFile cannot name every folder, then renamed into place.
        const QString staging = dir.filePath("staging");
        QVERIFY(QDir().mkpath(staging));
        QFile script(staging + "/calib tool");
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$VELMIRA_PROBE_OUT\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray folder = QFile::encodeName(dir.path()) + '/' + folderName;
        QCOMPARE(std::rename(QFile::encodeName(staging).constData(), folder.constData()), 0);
        const auto restore = qScopeGuard([&] { std::rename(folder.constData(), QFile::encodeName(staging).constData()); });
        const QByteArray program = folder + "/calib tool";
        const QString out = dir.filePath("out.txt");
        const QString entryPath = dir.filePath("Quorvex.desktop");
        QFile entry(entryPath);
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write(platform::xdg::nativeAutostartEntry(true, program));
        entry.close();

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
            const std::optional<QMap<QString, QString>> keys = parseEntry(readFile(entryPath));
            QVERIFY(keys);
            const std::optional<QStringList> argv = parseExec(keys->value("Exec"));
            QVERIFY(argv && !argv->isEmpty());
            process.start(argv->first(), argv->mid(1));
        }
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitCode(), 0);
        QTRY_VERIFY(QFileInfo(out).size() > 0); // gio does not wait for the program
        QTRY_COMPARE(readFile(out), program + "\n-bg\n");
    }
};

QTEST_GUILESS_MAIN(TestAutostart)
#include "tst_autostart.moc"
