#include "StartupProbe.h"
#include "platform/InstanceGuard.h"

#include <QScopeGuard>
#include <QTest>

namespace {

// Compared as a whole line, so a changed title, text or button label fails the refusal case.
constexpr const char *Refused = "box|Attention|The application is already running. Do not open again.|1|OK";

} // namespace

// Starts real processes: the start-up probe on the fake system, and the program itself for the
// single-instance cases. Every process gets temporary runtime and configuration folders.
class TestStartup : public QObject {
    Q_OBJECT

    StartupProbe m_probe;

private slots:
    // The run's environment, with settings.ini turning tray mode on or off.
    QProcessEnvironment withTrayMode(bool tray) const
    {
        QProcessEnvironment env = m_probe.environment();
        env.insert("PROBE_SETTINGS", tray ? "[config]\nsystray=1\n" : "[config]\nsystray=0\n");
        return env;
    }

    // Only tray mode starts hidden, for any argument left after Qt's: there the icon brings the window
    // back. Without it a hidden instance could be reached by nothing and would refuse every later start.
    void hiddenOnlyInTrayModeWithAnArgument_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QString>("expected");
        const QString title = QStringLiteral("Velmira Calibration  v2.31");
        QTest::newRow("no argument") << QStringList{} << false << "window|shown|" + title + "|";
        QTest::newRow("no argument, tray mode") << QStringList{} << true << "window|shown|" + title + "|";
        QTest::newRow("-bg, tray mode") << QStringList{"-bg"} << true << "window|hidden|" + title + "|-bg";
        QTest::newRow("any argument, tray mode") << QStringList{"hello"} << true << "window|hidden|" + title + "|hello";
        QTest::newRow("-bg, tray mode off") << QStringList{"-bg"} << false << "window|shown|" + title + "|-bg";
        QTest::newRow("a mistyped -v, tray mode off") << QStringList{"-v"} << false << "window|shown|" + title + "|-v";
        QTest::newRow("Qt's own option is consumed, tray mode")
            << QStringList{"-style", "fusion"} << true << "window|shown|" + title + "|";
    }
    void hiddenOnlyInTrayModeWithAnArgument()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, tray);
        QFETCH(QString, expected);
        int code = -1;
        const QStringList lines = m_probe.run(arguments, "report", &code, withTrayMode(tray));
        QCOMPARE(lines, QStringList({expected, "exit|0"}));
        QCOMPARE(code, 0);
    }

    // An argument that is not -bg (a mistyped option) is named on standard error with what the start
    // made of it, and so is -bg where it cannot hide the window.
    void argumentsAreNamed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("tray");
        QTest::addColumn<QStringList>("said");
        const QString hidden = QStringLiteral(" no option of this program; the window starts hidden, as with -bg "
                                              "(velmira-calibration --help lists the options)");
        const QString shown = QStringLiteral(" no option of this program; tray mode is off, so the window is shown "
                                             "(velmira-calibration --help lists the options)");
        QTest::newRow("no argument") << QStringList{} << true << QStringList{};
        QTest::newRow("-bg, the autostart's") << QStringList{"-bg"} << true << QStringList{};
        QTest::newRow("Qt's own option") << QStringList{"-style", "fusion"} << false << QStringList{};
        QTest::newRow("a mistyped --version, tray mode")
            << QStringList{"--verison"} << true << QStringList{"velmira-calibration: \"--verison\" is" + hidden};
        QTest::newRow("a mistyped --version, tray mode off")
            << QStringList{"--verison"} << false << QStringList{"velmira-calibration: \"--verison\" is" + shown};
        QTest::newRow("-bg and more, tray mode") << QStringList{"-bg", "now"} << true
                                                 << QStringList{"velmira-calibration: \"-bg\" \"now\" are" + hidden};
        QTest::newRow("--help among others, tray mode off")
            << QStringList{"--help", "-bg"} << false
            << QStringList{"velmira-calibration: \"--help\" \"-bg\" are" + shown};
        QTest::newRow("-bg, tray mode off")
            << QStringList{"-bg"} << false
            << QStringList{"velmira-calibration: -bg hides the window in tray mode only; tray mode is off (systray in "
                           "settings.ini), so the window is shown"};
    }
    void argumentsAreNamed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, tray);
        QFETCH(QStringList, said);
        int code = -1;
        QString errors;
        const QStringList lines = m_probe.run(arguments, "report", &code, withTrayMode(tray), &errors);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(code, 0);
        QStringList ours;
        for (const QString &line : errors.split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith("velmira-calibration: "))
                ours << line.trimmed();
        }
        QCOMPARE(ours, said);
    }

    void endsWithZero_data()
    {
        QTest::addColumn<QByteArray>("action");
        QTest::newRow("window closed") << QByteArray("close");
        QTest::newRow("Exit button") << QByteArray("exit-button");
    }
    void endsWithZero()
    {
        QFETCH(QByteArray, action);
        int code = -1;
        const QStringList lines = m_probe.run({}, action, &code);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith("window|shown|"));
        QCOMPARE(lines[1], QStringLiteral("exit|0"));
        QCOMPARE(code, 0);
    }

    void secondStartIsRefusedAndAKilledFirstDoesNotBlock()
    {
        QProcess first;
        first.setProcessEnvironment(m_probe.environment());
        first.start(StartupProbe::binary("velmira-calibration"), {"-bg"});
        QVERIFY(first.waitForStarted());
        QVERIFY(m_probe.claimHeld(first.processId()));

        int code = -1;
        QCOMPARE(m_probe.run({}, "report", &code), QStringList({Refused, "exit|0"}));
        QCOMPARE(code, 0);
        QCOMPARE(first.state(), QProcess::Running); // the first instance is left alone

        first.kill(); // SIGKILL or TerminateProcess: the system drops the dead instance's claim
        QVERIFY(first.waitForFinished());
        QCOMPARE(first.exitStatus(), QProcess::CrashExit);

        QCOMPARE(m_probe.run({}, "report", &code), QStringList({"window|shown|Velmira Calibration  v2.31|", "exit|0"}));
        QCOMPARE(code, 0);
    }

