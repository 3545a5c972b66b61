/*
 * Starts the touch tool in child processes and compares exit code, standard output, standard error
 * and the bytes that reached the device node with expected values. Rows from the data slots feed
 * most tests. The probe helper hands touch_probe the two roots of a FakeSysfs tree through its
 * environment and goes through the same launcher that starts velmira-touch itself, so results
 * arrive in one CliRun form. The tree has to outlive the run, since the written bytes are read
 * back from it afterwards. The completion test talks to bash directly and uses neither helper.
 */
#include "Descriptors.h"
#include "CliRun.h"
#include "FakeSysfs.h"
#include "LogCapture.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

// velmira-touch as processes: over the real hidraw code and a temporary sysfs tree, the installed
// program itself, and its bash completion.
class TestTouchCliLinux : public QObject {
    Q_OBJECT

    // A real process: its own stdout, stderr, exit code and the logging defaults of a fresh program.
    CliRun runProcess(const QString &program, const QStringList &arguments, const QProcessEnvironment &env,
                      const QString &outputFile = QString())
    {
        QProcess process;
        process.setProcessEnvironment(env);
        // With a file set, standard output goes there and is not captured, so run.out stays empty;
        // the caller has to judge by the exit code and standard error.
        if (!outputFile.isEmpty())
            process.setStandardOutputFile(outputFile);
        // The program is looked up beside the test executable, not through PATH, so a copy
        // installed on the machine is not picked up by accident.
        process.start(QDir(QCoreApplication::applicationDirPath()).filePath(program), arguments);
        CliRun run;
        // This is false after 20 seconds without an exit, and also when the program could not be
        // started. Either way the caller gets a CliRun as it is first constructed, with no output
        // copied into it.
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        // After a crash exitCode() has no meaning, so -2 stands in for it. The rows expect 0, 1 or
        // 2, so a crash cannot pass for an expected failure.
        run.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // The child inherits this process's environment, with the tree's paths and the user switch
    // laid over it. With outputFile set, the returned out is empty.
    CliRun probe(const FakeSysfs &fs, const QStringList &arguments, bool asUser = false,
                 const QString &outputFile = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PROBE_SYS", fs.sys());
        env.insert("PROBE_DEV", fs.dev());
        env.insert("PROBE_AS_USER", asUser ? "1" : "0");
        // A developer's own logging rules could silence or add lines on standard error, which the
        // tests compare in full.
        env.remove("QT_LOGGING_RULES");
        return runProcess("touch_probe", arguments, env, outputFile);
    }


private slots:
    // Against the real hidraw code and a temporary sysfs tree, in a process of its own: what a
    // support line sees from a shell.
    void overHidraw_data()
    {
        // The setup is none (no node at all), frame (a usable node) or refused (a node that is
        // there but cannot be opened for writing). In errLines, %dev stands for the temporary
        // device directory, whose path is known only once the test runs.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QStringList>("errLines");
        QTest::newRow("clear") << "frame" << QStringList{"clear"} << 0 << QString::fromLatin1(expectedReport("065588ff").toHex(' '))
                               << QStringList{};
        // Two lines are expected: the first gives the reason through the controller's logging, the
        // second is the general message. The row's written column is not looked at, because
        // without a node there is nothing to read back.
        QTest::newRow("clear, missing frame")
            << "none" << QStringList{"clear"} << 1 << QString()
            << QStringList{"velmira.controller: no HID interface of 3c5a:7d12 found among the 0 present; is the frame "
                           "plugged in?",
                           "No device found, please check connection!"};
        QTest::newRow("mode, refused node")
            << "refused" << QStringList{"mode", "multi"} << 1 << QString()
            << QStringList{"velmira.controller: cannot open %dev/hidraw0 for writing: EACCES (Permission denied)"
                               + kUdevRuleHint,
                           "No device found, please check connection!"};
        QTest::newRow("list, nothing plugged in")
            << "none" << QStringList{"list"} << 1 << QString()
            << QStringList{"velmira-touch: no HID device of vendor 3c5a is present; is the frame plugged in?"};
        // Unlike the row before it, this one has something to list, so the node also appears on
        // standard output with the reason it is not writable, although the exit code is still 1.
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
            fs.addNode("hidraw0", FakeSysfs::kFrameUevent, descriptors::touchFrame());
        if (setup == "refused")
            fs.refuseNode("hidraw0");
        const CliRun run = probe(fs, arguments, true);
        QCOMPARE(run.code, code);
        // Skipping empty parts drops the piece after the final newline, so the lists match only
        // when number, order and text of the lines agree. replaceInStrings() changes errLines in
        // place and returns it.
        QCOMPARE(run.err.split('\n', Qt::SkipEmptyParts), errLines.replaceInStrings("%dev", fs.dev()));
        // For the refused rows this compares with an empty string, which shows that no byte got
        // through to the node.
        if (setup != "none")
            QCOMPARE(QString::fromLatin1(fs.written("hidraw0").toHex(' ')), written);
        if (arguments.first() == "list" && setup == "none")
            QCOMPARE(run.out, QString());
        else if (arguments.first() == "list")
            QVERIFY2(run.out.endsWith(", a controller (not used), not writable: EACCES (Permission denied)\n"),
                     qPrintable(run.out));
    }

    // One hidraw node has to appear as three interfaces, one for each collection in its
    // descriptor, told apart by the #0 to #2 after the path. Of these, just the vendor collection
    // ff00/0000 is marked as selected.
    void listJsonOverHidraw()
    {
        FakeSysfs fs;
        fs.addNode("hidraw0", FakeSysfs::kFrameUevent, descriptors::touchFrame());
        const CliRun run = probe(fs, {"list", "--json"});
        QCOMPARE(run.code, 0);
        // Output that is not valid JSON, or has no such array, ends up as an empty list here and
        // then fails the comparison below instead of crashing.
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
        // Listing must leave the frame alone: not a single byte may be written to it.
        QCOMPARE(fs.written("hidraw0"), QByteArray());
    }

    // The installed program: help, version and usage errors need no frame and no display.
    void theProgramItself_data()
    {
        // An empty outStart or errStart is a demand of its own: that stream must then be empty.
        // Other values need to match just the beginning.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("outStart");
        QTest::addColumn<QString>("errStart");
        QTest::newRow("--help") << QStringList{"--help"} << 0 << "Usage: " << "";
        QTest::newRow("help after the command") << QStringList{"mode", "--help"} << 0 << "Usage: " << "";
        QTest::newRow("--version") << QStringList{"--version"} << 0 << "velmira-touch 2.31\n" << "";
        QTest::newRow("bad mode") << QStringList{"mode", "sideways"} << 2 << ""
                                  << "velmira-touch: mode takes single or multi\n";
        // Qt's stock help option also accepts --help-all. Here it has to be refused as a usage
        // error, and theProgramItself() checks that the help text does not mention it either.
        QTest::newRow("--help-all") << QStringList{"--help-all"} << 2 << "" << "velmira-touch: Unknown option 'help-all'.\n";
    }
    void theProgramItself()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QString, outStart);
        QFETCH(QString, errStart);
        // Without these variables, a program that tried to connect to a display would fail here
        // even on a developer's desktop.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        const CliRun run = runProcess("velmira-touch", arguments, env);
        QCOMPARE(run.code, code);
        QVERIFY2(outStart.isEmpty() ? run.out.isEmpty() : run.out.startsWith(outStart), qPrintable(run.out));
        QVERIFY2(errStart.isEmpty() ? run.err.isEmpty() : run.err.startsWith(errStart), qPrintable(run.err));
        if (arguments.contains("--help")) {
            // The exit code text is matched across its line break, so wrapping it differently in
            // the program fails this check.
            for (const char *line : {"  list [--json]", "  clear", "  mode single|multi", "  write A B C D E F",
                                     "Exit codes: 0 done, 1 the frame cannot be reached, a write failed or the output "
                                     "could not be written,\n2 a usage"})
                QVERIFY2(run.out.contains(QLatin1String(line)), line);
            QVERIFY2(!run.out.contains("--help-all"), qPrintable(run.out));
        }
    }

    // Output that cannot be written (here a full device) is a failure that says so, whatever the command
    // itself did: a script must not take a cut-off listing for the whole.
    void unwritableOutputFails_data()
    {
        // The written column holds what must have reached the frame although the output was lost;
        // it is empty for the commands that send nothing.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("written");
        QTest::newRow("list --json") << QStringList{"list", "--json"} << QString();
        QTest::newRow("list") << QStringList{"list"} << QString();
        QTest::newRow("--version") << QStringList{"--version"} << QString();
        QTest::newRow("--help") << QStringList{"--help"} << QString();
        // The command is done; only its report is lost.
        QTest::newRow("clear") << QStringList{"clear"} << QString::fromLatin1(expectedReport("065588ff").toHex(' '));
    }
    void unwritableOutputFails()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, written);
        FakeSysfs fs;
        fs.addNode("hidraw0", FakeSysfs::kFrameUevent, descriptors::touchFrame());
        // Linux lets /dev/full be opened but fails each write to it with ENOSPC, which gives the
        // "No space left on device" expected below.
        const CliRun full = probe(fs, arguments, false, "/dev/full");
        QCOMPARE(full.code, 1);
        QCOMPARE(full.err, QStringLiteral("velmira-touch: cannot write to standard output: No space left on device\n"));
        QCOMPARE(QString::fromLatin1(fs.written("hidraw0").toHex(' ')), written);
        // The same run with an output to write to succeeds.
        FakeSysfs again;
        // A second tree keeps this run apart from whatever the first one wrote to its node.
        again.addNode("hidraw0", FakeSysfs::kFrameUevent, descriptors::touchFrame());
        const CliRun fine = probe(again, arguments);
        QCOMPARE(fine.code, 0);
        QVERIFY(!fine.out.isEmpty());
        QCOMPARE(fine.err, QString());
    }

    // What bash offers at the end of a partly typed command line, through the installed completion.
    void bashCompletion_data()
    {
        // The words are those after the program name, and the last one is the word being
        // completed. An empty last word means that the cursor stands after a space.
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QString>("offered");
        QTest::newRow("a command") << QStringList{""} << "list clear mode write";
        QTest::newRow("a command by its start") << QStringList{"m"} << "mode";
        QTest::newRow("options") << QStringList{"-"} << "--help --version --json --device";
        // The frame a --device names is no command.
        QTest::newRow("a command after --device") << QStringList{"--device", "SER-A", ""} << "list clear mode write";
        QTest::newRow("the modes after --device") << QStringList{"--device", "1-4.2", "mode", ""} << "single multi";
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
        // The single quotes keep an empty word as an array element of its own; unquoted, it would
        // vanish and the wrong position would be completed. A row's word must therefore not
        // contain a single quote.
        QString quoted;
        for (const QString &word : words)
            quoted += " '" + word + "'";
        // The script does what bash does on Tab: it fills COMP_WORDS, sets COMP_CWORD to the last
        // index and calls the function. For --device 1-4.2 mode and an empty word, the array has
        // five elements and COMP_CWORD is 4. The offers are printed only if the function is also
        // registered for velmira-touch in exactly this form.
        const QString script = "source \"$0\"; COMP_WORDS=(velmira-touch" + quoted
                               + "); COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 )); _velmira_touch; "
                                 "[ \"$(complete -p velmira-touch)\" = 'complete -F _velmira_touch velmira-touch' ] "
                                 "&& echo \"${COMPREPLY[*]}\"";
        QProcess bash;
        // The first argument after the -c script becomes $0, which is how the script learns the
        // completion file's path. Startup files are left out so that the user's own completions do
        // not interfere.
        bash.start("bash", {"--norc", "--noprofile", "-c", script, VELMIRA_BASH_COMPLETION});
        QVERIFY(bash.waitForFinished(10000));
        QCOMPARE(bash.readAllStandardError(), QByteArray());
        // A different registration makes the bracket test fail, and as the last command of the
        // script it then gives a non-zero exit code.
        QCOMPARE(bash.exitCode(), 0);
        // With nothing to offer, echo still prints its newline, so an empty offer is compared with
        // a lone line break.
        QCOMPARE(QString::fromUtf8(bash.readAllStandardOutput()), offered + '\n');
    }
};

// This creates a QCoreApplication, which applicationDirPath() needs, and asks for no display.
QTEST_GUILESS_MAIN(TestTouchCliLinux)
#include "tst_touch_cli_linux.moc"
