#include "../controller/Descriptors.h"
#include "FakeSysfs.h"
#include "LogCapture.h"

#include "cli/TouchCli.h"
#include "platform/FakePlatform.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>
#include <QTextStream>

using platform::FakeHidInterface;

namespace {

QByteArray report(const char *hexHead, int length = 64)
{
    const QByteArray head = QByteArray::fromHex(hexHead);
    return head + QByteArray(length - head.size(), '\0');
}

QStringList hexReports(const std::vector<QByteArray> &reports)
{
    QStringList list;
    for (const QByteArray &r : reports)
        list << QString::fromLatin1(r.toHex(' '));
    return list;
}

struct Run {
    int code = -1;
    QString out;
    QString err;
};

// The program's code in this process, on the fake system.
Run runIn(platform::Platform &host, const QStringList &arguments)
{
    Run run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.code = cli::runTouchCli(QStringList{"velmira-touch"} + arguments, host, out, err);
    return run;
}

const QByteArray kFrameUevent = "HID_ID=0003:00003C5A:00007D12\nHID_NAME=Velmira Touch Frame\n";
const QString kNoDevice = QStringLiteral("No device found, please check connection!\n");

} // namespace

class TestTouchCli : public QObject {
    Q_OBJECT

    // A real process: its own stdout, stderr, exit code and the logging defaults of a fresh program.
    Run runProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &env)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QDir(QCoreApplication::applicationDirPath()).filePath(program), arguments);
        Run run;
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    Run probe(const FakeSysfs &fs, const QStringList &arguments, bool asUser = false)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PROBE_SYS", fs.sys());
        env.insert("PROBE_DEV", fs.dev());
        env.insert("PROBE_AS_USER", asUser ? "1" : "0");
        env.remove("QT_LOGGING_RULES");
        return runProcess("touch_probe", arguments, env);
    }

