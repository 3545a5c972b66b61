#include "StartupProbe.h"
#include "platform/InstanceGuard.h"

#include <QScopeGuard>
#include <QTest>

namespace {

constexpr const char *Refused = "box|Attention|The application is already running. Do not open again.|1|OK";

} // namespace

// Starts real processes: the start-up probe on the fake system, and the program itself for the
// single-instance cases. Every process gets temporary runtime and configuration folders.
class TestStartup : public QObject {
    Q_OBJECT

    StartupProbe m_probe;

private slots:
    void shownOnlyWithoutArguments_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        const QString title = QStringLiteral("Velmira Calibration  v2.31");
        QTest::newRow("no argument") << QStringList{} << "window|shown|" + title + "|";
        QTest::newRow("-bg") << QStringList{"-bg"} << "window|hidden|" + title + "|-bg";
        QTest::newRow("any argument") << QStringList{"hello"} << "window|hidden|" + title + "|hello";
        QTest::newRow("Qt's own option is consumed") << QStringList{"-style", "fusion"} << "window|shown|" + title + "|";
    }
    void shownOnlyWithoutArguments()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        int code = -1;
        const QStringList lines = m_probe.run(arguments, "report", &code);
        QCOMPARE(lines, QStringList({expected, "exit|0"}));
        QCOMPARE(code, 0);
    }

    // Every argument keeps the hidden start the autostart relies on, but one that is not -bg (a
    // mistyped option) is named on standard error, so an instance without a window is no riddle.
    void otherArgumentsAreNamed_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("said");
        const QString tail = QStringLiteral(" no option of this program; the window starts hidden, as with -bg "
                                            "(velmira-calibration --help lists the options)");
        QTest::newRow("no argument") << QStringList{} << QStringList{};
        QTest::newRow("-bg, the autostart's") << QStringList{"-bg"} << QStringList{};
        QTest::newRow("Qt's own option") << QStringList{"-style", "fusion"} << QStringList{};
        QTest::newRow("a mistyped --version") << QStringList{"--verison"}
                                              << QStringList{"velmira-calibration: \"--verison\" is" + tail};
        QTest::newRow("-bg and more") << QStringList{"-bg", "now"}
                                      << QStringList{"velmira-calibration: \"-bg\" \"now\" are" + tail};
        QTest::newRow("--help among others") << QStringList{"--help", "-bg"}
                                             << QStringList{"velmira-calibration: \"--help\" \"-bg\" are" + tail};
    }
    void otherArgumentsAreNamed()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, said);
        int code = -1;
        QString errors;
        const QStringList lines = m_probe.run(arguments, "report", &code, std::nullopt, &errors);
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0].section('|', 0, 1), arguments.isEmpty() || arguments.first() == "-style" ? "window|shown"
                                                                                                   : "window|hidden");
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
        platform::InstanceGuard held("quorvex_MultiTouchManagement", m_probe.runtime.path());
        QCOMPARE(held.tryAcquire(), platform::InstanceGuard::Claim::Acquired);
        QProcess process;
        // From a terminal without a display, too.
        QProcessEnvironment env = m_probe.environment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        process.setProcessEnvironment(env);
        process.start(StartupProbe::binary("velmira-calibration"), {argument}, QIODevice::ReadWrite | QIODevice::Text);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n');
        QCOMPARE(lines.first(), firstLine);
        QCOMPARE(process.readAllStandardError(), QByteArray());
    }

    void guardIsExclusiveWithinTheFolder()
    {
        using Claim = platform::InstanceGuard::Claim;
        QTemporaryDir dir;
        platform::InstanceGuard a("key", dir.path());
        platform::InstanceGuard b("key", dir.path());
        platform::InstanceGuard other("other-key", dir.path());
        QCOMPARE(a.tryAcquire(), Claim::Acquired);
        QCOMPARE(b.tryAcquire(), Claim::HeldElsewhere);
        QCOMPARE(other.tryAcquire(), Claim::Acquired);
        {
            platform::InstanceGuard c("key", dir.path());
            QCOMPARE(c.tryAcquire(), Claim::HeldElsewhere);
            QVERIFY(c.failure().isEmpty());
        }
    }

    void guardIsReleasedWithItsObject()
    {
        QTemporaryDir dir;
        {
            platform::InstanceGuard a("key", dir.path());
            QCOMPARE(a.tryAcquire(), platform::InstanceGuard::Claim::Acquired);
        }
        platform::InstanceGuard b("key", dir.path());
        QCOMPARE(b.tryAcquire(), platform::InstanceGuard::Claim::Acquired);
    }

};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