#ifdef Q_OS_WIN
    // An instance at another elevation: its mutex keeps this start out (here: an access list that lets
    // no one in), which must read as a running instance, not as a missing guard.
    void guardOfAnotherElevationRefuses()
    {
        SECURITY_DESCRIPTOR descriptor;
        ACL acl;
        QVERIFY(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        QVERIFY(InitializeAcl(&acl, sizeof(acl), ACL_REVISION));
        QVERIFY(SetSecurityDescriptorDacl(&descriptor, TRUE, &acl, FALSE));
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
        const HANDLE held = CreateMutexW(&attributes, FALSE, L"Local\\quorvex_MultiTouchManagement");
        QVERIFY(held);
        const auto closeHeld = qScopeGuard([held] { CloseHandle(held); });
        if (HANDLE opened = OpenMutexW(MUTEX_ALL_ACCESS, FALSE, L"Local\\quorvex_MultiTouchManagement")) {
            CloseHandle(opened);
            QSKIP("this system does not apply a mutex's access list to its owner's other processes");
        }
        QCOMPARE(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
        int code = -1;
        QString errors;
        QCOMPARE(m_probe.run({}, "report", &code, std::nullopt, &errors), QStringList({Refused, "exit|0"}));
        QCOMPARE(code, 0);
        QVERIFY2(!errors.contains("single-instance guard"), qPrintable(errors));
    }
#endif

    // Help and version are answered even while another instance holds the guard, and the program
    // ends at once: it neither takes the guard nor shows a window (either would keep it running), and
    // needs no display.
    void helpAndVersionPrintAndEnd_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("firstLine");
        QTest::newRow("--help") << "--help" << "Usage: velmira-calibration [-bg]";
        QTest::newRow("-h") << "-h" << "Usage: velmira-calibration [-bg]";
        QTest::newRow("--version") << "--version" << "velmira-calibration 2.31";
    }
    void helpAndVersionPrintAndEnd()
    {
        QFETCH(QString, argument);
        QFETCH(QString, firstLine);
        // The test process plays the running instance; the guard stays held until this function
        // returns, after the program has ended.
        platform::InstanceGuard held("quorvex_MultiTouchManagement", m_probe.runtime.path());
        QCOMPARE(held.tryAcquire(), platform::InstanceGuard::Claim::Acquired);
        QProcess process;
        // From a terminal without a display, too.
        QProcessEnvironment env = m_probe.environment();
        // QT_QPA_PLATFORM goes too, since a platform such as offscreen named there could hide that
        // the program needs a display.
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        process.setProcessEnvironment(env);
        // Text mode turns Windows line ends into "\n", so the split below leaves no "\r" on the
        // first line.
        process.start(StartupProbe::binary("velmira-calibration"), {argument}, QIODevice::ReadWrite | QIODevice::Text);
        // A program that stays in its event loop fails here after ten seconds.
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
        QCOMPARE(lines.first(), firstLine);
        // Given alone, --help draws no complaint about unknown arguments, unlike "--help -bg"
        // above.
        QCOMPARE(process.readAllStandardError(), QByteArray());
    }

    void guardIsExclusiveWithinTheFolder()
    {
        using Claim = platform::InstanceGuard::Claim;
        QTemporaryDir dir;
        platform::InstanceGuard a("key", dir.path());
        platform::InstanceGuard b("key", dir.path());
        platform::InstanceGuard other("other-key", dir.path());
        // All guards here live in one process, so the claim must exclude other objects and not
        // just other processes. A different key in the same folder stays free.
        QCOMPARE(a.tryAcquire(), Claim::Acquired);
        QCOMPARE(b.tryAcquire(), Claim::HeldElsewhere);
        QCOMPARE(other.tryAcquire(), Claim::Acquired);
        {
            platform::InstanceGuard c("key", dir.path());
            QCOMPARE(c.tryAcquire(), Claim::HeldElsewhere);
            // A claim held elsewhere is an ordinary answer, not an error, so there is no failure
            // text.
            QVERIFY(c.failure().isEmpty());
        }
    }

    void guardIsReleasedWithItsObject()
    {
        QTemporaryDir dir;
        {
            // The inner scope ends the first guard's life without a release call; the same key
            // must then be free again.
            platform::InstanceGuard a("key", dir.path());
            QCOMPARE(a.tryAcquire(), platform::InstanceGuard::Claim::Acquired);
        }
        platform::InstanceGuard b("key", dir.path());
        QCOMPARE(b.tryAcquire(), platform::InstanceGuard::Claim::Acquired);
    }

};

// Creates a QCoreApplication only, so the test process itself needs no display; windows belong to
// the processes it starts.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