private slots:
    // The same packets, settle waits and texts as the window's buttons.
    void commandsPutTheirBytesOnTheWire_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QString>("out");
        QTest::newRow("clear") << QStringList{"clear"} << QStringList{report("065588ff").toHex(' ')}
                               << "Calibration has been cleared successfully!\n";
        QTest::newRow("mode single") << QStringList{"mode", "single"} << QStringList{report("06552211").toHex(' ')}
                                     << "Changed to single touch.\n";
        QTest::newRow("mode multi") << QStringList{"mode", "multi"} << QStringList{report("06552222").toHex(' ')}
                                    << "Changed to multi touch.\n";
        // Into calibration mode, then the map, as the calibration sends them.
        QTest::newRow("write identity")
            << QStringList{"write", "1", "0", "0", "0", "1", "0"}
            << QStringList{report("065555ff").toHex(' '), report("065566001000000000000000100000ff").toHex(' ')}
            << "Calibration has been updated.\n";
        QTest::newRow("write, negative and truncated")
            << QStringList{"write", "1.02", "-0.01", "-12.7", "0.003", "0.98", "25"}
            << QStringList{report("065555ff").toHex(' '), report("0655665110d8fff4ff0c00ae0f1900ff").toHex(' ')}
            << "Calibration has been updated.\n";
    }
    void commandsPutTheirBytesOnTheWire()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, reports);
        QFETCH(QString, out);
        platform::FakePlatform host;
        host.hidBackend.addController(64);
        const Run run = runIn(host, arguments);
        QCOMPARE(run.code, cli::ExitOk);
        QCOMPARE(run.out, out);
        QCOMPARE(run.err, QString());
        QCOMPARE(hexReports(host.hidBackend.allReports()), reports);
        QCOMPARE(host.sleeps, std::vector<int>{600});
        QCOMPARE(host.hidBackend.openHandles(), 0);
    }

    void unreachableFrameExitsWithOne_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("logged");
        for (const QStringList &args : {QStringList{"clear"}, QStringList{"mode", "single"}}) {
            const QByteArray tag = args.join(' ').toLatin1() + ": ";
            QTest::newRow(tag + "no frame") << args << "none"
                                             << "no HID interface of 3c5a:7d12 found among the 0 present; is the "
                                                "frame plugged in?";
            QTest::newRow(tag + "write fails") << args << "writeFails"
                                                << "writing report 6 to fake-hid-0 failed: device failure (error 31)";
        }
    }

    // The map goes out after StartCalibration; when it does not, CancelCalibration is tried once.
    void failedMapWriteIsCancelled()
    {
        platform::FakePlatform host;
        host.hidBackend.addController(64).writesBeforeFailure = 1;
        LogCapture log;
        const Run run = runIn(host, {"write", "1", "0", "0", "0", "1", "0"});
        QCOMPARE(run.code, cli::ExitUnreachable);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err, QStringLiteral("Calibration has not been updated!\n"));
        QCOMPARE(hexReports(host.hidBackend.allReports()), QStringList{report("065555ff").toHex(' ')});
        QCOMPARE(log.lines, QStringList(2, "velmira.controller: writing report 6 to fake-hid-0 failed: device failure "
                                           "(error 31)"));
        QCOMPARE(host.hidBackend.openHandles(), 0);
    }

    // What the calibration refuses to write is refused here too, before the frame is looked for.
    void refusedMapExitsWithTwo_data()
    {
        QTest::addColumn<QStringList>("map");
        QTest::newRow("a beyond its 16-bit field") << QStringList{"10", "0", "0", "0", "1", "0"};
        QTest::newRow("c beyond its 16-bit field") << QStringList{"1", "0", "40000", "0", "1", "0"};
        QTest::newRow("singular: both rows alike") << QStringList{"1", "0", "0", "1", "0", "0"};
        QTest::newRow("nearly singular: one axis squashed") << QStringList{"1", "0", "0", "0", "0.01", "0"};
    }
    void refusedMapExitsWithTwo()
    {
        QFETCH(QStringList, map);
        platform::FakePlatform host;
        host.hidBackend.addController(64);
        const Run run = runIn(host, QStringList{"write"} + map);
        QCOMPARE(run.code, cli::ExitUsage);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err, QStringLiteral("velmira-touch: refused: this map cannot be written to the controller (a "
                                         "coefficient does not fit its field, or the map is singular or nearly so)\n"));
        QCOMPARE(host.hidBackend.enumerations, 0);
        QVERIFY(host.hidBackend.allReports().empty());
    }
    void unreachableFrameExitsWithOne()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, cause);
        QFETCH(QString, logged);
        platform::FakePlatform host;
        if (cause == "writeFails")
            host.hidBackend.addController(64).writeFails = true;
        LogCapture log;
        const Run run = runIn(host, arguments);
        QCOMPARE(run.code, cli::ExitUnreachable);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err, kNoDevice);
        QCOMPARE(log.lines, QStringList("velmira.controller: " + logged));
        QVERIFY(host.hidBackend.allReports().empty());
        QCOMPARE(host.hidBackend.openHandles(), 0);
    }

    // A usage error is found before the frame is looked for.
    void usageErrorsExitWithTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("problem");
        QTest::newRow("no command") << QStringList{} << "no command given";
        QTest::newRow("unknown command") << QStringList{"reset"} << "unknown command: reset";
        QTest::newRow("unknown option") << QStringList{"--force", "clear"} << "Unknown option 'force'.";
        QTest::newRow("mode without a mode") << QStringList{"mode"} << "mode takes single or multi";
        QTest::newRow("mode of another name") << QStringList{"mode", "dual"} << "mode takes single or multi";
        QTest::newRow("clear with an argument") << QStringList{"clear", "now"} << "clear takes no argument";
        QTest::newRow("--json with clear") << QStringList{"--json", "clear"} << "--json goes with list only";
        QTest::newRow("list with an argument") << QStringList{"list", "all"} << "list takes no argument but --json";
        QTest::newRow("write with three numbers") << QStringList{"write", "1", "0", "0"}
                                                  << "write takes six numbers: A B C D E F";
        QTest::newRow("write with a word") << QStringList{"write", "1", "0", "x", "0", "1", "0"} << "not a number: x";
        QTest::newRow("write with nan") << QStringList{"write", "1", "0", "nan", "0", "1", "0"} << "not a number: nan";
        QTest::newRow("write with a decimal comma") << QStringList{"write", "1,5", "0", "0", "0", "1", "0"}
                                                    << "not a number: 1,5";
    }
    void usageErrorsExitWithTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, problem);
        platform::FakePlatform host;
        host.hidBackend.addController(64);
        const Run run = runIn(host, arguments);
        QCOMPARE(run.code, cli::ExitUsage);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err, "velmira-touch: " + problem + "\nTry 'velmira-touch --help'.\n");
        QCOMPARE(host.hidBackend.enumerations, 0);
    }

    void listDescribesEveryInterfaceOfTheVendor()
    {
        platform::FakePlatform host;
        platform::FakeHidBackend &hid = host.hidBackend;
        hid.addInterface(0x3C5A, 0x7D12, 0x000D, 0x0004, 0).caps.reports = {{platform::HidReportType::Input, 1, 5}};
        hid.addInterface(0x046D, 0xC31C, 0x0001, 0x0006, 2); // a keyboard: another vendor, not listed
        hid.addController(64);
        hid.addController(64).writeOpenable = false;
        hid.interfaces[3].product = QStringLiteral("Second Frame");
        const Run run = runIn(host, {"list", "--json"});
        QCOMPARE(run.code, cli::ExitOk);
        QCOMPARE(run.err, QString());

        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray list = doc.object().value("interfaces").toArray();
        QCOMPARE(list.size(), 3);
        const QJsonObject vendor = list[1].toObject();
        const QJsonObject expected{
            {"path", "fake-hid-2"},
            {"node", "fake-hid-2"},
            {"bus", "unknown"},
            {"vendorId", "3c5a"},
            {"productId", "7d12"},
            {"usagePage", "ff00"},
            {"usage", "0000"},
            {"inputReportLength", 64},
            {"outputReportLength", 64},
            {"featureReportLength", 0},
            {"reports", QJsonArray{QJsonObject{{"type", "input"}, {"id", 6}, {"length", 63}},
                                   QJsonObject{{"type", "output"}, {"id", 6}, {"length", 63}}}},
            {"manufacturer", "Fake Manufacturer"},
            {"product", "Fake Product"},
            {"controller", true},
            {"selected", true},
            {"writable", true},
            {"writeError", QJsonValue()},
        };
        QCOMPARE(vendor, expected);
        // The digitizer is not the controller; the second controller cannot be written by this user,
        // so the window would use the first.
        QCOMPARE(list[0].toObject().value("controller"), QJsonValue(false));
        QCOMPARE(list[0].toObject().value("usagePage"), QJsonValue("000d"));
        const QJsonObject refused = list[2].toObject();
        QCOMPARE(refused.value("product"), QJsonValue("Second Frame"));
        QCOMPARE(refused.value("controller"), QJsonValue(true));
        QCOMPARE(refused.value("selected"), QJsonValue(false));
        QCOMPARE(refused.value("writable"), QJsonValue(false));
        QCOMPARE(refused.value("writeError"), QJsonValue("access denied (error 5)"));
        // Listing writes nothing and waits for nothing.
        QVERIFY(hid.allReports().empty());
        QVERIFY(host.sleeps.empty());
        QCOMPARE(hid.openHandles(), 0);

        const Run text = runIn(host, {"list"});
        QCOMPARE(text.code, cli::ExitOk);
        QCOMPARE(text.out.split('\n', Qt::SkipEmptyParts).size(), 3);
        QVERIFY2(text.out.contains("fake-hid-2: unknown 3c5a:7d12, usage ff00/0000, lengths in 64 out 64 feature 0, "
                                   "reports [input 6: 63, output 6: 63], \"Fake Manufacturer\" \"Fake Product\", the "
                                   "controller (used), writable\n"),
                 qPrintable(text.out));
    }

    // Against the real hidraw code and a temporary sysfs tree, in a process of its own: what a
    // support line sees from a shell.
    void overHidraw_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QStringList>("errLines");
        const QString udev = "; the udev rule 70-velmira-touch.rules gives the user at the seat access to the frame: "
                             "the package installs it in " VELMIRA_UDEV_RULES_DIR ", from a source tree copy "
                             "packaging/udev/70-velmira-touch.rules to /etc/udev/rules.d/, then replug the frame";
        QTest::newRow("clear") << "frame" << QStringList{"clear"} << 0 << QString::fromLatin1(report("065588ff").toHex(' '))
                               << QStringList{};
        QTest::newRow("clear, missing frame")
            << "none" << QStringList{"clear"} << 1 << QString()
            << QStringList{"velmira.controller: no HID interface of 3c5a:7d12 found among the 0 present; is the frame "
                           "plugged in?",
                           "No device found, please check connection!"};
        QTest::newRow("mode, refused node")
            << "refused" << QStringList{"mode", "multi"} << 1 << QString()
            << QStringList{"velmira.controller: cannot open %dev/hidraw0 for writing: EACCES (Permission denied)" + udev,
                           "No device found, please check connection!"};
        QTest::newRow("list, refused node")
            << "refused" << QStringList{"list"} << 1 << QString()
            << QStringList{"velmira-touch: no controller that this user can write to"};
    }
    void overHidraw()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, written);
        QFETCH(QStringList, errLines);
        FakeSysfs fs;
        if (setup != "none")
            fs.addNode("hidraw0", kFrameUevent, descriptors::touchFrame());
        if (setup == "refused")
            fs.refuseNode("hidraw0");
        const Run run = probe(fs, arguments, true);
        QCOMPARE(run.code, code);
        QCOMPARE(run.err.split('\n', Qt::SkipEmptyParts), errLines.replaceInStrings("%dev", fs.dev()));
        if (setup != "none")
            QCOMPARE(QString::fromLatin1(fs.written("hidraw0").toHex(' ')), written);
        if (arguments.first() == "list")
            QVERIFY2(run.out.endsWith(", a controller (not used), not writable: EACCES (Permission denied)\n"),
                     qPrintable(run.out));
    }

    void listJsonOverHidraw()
    {
        FakeSysfs fs;
        fs.addNode("hidraw0", kFrameUevent, descriptors::touchFrame());
        const Run run = probe(fs, {"list", "--json"});
        QCOMPARE(run.code, 0);
        const QJsonArray list = QJsonDocument::fromJson(run.out.toUtf8()).object().value("interfaces").toArray();
        QStringList seen;
        for (const QJsonValue &v : list) {
            const QJsonObject o = v.toObject();
            seen << QStringLiteral("%1 %2 %3 %4/%5 %6 %7").arg(o["path"].toString(), o["node"].toString(),
                                                            o["bus"].toString(), o["usagePage"].toString(),
                                                            o["usage"].toString(), o["product"].toString())
                        .arg(o["selected"].toBool() ? "true" : "false");
        }
        const QString node = fs.dev() + "/hidraw0";
        QCOMPARE(seen, QStringList({node + "#0 " + node + " usb 000d/0004 Velmira Touch Frame false",
                                    node + "#1 " + node + " usb 0001/0002 Velmira Touch Frame false",
                                    node + "#2 " + node + " usb ff00/0000 Velmira Touch Frame true"}));
        QCOMPARE(fs.written("hidraw0"), QByteArray());
    }

    // The installed program: help, version and usage errors need no frame and no display.
    void theProgramItself_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("outStart");
        QTest::addColumn<QString>("errStart");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: " << "";
        QTest::newRow("help after the command") << QStringList{"mode", "--help"} << 0 << "Usage: " << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "velmira-touch 2.31\n" << "";
        QTest::newRow("bad mode") << QStringList{"mode", "sideways"} << 2 << ""
                                  << "velmira-touch: mode takes single or multi\n";
    }
    void theProgramItself()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, outStart);
        QFETCH(QString, errStart);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        const Run run = runProcess("velmira-touch", arguments, env);
        QCOMPARE(run.code, code);
        QVERIFY2(outStart.isEmpty() ? run.out.isEmpty() : run.out.startsWith(outStart), qPrintable(run.out));
        QVERIFY2(errStart.isEmpty() ? run.err.isEmpty() : run.err.startsWith(errStart), qPrintable(run.err));
        if (arguments.contains("--help")) {
            for (const char *line : {"  list [--json]", "  clear", "  mode single|multi", "  write A B C D E F",
                                     "Exit codes: 0 done, 1 the frame cannot be reached or a write failed, 2 a usage"})
                QVERIFY2(run.out.contains(QLatin1String(line)), line);
        }
    }

    // What bash offers at the end of a partly typed command line, through the installed completion.
    void bashCompletion_data()
    {
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("offered");
        QTest::newRow("a command") << QStringList{""} << "list clear mode write";
        QTest::newRow("a command by its start") << QStringList{"m"} << "mode";
        QTest::newRow("options") << QStringList{"-"} << "--help --version --json";
        QTest::newRow("a command after an option") << QStringList{"--json", ""} << "list clear mode write";
        QTest::newRow("the modes") << QStringList{"mode", ""} << "single multi";
        QTest::newRow("a mode by its start") << QStringList{"mode", "m"} << "multi";
        QTest::newRow("nothing after the mode") << QStringList{"mode", "single", ""} << "";
        QTest::newRow("list's option") << QStringList{"list", ""} << "--json";
        QTest::newRow("nothing for clear") << QStringList{"clear", ""} << "";
        QTest::newRow("no numbers for write") << QStringList{"write", "1", ""} << "";
    }
    void bashCompletion()
    {
        QFETCH(QStringList, words);
        QFETCH(QString, offered);
        QString quoted;
        for (const QString &word : words)
            quoted += " '" + word + "'";
        const QString script = "source \"$0\"; COMP_WORDS=(velmira-touch" + quoted
                               + "); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); _velmira_touch; "
                                 "[ \"$(complete -p velmira-touch)\" = 'complete -F _velmira_touch velmira-touch' ] "
                                 "&& echo \"${COMPREPLY[*]}\"";
        QProcess bash;
        bash.start("bash", {"--norc", "--noprofile", "-c", script, VELMIRA_BASH_COMPLETION});
        QVERIFY(bash.waitForFinished(10000));
        QCOMPARE(bash.readAllStandardError(), QByteArray());
        QCOMPARE(bash.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()), offered + '\n');
    }
};

QTEST_GUILESS_MAIN(TestTouchCli)
#include "tst_touch_cli.moc"
