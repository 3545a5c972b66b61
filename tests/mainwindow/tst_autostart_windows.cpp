#include "StartupProbe.h"
#include "WindowsRegistry.h"

#include "platform/WindowsPlatform.h"

#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <aclapi.h>
#include <sddl.h>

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

    // The owner and access list as the system keeps them: a copy in a folder of the user's is not
    // administrators' alone; once file and folder belong to the administrators and grant others
    // reading only, it is.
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
        QVERIFY2(why.startsWith(QDir::toNativeSeparators(program) + ": "), qPrintable(why));

        // SYSTEM and the administrators in full, the users read and run; owned by the administrators.
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        QVERIFY(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;BU)", SDDL_REVISION_1, &descriptor, nullptr));
        const auto freeDescriptor = qScopeGuard([descriptor] { LocalFree(descriptor); });
        BOOL present = FALSE, defaulted = FALSE;
        PACL dacl = nullptr;
        PSID owner = nullptr;
        QVERIFY(GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
        QVERIFY(GetSecurityDescriptorOwner(descriptor, &owner, &defaulted));
        for (const QString &path : {program, folder}) {
            std::wstring wide = QDir::toNativeSeparators(path).toStdWString();
            const DWORD status = SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                                       OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION |
                                                           PROTECTED_DACL_SECURITY_INFORMATION,
                                                       owner, nullptr, dacl, nullptr);
            if (status != ERROR_SUCCESS)
                QSKIP(qPrintable(QStringLiteral("this system keeps no access list for %1 (error %2)").arg(path).arg(status)));
        }
        why.clear();
        QVERIFY2(platform::onlyAdministratorsChangeProgram(program, &why), qPrintable(why));

        // The users given the right to change the folder: no longer.
        PSECURITY_DESCRIPTOR open = nullptr;
        QVERIFY(ConvertStringSecurityDescriptorToSecurityDescriptorW(
            L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1301bf;;;BU)", SDDL_REVISION_1, &open, nullptr));
        const auto freeOpen = qScopeGuard([open] { LocalFree(open); });
        QVERIFY(GetSecurityDescriptorDacl(open, &present, &dacl, &defaulted));
        std::wstring wide = QDir::toNativeSeparators(folder).toStdWString();
        QCOMPARE(SetNamedSecurityInfoW(wide.data(), SE_FILE_OBJECT,
                                       DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                       nullptr, dacl, nullptr),
                 DWORD(ERROR_SUCCESS));
        QVERIFY(!platform::onlyAdministratorsChangeProgram(program, &why));
        QCOMPARE(why, QDir::toNativeSeparators(folder) + ": S-1-5-32-545 may change it (rights 0x1301bf)");
    }
};

QTEST_GUILESS_MAIN(TestAutostartWindows)
#include "tst_autostart_windows.moc"
