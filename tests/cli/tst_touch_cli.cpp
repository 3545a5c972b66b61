/*
 * Runs whole command lines through runCli against a FakePlatform and checks what a user and the
 * device would see: exit code, both output streams and the reports that reached the fake HID
 * backend. A test first fills the backend with controllers or other interfaces and sets the faults
 * they should show, then runs the command, then asks the backend what was enumerated, opened,
 * tried and written. The exit codes split the outcomes: ExitOk, ExitUsage for a command line or
 * map that is refused, and ExitUnreachable when no frame could be used or written.
 */
#include "CliRun.h"
#include "LogCapture.h"

#include "FakePlatform.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using platform::FakeHidInterface;

namespace {

// The whole of standard error when clear or mode cannot reach a frame, final newline included. The
// write command has a text of its own for a failed map, and list names its cause.
const QString kNoDevice = QStringLiteral("No device found, please check connection!\n");

} // namespace

// velmira-touch's code on the fake system: bytes, output, exit codes, on every system.
class TestTouchCli : public QObject {
    Q_OBJECT

private slots:
    // The same packets, settle waits and texts as the window's buttons.
    void commandsPutTheirBytesOnTheWire_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("reports");
        QTest::addColumn<QString>("out");
        QTest::newRow("clear") << QStringList{"clear"} << QStringList{expectedReport("065588ff").toHex(' ')}
                               << "Calibration has been cleared successfully!\n";
        QTest::newRow("mode single") << QStringList{"mode", "single"} << QStringList{expectedReport("06552211").toHex(' ')}
                                     << "Changed to single touch.\n";
        QTest::newRow("mode multi") << QStringList{"mode", "multi"} << QStringList{expectedReport("06552222").toHex(' ')}
                                    << "Changed to multi touch.\n";
        // Into calibration mode, then the map, as the calibration sends them.
        QTest::newRow("write identity")
            << QStringList{"write", "1", "0", "0", "0", "1", "0"}
            << QStringList{expectedReport("065555ff").toHex(' '), expectedReport("065566001000000000000000100000ff").toHex(' ')}
            << "Calibration has been updated.\n";
        // A, B, D and E are scaled by 4096, C and F are sent as they are, and fractions are cut
        // towards zero. So 1.02 gives 4177.92, sent as 4177 = 51 10; -0.01 gives -40.96, sent as
        // -40 = d8 ff; C = -12.7 becomes -12 = f4 ff; 0.003 gives 12 = 0c 00; 0.98 gives 4014 = ae
        // 0f; F = 25 is 19 00. Rounding to nearest would change A, B and C. The minus signs must
        // also not be mistaken for options.
        QTest::newRow("write, negative and truncated")
            << QStringList{"write", "1.02", "-0.01", "-12.7", "0.003", "0.98", "25"}
            << QStringList{expectedReport("065555ff").toHex(' '), expectedReport("0655665110d8fff4ff0c00ae0f1900ff").toHex(' ')}
            << "Calibration has been updated.\n";
    }
    void commandsPutTheirBytesOnTheWire()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, reports);
        QFETCH(QString, out);
        platform::FakePlatform host;
        host.hidBackend.addController(64);
        const CliRun run = runCli(host, arguments);
        QCOMPARE(run.code, cli::ExitOk);
        QCOMPARE(run.out, out);
        QCOMPARE(run.err, QString());
        QCOMPARE(hexReports(host.hidBackend.allReports()), reports);
        // Exactly one wait per command, even for write, which sends two reports.
        QCOMPARE(host.sleeps, std::vector<int>{600});
        QCOMPARE(host.hidBackend.openHandles(), 0);
    }

    void unreachableFrameExitsWithOne_data()
    {
        // The rows are used by the test function of the same name further down; Qt Test pairs the
        // two by name, not by position. The cause column picks the fault that function sets on the
        // fake controller, and logged is the full log text without its category.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<QString>("logged");
        // Both commands send a single report, so one fault on the first write is enough to make
        // them fail.
        for (const QStringList &args : {QStringList{"clear"}, QStringList{"mode", "single"}}) {
            const QByteArray tag = args.join(' ').toLatin1() + ": ";
            QTest::newRow(tag + "no frame") << args << "none"
                                             << "no HID interface of 3c5a:7d12 found among the 0 present; is the "
                                                "frame plugged in?";
            QTest::newRow(tag + "write fails") << args << "writeFails"
                                                << "writing report 6 to fake-hid-0 failed: device failure (error 31)";
            QTest::newRow(tag + "report cut short") << args << "cut"
                                                     << "writing report 6 to fake-hid-0 failed: the report was cut "
                                                        "short: the system wrote 10 of its 64 bytes";
            QTest::newRow(tag + "write never completes") << args << "stuck"
                                                          << "writing report 6 to fake-hid-0 failed: timed out (error "
                                                             "1460)";
        }
    }

    // The map goes out after StartCalibration; when it does not, CancelCalibration is tried once.
    void failedMapWriteIsCancelled()
    {
        platform::FakePlatform host;
        // The first report, the start, gets through and what follows fails, so the map and the
        // cancel both run into the same device failure.
        host.hidBackend.addController(64).writesBeforeFailure = 1;
        LogCapture log;
        const CliRun run = runCli(host, {"write", "1", "0", "0", "0", "1", "0"});
        QCOMPARE(run.code, cli::ExitUnreachable);
        QCOMPARE(run.out, QString());
        QCOMPARE(run.err, QStringLiteral("Calibration has not been updated!\n"));
        // allReports holds what the device took, allAttempts below also what was refused. The
        // difference between the two shows that the cancel was tried although it could not arrive.
        QCOMPARE(hexReports(host.hidBackend.allReports()), QStringList{expectedReport("065555ff").toHex(' ')});
        // What was tried after the start: the map, then the cancel, each once.
        QCOMPARE(hexReports(host.hidBackend.allAttempts()),
                 (QStringList{expectedReport("065555ff").toHex(' '), expectedReport("065566001000000000000000100000ff").toHex(' '),
                              expectedReport("065577ff").toHex(' ')}));
        // Two equal lines, one for the failed map and one for the failed cancel; the successful
        // start logs nothing.
        QCOMPARE(log.lines, QStringList(2, "velmira.controller: writing report 6 to fake-hid-0 failed: device failure "
                                           "(error 31)"));
        QCOMPARE(host.hidBackend.openHandles(), 0);
    }

    // What the calibration refuses to write is refused here too, before the frame is looked for.
    void refusedMapExitsWithTwo_data()
    {
        QTest::addColumn<QStringList>("map");
        // A is scaled by 4096 before it is sent: 10 * 4096 = 40960, above the 32767 that a signed
        // 16-bit field can hold.
        QTest::newRow("a beyond its 16-bit field") << QStringList{"10", "0", "0", "0", "1", "0"};
        // C is sent unscaled, so 40000 is itself beyond 32767.
        QTest::newRow("c beyond its 16-bit field") << QStringList{"1", "0", "40000", "0", "1", "0"};
        // The numbers are A to F in order, so the rows are (1, 0) and (1, 0), and the determinant
        // A*E - B*D is 1*0 - 0*1 = 0.
        QTest::newRow("singular: both rows alike") << QStringList{"1", "0", "0", "1", "0", "0"};
        // The determinant is 1 * 0.01 = 0.01, which is not zero, yet the map is still refused: a
        // test for exactly zero would let this one pass.
        QTest::newRow("nearly singular: one axis squashed") << QStringList{"1", "0", "0", "0", "0.01", "0"};
    }
    void refusedMapExitsWithTwo()
    {
        QFETCH(QStringList, map);
        platform::FakePlatform host;
        // A working controller is present, so the refusal can come from nothing but the map.
        host.hidBackend.addController(64);
        const CliRun run = runCli(host, QStringList{"write"} + map);
        QCOMPARE(run.code, cli::ExitUsage);
        QCOMPARE(run.out, QString());
        // Unlike the other usage errors, this one does not end with the hint to try --help.
        QCOMPARE(run.err, QStringLiteral("velmira-touch: refused: this map cannot be written to the controller (a "
                                         "coefficient does not fit its field, or the map is singular or nearly so)\n"));
        // Zero enumerations prove the order: the map is judged before any search for devices
        // begins.
        QCOMPARE(host.hidBackend.enumerations, 0);
        QVERIFY(host.hidBackend.allReports().empty());
    }
    void unreachableFrameExitsWithOne()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, cause);
        QFETCH(QString, logged);
        platform::FakePlatform host;
        // The cause "none" matches no branch and so leaves the backend empty, which is the 0
        // present in the expected log line.
        if (cause == "writeFails")
            host.hidBackend.addController(64).writeFails = true;
        if (cause == "cut")
            host.hidBackend.addController(64).cutWrites[0] = 10;
        if (cause == "stuck")
            host.hidBackend.addController(64).stuckWrites = {0};
        // Has to exist before the command runs, or the line logged during the run would be missed.
        LogCapture log;
        const CliRun run = runCli(host, arguments);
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
        // Common number parsers, strtod among them, accept nan as a value, so it has to be turned
        // away like a word.
        QTest::newRow("write with nan") << QStringList{"write", "1", "0", "nan", "0", "1", "0"} << "not a number: nan";
        QTest::newRow("write with a decimal comma") << QStringList{"write", "1,5", "0", "0", "0", "1", "0"}
                                                    << "not a number: 1,5";
        // Taken as thousands separators, these would send C = 2500 and A = 1000.5.
        QTest::newRow("write with a group separator") << QStringList{"write", "1", "0", "2,500", "0", "1", "0"}
                                                      << "not a number: 2,500";
        QTest::newRow("write with group and decimal separators")
            << QStringList{"write", "1,000.5", "0", "0", "0", "1", "0"} << "not a number: 1,000.5";
        // The leading minus must not turn the argument into an option: the complaint is about the
        // number, not about an unknown option.
        QTest::newRow("write with a negative grouped number")
            << QStringList{"write", "1", "0", "-1,024", "0", "1", "0"} << "not a number: -1,024";
        // Not offered by the help, so not taken either.
        QTest::newRow("--help-all") << QStringList{"--help-all"} << "Unknown option 'help-all'.";
    }
    void usageErrorsExitWithTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, problem);
        platform::FakePlatform host;
        // The controller would accept the command, so both the exit code and the zero enumerations
        // below come from the command line alone.
        host.hidBackend.addController(64);
        const CliRun run = runCli(host, arguments);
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
        // The third interface added, hence fake-hid-2, although it is second in the listing: the
        // fake's names count the keyboard that the listing leaves out.
        hid.addController(64);
        hid.addController(64).writeOpenable = false;
        hid.interfaces[3].product = QStringLiteral("Second Frame");
        const CliRun run = runCli(host, {"list", "--json"});
        QCOMPARE(run.code, cli::ExitOk);
        QCOMPARE(run.err, QString());

        QJsonParseError error;
        const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonArray list = doc.object().value("interfaces").toArray();
        // Four interfaces are present and the keyboard is dropped, which leaves the digitizer, the
        // writable controller and the refused one, in the order they were added.
        QCOMPARE(list.size(), 3);
        const QJsonObject vendor = list[1].toObject();
        // Compared as a whole, so a key that is added, dropped or renamed fails the test as much
        // as a wrong value does. An unknown serial or USB path is an empty string, while
        // writeError is null when there was no error. Report lengths are 63 because they leave out
        // the id byte that the interface lengths of 64 include.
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
            {"serial", ""},
            {"usbPath", ""},
            {"device", "fake-hid-2"},
            {"selected", true},
            {"writable", true},
            {"writeError", QJsonValue()},
            {"system", false},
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

        // The same devices again as text: one line for each listed interface, with the same facts
        // as the JSON.
        const CliRun text = runCli(host, {"list"});
        QCOMPARE(text.code, cli::ExitOk);
        QCOMPARE(text.out.split('\n', Qt::SkipEmptyParts).size(), 3);
        QVERIFY2(text.out.contains("fake-hid-2: unknown 3c5a:7d12, usage ff00/0000, lengths in 64 out 64 feature 0, "
                                   "reports [input 6: 63, output 6: 63], \"Fake Manufacturer\" \"Fake Product\", the "
                                   "controller (used), writable\n"),
                 qPrintable(text.out));
    }

    // When nothing can be sent to, standard error says why: nothing of the vendor at all is a matter
    // of the cable, a refused controller one of permissions. The listing itself still shows what is
    // there, and nothing is sent.
    void listSaysWhyNothingCanBeUsed_data()
    {
        // present is a comma-separated list of the kinds of interface to add, and listed is how
        // many of them belong to the vendor and so appear in the output.
        QTest::addColumn<QString>("present");
        QTest::addColumn<int>("listed");
        QTest::addColumn<QString>("why");
        const QString absent = QStringLiteral("no HID device of vendor 3c5a is present; is the frame plugged in?");
        QTest::newRow("nothing plugged in") << "" << 0 << absent;
        QTest::newRow("only another vendor's keyboard") << "keyboard" << 0 << absent;
        // The vendor and product match, but the usage page and usage do not, so the message names
        // what a controller must have instead of blaming the cable.
        QTest::newRow("the frame without its vendor collection")
            << "digitizer" << 1
            << "no interface of vendor 3c5a is the controller (usage ff00/0000 with output report 6 of 63 bytes)";
        QTest::newRow("a controller this user may not write to")
            << "digitizer,refused" << 2 << "no controller that this user can write to";
        QTest::newRow("two controllers, neither writable")
            << "refused,refused" << 2 << "no controller that this user can write to";
    }
    void listSaysWhyNothingCanBeUsed()
    {
        QFETCH(QString, present);
        QFETCH(int, listed);
        QFETCH(QString, why);
        platform::FakePlatform host;
        platform::FakeHidBackend &hid = host.hidBackend;
        // Skipping empty parts matters for the first row: an empty string would otherwise give one
        // empty kind, which the last branch would turn into a refused controller.
        for (const QString &kind : present.split(',', Qt::SkipEmptyParts)) {
            if (kind == "keyboard")
                hid.addInterface(0x046D, 0xC31C, 0x0001, 0x0006, 2);
            else if (kind == "digitizer")
                hid.addInterface(0x3C5A, 0x7D12, 0x000D, 0x0004, 0);
            else
                hid.addController(64).writeOpenable = false;
        }
        // Both formats must fail alike, with the same exit code and the same reason. The reason
        // goes to standard error, so standard output still parses as JSON even when the list is
        // empty.
        for (const bool json : {false, true}) {
            const CliRun run = runCli(host, json ? QStringList{"list", "--json"} : QStringList{"list"});
            QCOMPARE(run.code, cli::ExitUnreachable);
            QCOMPARE(run.err, "velmira-touch: " + why + "\n");
            if (json) {
                QJsonParseError error;
                const QJsonDocument doc = QJsonDocument::fromJson(run.out.toUtf8(), &error);
                QCOMPARE(error.error, QJsonParseError::NoError);
                QCOMPARE(doc.object().value("interfaces").toArray().size(), listed);
            } else {
                QCOMPARE(run.out.split('\n', Qt::SkipEmptyParts).size(), listed);
            }
        }
        QVERIFY(hid.allReports().empty());
        QCOMPARE(hid.openHandles(), 0);
    }

    // The text listing shows the device's strings between quotes, with whatever a terminal would act on
    // or not show written as an escape; the JSON keeps them as they are.
    void listEscapesTheDeviceStrings_data()
    {
        QTest::addColumn<QString>("product");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "Velmira Touch Frame" << "\"Velmira Touch Frame\"";
        // Escaping does not go by being outside ASCII: printable letters stay. The emoji is stored
        // as a surrogate pair and stays too, so a pair has to be joined before it is judged.
        QTest::newRow("letters of other scripts") << "Bildschirm für Ärzte 校准 😀" << "\"Bildschirm für Ärzte 校准 😀\"";
        // ESC and BEL come out as a backslash, x and two hex digits, so the terminal prints the
        // sequence instead of clearing the screen or changing its title.
        QTest::newRow("terminal escape sequence") << "Frame\x1b[2J\x1b]0;owned\x07" << "\"Frame\\x1b[2J\\x1b]0;owned\\x07\"";
        QTest::newRow("line breaks and a tab") << "one\ntwo\r\tthree" << "\"one\\ntwo\\r\\tthree\"";
        // Without these escapes a device string could close its own quotes early, and the rest of
        // it would read as part of the listing.
        QTest::newRow("a quote and a backslash") << "a \"b\" c\\d" << "\"a \\\"b\\\" c\\\\d\"";
        // U+009B is the one-character form of ESC [ and gets four digits, while delete, below
        // 0x80, gets two. The fixed width keeps the 31 that follows from reading as part of the
        // escape.
        QTest::newRow("C1 control and delete") << QString::fromUtf16(u"x\u009b31m\u007f") << "\"x\\u009b31m\\x7f\"";
        QTest::newRow("right-to-left override") << QString::fromUtf16(u"Frame\u202eemarF") << "\"Frame\\u202eemarF\"";
        QTest::newRow("line separator") << QString::fromUtf16(u"a\u2028b") << "\"a\\u2028b\"";
        // Put together from a QChar because a string literal cannot hold half of a surrogate pair.
        QTest::newRow("lone surrogate") << QString::fromUtf16(u"a") + QChar(0xD800) + "b" << "\"a\\ud800b\"";
        // QString stores this character as two surrogates, but it must come out as one escape with
        // eight digits and not as two with four.
        QTest::newRow("tag character beyond the BMP") << QString::fromUcs4(U"a\U000E0041b") << "\"a\\U000e0041b\"";
        // Built from a QChar because a plain literal would end at the NUL; the z after it shows
        // that the listing does not stop there either.
        QTest::newRow("NUL") << QString(QChar(0)) + "z" << "\"\\x00z\"";
    }
    void listEscapesTheDeviceStrings()
    {
        QFETCH(QString, product);
        QFETCH(QString, shown);
        platform::FakePlatform host;
        host.hidBackend.addController(64).product = product;
        const CliRun text = runCli(host, {"list"});
        QCOMPARE(text.code, cli::ExitOk);
        // The full line is compared, so the escaped text must sit in its place with nothing else
        // on the line disturbed.
        QCOMPARE(text.out, "fake-hid-0: unknown 3c5a:7d12, usage ff00/0000, lengths in 64 out 64 feature 0, reports "
                           "[input 6: 63, output 6: 63], \"Fake Manufacturer\" " + shown +
                               ", the controller (used), writable\n");
        const CliRun json = runCli(host, {"list", "--json"});
        QCOMPARE(json.code, cli::ExitOk);
        const QJsonArray list = QJsonDocument::fromJson(json.out.toUtf8()).object().value("interfaces").toArray();
        QCOMPARE(list.size(), 1);
        if (!product.contains(QChar(0xD800))) // JSON has no lone surrogates; the writer replaces them
            QCOMPARE(list[0].toObject().value("product").toString(), product);
    }

    // Where each collection is a device (Windows), the system holds the mouse and digitizer collections
    // and refuses every other opener: only controllers are opened for writing, the others are listed
    // as the system's; a controller that cannot be opened is still said to be not writable.
    void listLeavesTheSystemsCollectionsUnopened_data()
    {
        // endings has one entry for each line of the listing and writeTries one for each
        // interface, both in the order the test adds them.
        QTest::addColumn<bool>("separate");
        QTest::addColumn<QStringList>("endings");
        QTest::addColumn<QList<int>>("writeTries");
        const QString refused = QStringLiteral(", not writable: access denied (error 5)");
        // Here every interface is tried once for writing, and those that refuse are reported with
        // the error.
        QTest::newRow("one node for all collections")
            << false
            << QStringList{", the controller (used), writable", refused, refused, ", a controller (not used)" + refused}
            << QList<int>{1, 1, 1, 1};
        // The two middle interfaces are not tried at all, so there is no error to report and the
        // line ends with the system's. The second controller is still tried once and refused. As a
        // single controller is left that can be written to, it is used without --device.
        QTest::newRow("a device for each collection")
            << true
            << QStringList{", the controller (used), writable", ", the system's", ", the system's",
                           ", a controller (not used)" + refused}
            << QList<int>{1, 0, 0, 1};
    }
    void listLeavesTheSystemsCollectionsUnopened()
    {
        QFETCH(bool, separate);
        QFETCH(QStringList, endings);
        QFETCH(QList<int>, writeTries);
        platform::FakePlatform host;
        platform::FakeHidBackend &hid = host.hidBackend;
        hid.separateCollections = separate;
        // As Windows lists a frame whose vendor collection comes first: the controller, then the
        // digitizer and the mouse, which the system opens exclusively; then a second frame's
        // controller that this user cannot open.
        hid.addController(64);
        hid.addInterface(0x3C5A, 0x7D12, 0x000D, 0x0004, 0).writeOpenable = false;
        hid.addInterface(0x3C5A, 0x7D12, 0x0001, 0x0002, 0).writeOpenable = false;
        hid.addController(64).writeOpenable = false;
        const CliRun run = runCli(host, {"list"});
        QCOMPARE(run.code, cli::ExitOk);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), endings.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines[i].endsWith(endings[i]), qPrintable(lines[i]));
        // Collected before the JSON listing below, which runs on the same backend and could add to
        // these counters.
        QList<int> tried;
        for (const FakeHidInterface &face : hid.interfaces)
            tried << face.writeOpenTries;
        QCOMPARE(tried, writeTries);

        const CliRun json = runCli(host, {"list", "--json"});
        const QJsonArray list = QJsonDocument::fromJson(json.out.toUtf8()).object().value("interfaces").toArray();
        QCOMPARE(list.size(), 4);
        QCOMPARE(list[0].toObject().value("system"), QJsonValue(false));
        QCOMPARE(list[0].toObject().value("selected"), QJsonValue(true));
        QCOMPARE(list[1].toObject().value("system"), QJsonValue(separate));
        QCOMPARE(list[1].toObject().value("writable"), QJsonValue(false));
        // A collection left to the system was not tried, so it has no error although writable is
        // false; in the shared-node case the open was tried and its error is kept.
        QCOMPARE(list[1].toObject().value("writeError"), separate ? QJsonValue() : QJsonValue("access denied (error 5)"));
        QCOMPARE(list[3].toObject().value("system"), QJsonValue(false));
        QCOMPARE(list[3].toObject().value("writeError"), QJsonValue("access denied (error 5)"));
    }

    // A desk of three identical frames (the first on a hub port, none with a USB path but the first):
    // every command reaches only the frame --device names, by any of its names; without it, or naming
    // none, nothing is written and the frames are listed with the names --device takes.
    void deviceChoosesTheFrame_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("reached"); // the interface that gets the reports, -1 for none
        QTest::addColumn<QStringList>("reports");
        // Just the start of the report. The test cuts what it received to the length of the
        // expected text, so the rows can leave out the rest.
        const QString clear = "06 55 88 ff";
        QTest::newRow("clear, by serial") << QStringList{"--device", "SER-B", "clear"} << cli::ExitOk << 1 << QStringList{clear};
        QTest::newRow("clear, by USB path") << QStringList{"--device", "3-1.4", "clear"} << cli::ExitOk << 0 << QStringList{clear};
        QTest::newRow("clear, by node") << QStringList{"--device", "fake-hid-2", "clear"} << cli::ExitOk << 2 << QStringList{clear};
        QTest::newRow("mode, by serial") << QStringList{"--device", "SER-C", "mode", "single"} << cli::ExitOk << 2
                                         << QStringList{"06 55 22 11"};
        // Also covers the form with an equals sign. The second report is given up to the first
        // coefficient, A = 1, which is 4096 or 00 10 with the low byte first.
        QTest::newRow("write, by serial") << QStringList{"--device=SER-B", "write", "1", "0", "0", "0", "1", "0"}
                                          << cli::ExitOk << 1 << QStringList{"06 55 55 ff", "06 55 66 00 10"};
        QTest::newRow("several frames, no --device") << QStringList{"clear"} << cli::ExitUsage << -1 << QStringList{};
        QTest::newRow("write, several frames, no --device")
            << QStringList{"write", "1", "0", "0", "0", "1", "0"} << cli::ExitUsage << -1 << QStringList{};
        // A well-formed name that matches no frame counts as unreachable, whereas giving no name
        // with several frames present is a usage error.
        QTest::newRow("a serial no frame has") << QStringList{"--device", "SER-Z", "clear"} << cli::ExitUnreachable << -1
                                               << QStringList{};
        // An empty name must not pass for a missing option, nor match a frame whose USB path is
        // empty, as two of the three are here.
        QTest::newRow("an empty name") << QStringList{"--device", "", "clear"} << cli::ExitUsage << -1 << QStringList{};
    }
    void deviceChoosesTheFrame()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(int, reached);
        QFETCH(QStringList, reports);
        platform::FakePlatform host;
        platform::FakeHidBackend &hid = host.hidBackend;
        hid.addController(64).serial = "SER-A";
        hid.interfaces[0].usbPath = "3-1.4";
        hid.addController(64).serial = "SER-B";
        hid.addController(64).serial = "SER-C";
        const CliRun run = runCli(host, arguments);
        QCOMPARE(run.code, code);
        // All three frames are checked, not just the chosen one, so a report that also reached a
        // neighbour fails the test.
        for (int i = 0; i < 3; ++i) {
            QStringList got;
            // Cuts each report to the length of the expected one at the same position. Past the
            // end of the list, value() gives an empty string, so a surplus report becomes an empty
            // entry: it still makes the lists differ instead of going unnoticed.
            for (const QString &report : hexReports(hid.interfaces[size_t(i)].reports))
                got << report.left(reports.value(got.size()).size());
            QCOMPARE(got, i == reached ? reports : QStringList());
        }
        QCOMPARE(hid.openHandles(), 0);
        // Applies to the rows in which no frame was reached, except the one with the empty name,
        // whose text is not compared here. The USB path belongs to the SER-A frame, so that frame
        // must be listed under both of its names.
        if (reached < 0 && !arguments.contains("")) {
            // The refusal names every frame in a form --device takes.
            for (const char *name : {"--device SER-A", "--device SER-B", "--device SER-C", "USB path 3-1.4"})
                QVERIFY2(run.err.contains(name), qPrintable(run.err));
        }
    }

    // The listing marks the frame each command would use: the one --device names, or, with several
    // frames and none named, none, each with the --device that would use it.
    void listShowsWhichFrameACommandUses_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("code");
        QTest::addColumn<QStringList>("marks");
        // Two usable frames and no choice is an error for clear or write, but list still succeeds
        // and shows for each frame the option that would pick it.
        QTest::newRow("no --device") << QStringList{"list"} << cli::ExitOk
                                     << QStringList{"a controller (used with --device SER-A)",
                                                    "a controller (used with --device SER-B)"};
        QTest::newRow("by serial") << QStringList{"--device", "SER-B", "list"} << cli::ExitOk
                                   << QStringList{"a controller (not used)", "the controller (used)"};
        QTest::newRow("by USB path") << QStringList{"--device", "3-1.4", "list"} << cli::ExitOk
                                     << QStringList{"the controller (used)", "a controller (not used)"};
        // The exit code reports the failed choice, yet both frames are still printed, so the names
        // that would work can be read from the output.
        QTest::newRow("a name no frame has") << QStringList{"--device", "nope", "list"} << cli::ExitUnreachable
                                             << QStringList{"a controller (not used)", "a controller (not used)"};
    }
    void listShowsWhichFrameACommandUses()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, code);
        QFETCH(QStringList, marks);
        platform::FakePlatform host;
        host.hidBackend.addController(64).serial = "SER-A";
        host.hidBackend.interfaces[0].usbPath = "3-1.4";
        host.hidBackend.addController(64).serial = "SER-B";
        const CliRun run = runCli(host, arguments);
        QCOMPARE(run.code, code);
        const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // The USB path is expected just for the first frame, the one that was given one.
        QVERIFY2(lines[0].contains(", serial \"SER-A\", USB path \"3-1.4\", "), qPrintable(lines[0]));
        QVERIFY2(lines[1].contains(", serial \"SER-B\", "), qPrintable(lines[1]));
        for (int i = 0; i < 2; ++i)
            QVERIFY2(lines[i].contains(marks[i]), qPrintable(lines[i]));
        QCOMPARE(host.hidBackend.allReports().size(), size_t(0));
    }
};

// Uses a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestTouchCli)
#include "tst_touch_cli.moc"
