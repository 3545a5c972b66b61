#include "StartupProbe.h"
#include "WindowsRegistry.h"

#include "platform/WindowsPlatform.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>


namespace {

const wchar_t *const RunKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

QString storedRunValue(HKEY hive)
{
    const std::optional<registry::Value> value = registry::read(hive, RunKey, L"Quorvex");
    if (!value)
        return QStringLiteral("missing");
    return value->type == REG_SZ ? value->text : QStringLiteral("not a string");
}

} // namespace

// The program itself, copied into a folder whose name holds a space, writes its Run value at start:
// its quoted path and -bg in tray mode, an empty string without. A copy in a temporary folder, which
// others can change, writes the user's own value and leaves the machine's alone, elevated or not.
// The values are put back afterwards.
class TestAutostartWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!underWine())
            QSKIP("the Run value is the whole machine's; it is written only in a Wine prefix");
    }

    void runValue_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("trayMode");
        QTest::newRow("tray mode") << QByteArray("[config]\nsystray=1\n") << true;
        QTest::newRow("tray mode off") << QByteArray("[config]\nsystray=0\n") << false;
    }
    void runValue()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, trayMode);
        registry::Saved savedMachine(HKEY_LOCAL_MACHINE, RunKey, L"Quorvex");
        registry::Saved savedUser(HKEY_CURRENT_USER, RunKey, L"Quorvex");
        QVERIFY(registry::write(HKEY_LOCAL_MACHINE, RunKey, L"Quorvex", {REG_SZ, "left by an earlier start", 0}));
        QVERIFY(registry::write(HKEY_CURRENT_USER, RunKey, L"Quorvex", {REG_SZ, "left by an earlier start", 0}));

        StartupProbe probe;
        const QString folder = probe.config.filePath("Touch Tool");
        QVERIFY(QDir().mkpath(folder));
        const QString program = folder + "/velmira-calibration.exe";
        QVERIFY(QFile::copy(StartupProbe::binary("velmira-calibration.exe"), program));
        QFile ini(folder + "/settings.ini");
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(settings);
        ini.close();

        QProcess started;
        started.setProcessEnvironment(probe.environment());
        started.start(program, {"-bg"});
        QVERIFY(started.waitForStarted());
        const QString expected = trayMode ? '"' + QDir::toNativeSeparators(program) + "\" -bg" : QString();
        QTRY_COMPARE_WITH_TIMEOUT(storedRunValue(HKEY_CURRENT_USER), expected, 20000);
        started.kill();
        QVERIFY(started.waitForFinished());
        QCOMPARE(storedRunValue(HKEY_LOCAL_MACHINE), QStringLiteral("left by an earlier start"));
    }

    // The access list as the system keeps it, read entry by entry: a copy in a folder of the user's
    // grants the user the right to change it, so it is not administrators' alone. (Wine keeps no
    // access list or owner that a file is given, so the protected copy is a row of tst_windows_decisions.)
    void programProtection()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("Velmira Calibration");
        QVERIFY(QDir().mkpath(folder));
        const QString program = folder + "/velmira-calibration.exe";
        QFile file(program);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QString why;
        QVERIFY(!platform::onlyAdministratorsChangeProgram(program, &why));
        const QRegularExpression user(QRegularExpression::escape(QDir::toNativeSeparators(program)) +
                                      ": S-1-5-21-[0-9-]+ may change it \\(rights 0x[0-9a-f]+\\)");
        QVERIFY2(user.match(why).hasMatch(), qPrintable(why));
    }
};

QTEST_GUILESS_MAIN(TestAutostartWindows)
#include "tst_autostart_windows.moc"
