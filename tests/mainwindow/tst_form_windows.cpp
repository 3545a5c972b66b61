#include "StartupProbe.h"
#include "WindowsRegistry.h"

#include <QTest>

// The Windows version rule with GetVersionExW's real answer: the touch-mode switch is disabled below
// major version 6.
class TestFormWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Wine answers as the Windows version it is set to for a program, so the rule meets each answer.
        if (!underWine())
            QSKIP("the Windows version is set per program only under Wine");
    }

    void versionRule_data()
    {
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("report");
        QTest::newRow("Windows XP x64") << "winxp64" << "5|disabled";
        QTest::newRow("Windows Server 2003") << "win2003" << "5|disabled";
        QTest::newRow("Windows Vista") << "vista" << "6|enabled";
        QTest::newRow("Windows 7") << "win7" << "6|enabled";
        // Told 6.2 on Windows 8.1 and later unless its manifest names the system.
        QTest::newRow("Windows 10") << "win10" << "10|enabled";
    }
    void versionRule()
    {
        QFETCH(QString, version);
        QFETCH(QString, report);
        const wchar_t *key = L"Software\\Wine\\AppDefaults\\version_probe.exe";
        registry::Saved saved(HKEY_CURRENT_USER, key, L"Version");
        QVERIFY(registry::write(HKEY_CURRENT_USER, key, L"Version", {REG_SZ, version, 0}));

        QProcess probe;
        // Text mode: a Windows program's stdout ends its lines in CR LF.
        probe.start(StartupProbe::binary("version_probe"), {}, QIODevice::ReadWrite | QIODevice::Text);
        QVERIFY(probe.waitForFinished(30000));
        QCOMPARE(probe.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(probe.readAllStandardOutput()).trimmed(), report);
    }
};

QTEST_GUILESS_MAIN(TestFormWindows)
#include "tst_form_windows.moc"
