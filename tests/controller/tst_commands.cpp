/*
 * Exercises the Clear and Change commands from button click to the bytes of the HID report, and
 * the opening of controllers on its own, over a fake HID backend. A window test adds fake
 * interfaces, shows the form, sets up the recorders for boxes and log lines, clicks, and then
 * reads what was recorded. The recorders must be in place before the click, because the command
 * and its boxes run within it. Besides the boxes, the tests compare reports, the waits in
 * milliseconds and the count of open handles, which shows whether a command closed what it opened.
 */
#include "FormFixture.h"
#include "LogCapture.h"
#include "ModalBoxes.h"
#include "Reports.h"
#include "ShowEvents.h"

#include "controller/HID.h"
#include "controller/TouchController.h"
#include "platform/hid/OverlappedWrite.h"

#include <QTest>
#include <QTranslator>

#include <utility>

using platform::FakeHidInterface;

namespace {

// This is the single warning text for the different causes of failure. It is the untranslated
// source text; translatedTexts() expects it with the context mark in front.
const QString kNoDevice = QStringLiteral("No device found, please check connection!");

// Records, for every message box the moment it is shown, its text and how many controller handles
// are open then.
struct BoxShowWatch {
    // The callback keeps this object's address and a reference to the backend, so the watch must
    // stay where it was built and the backend must outlive it.
    explicit BoxShowWatch(const platform::FakeHidBackend &hid)
        : recorder([this, &hid](QMessageBox &box) { shown.emplace_back(box.text(), hid.openHandles()); })
    {
    }
    std::vector<std::pair<QString, int>> shown;
    // Declared after shown on purpose: it is built last and destroyed first, so its callback
    // cannot reach a vector that does not exist.
    ShowRecorder<QMessageBox> recorder;
};

// Marks every text that goes through translation with its context.
class MarkingTranslator : public QTranslator {
public:
    // A QTranslator that has loaded no file counts as empty, and installTranslator() refuses an
    // empty one.
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // With the context Form, "Remove Calibration" becomes "[Form]Remove Calibration". A text
        // shown without a mark has therefore not gone through translation.
        return QLatin1Char('[') + QLatin1String(context) + QLatin1Char(']') + QString::fromUtf8(sourceText);
    }
};

} // namespace

// Each test and each data row builds its own FormFixture, or a bare FakePlatform where no window
// is needed, so reports, sleeps and handle counts are not carried over from the row before.
class TestCommands : public QObject {
    Q_OBJECT

    void click(FormFixture &f, const char *name) { QTest::mouseClick(f.button(name), Qt::LeftButton); }


private slots:
    // Follows one successful Clear all the way: confirmation, opening with one wait, one report,
    // result box, close.
    void clearConfirmedPutsTheClearReportOnTheWire()
    {
        FormFixture f;
        FakeHidInterface &iface = f.host.hidBackend.addController(64);
        f.makeShown();
        ModalBoxes boxes;
        click(f, "pushButton_Clear");

        // The confirmation comes first and the result second; the checks below rely on this order.
        QCOMPARE(boxes.seen.size(), size_t(2));
        const ModalBoxes::Box &confirm = boxes.seen[0];
        QCOMPARE(confirm.title, QStringLiteral("Confirm dialog"));
        QCOMPARE(confirm.text, QStringLiteral("Confirm to <b>remove</b> calibration?"));
        QCOMPARE(confirm.icon, QMessageBox::Information);
        QCOMPARE(confirm.buttons.size(), 2);
        QVERIFY(confirm.buttons.contains("Yes") && confirm.buttons.contains("No"));
        QCOMPARE(confirm.defaultButton, QStringLiteral("Yes"));
        QCOMPARE(boxes.seen[1].title, QStringLiteral("OK"));
        QCOMPARE(boxes.seen[1].text, QStringLiteral("Calibration has been cleared successfully!"));
        QCOMPARE(boxes.seen[1].icon, QMessageBox::Information);
        QCOMPARE(boxes.seen[1].buttons, QStringList{"OK"});

        QCOMPARE(iface.reports.size(), size_t(1));
        // The comparison is made on hex text so that a failure prints readable bytes. The report
        // starts with its number, 06, followed by 55 88 ff.
        QCOMPARE(iface.reports[0].toHex(' '), expectedReport("065588ff").toHex(' '));
        // The 64 bytes are the report number and 63 bytes of data, which is the "at least 63
        // bytes" that the log lines speak of.
        QCOMPARE(iface.reports[0].size(), 64);
        QCOMPARE(f.host.sleeps, std::vector<int>{600});
        // The controller is closed before the slot returns.
        QCOMPARE(f.host.hidBackend.openHandles(), 0);
    }

    // A collection whose output fields the system's parser does not list (Wine's shows none for fields
    // of usage 0) has no report to ask for: its usage and output length decide, and the line says so.
    // One whose parser lists fields is still held to its report 6.
    void outputFieldsNotListed_data()
    {
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<int>("outputLength");
        QTest::addColumn<QList<int>>("outputIds"); // the output reports the parser lists
        QTest::addColumn<bool>("taken");
        QTest::addColumn<QString>("logged");
        const QString log = QStringLiteral("velmira.controller: ");
        QTest::newRow("no fields listed, output length 64")
            << true << 64 << QList<int>{} << true
            << log + "the vendor collection of 3c5a:7d12 at fake-hid-0 lists no output fields (the system's parser "
                     "shows none for fields of usage 0); taken as the controller by its usage ff00/0000 and output "
                     "report length 64";
        // The output length counts the report number too, so 63 leaves room for 62 bytes of data,
        // one too few, and the fallback by usage does not apply.
        QTest::newRow("no fields listed, output length 63")
            << true << 63 << QList<int>{} << false
            << log + "the vendor collection of 3c5a:7d12 at fake-hid-0 declares no output report 6 of at least 63 "
                     "bytes (its output reports: none)";
        // The parser does list a field here, so the usage alone is not enough, even though the
        // output length of 64 would do.
        QTest::newRow("fields listed, report 5 only")
            << false << 64 << QList<int>{5} << false
            << log + "the vendor collection of 3c5a:7d12 at fake-hid-0 declares no output report 6 of at least 63 "
                     "bytes (its output reports: 5 of 63 bytes)";
        QTest::newRow("fields listed, no output report at all")
            << false << 64 << QList<int>{} << false
            << log + "the vendor collection of 3c5a:7d12 at fake-hid-0 declares no output report 6 of at least 63 "
                     "bytes (its output reports: none)";
    }
    void outputFieldsNotListed()
    {
        QFETCH(bool, hidden);
        QFETCH(int, outputLength);
        QFETCH(QList<int>, outputIds);
        QFETCH(bool, taken);
        QFETCH(QString, logged);
        FormFixture f;
        FakeHidInterface &iface = f.host.hidBackend.addController(quint16(outputLength));
        // Input report 6 is present in each row. It must not be mistaken for the output report of
        // the same number, so a row without output ids has to be logged as "none".
        std::vector<platform::HidReport> reports{{platform::HidReportType::Input, 6, 63}};
        // Sizes in this list leave out the report number: an output length of 64 gives the 63
        // bytes named in the expected line.
        for (int id : outputIds)
            reports.push_back({platform::HidReportType::Output, quint8(id), quint16(outputLength - 1)});
        iface.caps.reports = reports;
        iface.caps.outputFieldsHidden = hidden;
        f.makeShown();
        ModalBoxes boxes;
        LogCapture log;
        click(f, "pushButton_Clear");
        // One line is expected in the accepted case as well, since taking a collection by its
        // usage alone is worth telling.
        QCOMPARE(log.lines, QStringList{logged});
        QCOMPARE(boxes.texts().last(), taken ? QStringLiteral("Calibration has been cleared successfully!") : kNoDevice);
        if (taken) {
            QCOMPARE(iface.reports.size(), size_t(1));
            QCOMPARE(iface.reports[0].toHex(' '), expectedReport("065588ff").toHex(' '));
        } else {
            QVERIFY(iface.reports.empty());
        }
    }

    // The question comes before any access to the hardware: after a No there is no walk over the
    // devices, no wait and no report.
    void clearAnsweredNoOpensNothing()
    {
        FormFixture f;
        f.host.hidBackend.addController(64);
        f.makeShown();
        ModalBoxes boxes;
        // The answer has to be queued before the click, because the box is opened and closed while
        // the click is being handled.
        boxes.answerNext("No");
        click(f, "pushButton_Clear");
        QCOMPARE(boxes.texts(), QStringList{"Confirm to <b>remove</b> calibration?"});
        QCOMPARE(f.host.hidBackend.enumerations, 0);
        QVERIFY(f.host.hidBackend.allReports().empty());
        QVERIFY(f.host.sleeps.empty());
    }

    // Seven causes for each of two buttons give 14 rows. The box is the same for all of them, so
    // the sleeps and the log line are what tells the causes apart: no sleep means that no
    // collection qualified, one of 600 that an attempt to open was made.
    void failuresGiveTheOneWarning_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("cause");
        QTest::addColumn<std::vector<int>>("sleeps");
        QTest::addColumn<QString>("logged");
        const QStringList buttons{"pushButton_Clear", "pushButton_Change"};
        const QString log = QStringLiteral("velmira.controller: ");
        for (const QString &b : buttons) {
            const QByteArray tag = b.toLatin1() + ": ";
            QTest::newRow(tag + "no controller")
                << b << "none" << std::vector<int>{}
                << log + "no HID interface of 3c5a:7d12 found among the 1 present; is the frame plugged in?";
            // Not the controller at all: it has no room for a whole packet, so nothing is opened.
            QTest::newRow(tag + "output length 63")
                << b << "short" << std::vector<int>{}
                << log + "the vendor collection of 3c5a:7d12 at fake-hid-0 declares no output report 6 of at "
                         "least 63 bytes (its output reports: 6 of 62 bytes)";
            QTest::newRow(tag + "write fails") << b << "writeFails" << std::vector<int>{600}
                                               << log + "writing report 6 to fake-hid-0 failed: device failure (error 31)";
            // The system took the write but counted 10 of the report's 64 bytes: a cut report.
            QTest::newRow(tag + "report cut short")
                << b << "cut" << std::vector<int>{600}
                << log + "writing report 6 to fake-hid-0 failed: the report was cut short: the system wrote 10 of its "
                         "64 bytes";
            // A frame that never takes its OUT report: the write is given up after the bound.
            QTest::newRow(tag + "write never completes")
                << b << "stuck" << std::vector<int>{600}
                << log + "writing report 6 to fake-hid-0 failed: timed out (error 1460)";
            QString refused = log + "cannot open fake-hid-0 for writing: access denied (error 5)";
#ifndef Q_OS_WIN
            // Only Linux keeps device access in a rule of its own.
            refused += kUdevRuleHint;
#endif
            QTest::newRow(tag + "write handle refused") << b << "noWrite" << std::vector<int>{600} << refused;
            // The collection is still there when it is counted and gone when it is to be opened,
            // so the wait has already been spent and the line can say "1 of 1".
            QTest::newRow(tag + "unplugged after counting")
                << b << "gone" << std::vector<int>{600}
                << log + "controller collection 1 of 1 could not be opened: it went away after it was counted";
        }
    }
    void failuresGiveTheOneWarning()
    {
        QFETCH(QString, button);
        QFETCH(QString, cause);
        QFETCH(std::vector<int>, sleeps);
        QFETCH(QString, logged);
        FormFixture f;
        platform::FakeHidBackend &hid = f.host.hidBackend;
        // An unrelated device is present, so the search has something to pass over and the log
        // line counts "the 1 present".
        if (cause == "none")
            hid.addInterface(0x046D, 0xC31C, 0x0001, 0x0006, 2); // a keyboard
        else {
            // A length of 63 is the one-byte-too-short case; the other causes need a collection
            // that qualifies, or the search would end before they could show.
            FakeHidInterface &iface = hid.addController(cause == "short" ? 63 : 64);
            iface.writeFails = cause == "writeFails";
            iface.writeOpenable = cause != "noWrite";
            // The 10 comes back in the log line, as 10 of the report's 64 bytes.
            if (cause == "cut")
                iface.cutWrites[0] = 10;
            if (cause == "stuck")
                iface.stuckWrites = {0};
        }
        if (cause == "gone") {
            // The first walk counts, the second opens: the frame is gone in between.
            hid.onEnumerate = [&hid](int n) {
                if (n == 2)
                    hid.interfaces[0].present = false;
            };
        }
        f.makeShown();
        ModalBoxes boxes;
        LogCapture log;
        // The temporary byte array lives until the end of this statement, so the pointer stays
        // valid for the whole click.
        click(f, button.toLatin1().constData());

        // The box says as little as ever; the line on standard error says why.
        QCOMPARE(log.lines, QStringList{logged});
        const ModalBoxes::Box &last = boxes.seen.back();
        QCOMPARE(last.title, QStringLiteral("Error"));
        QCOMPARE(last.text, kNoDevice);
        QCOMPARE(last.icon, QMessageBox::Warning);
        QCOMPARE(last.buttons, QStringList{"OK"});
        // Clear shows its confirmation before the warning, while Change asks nothing and shows the
        // warning alone.
        QCOMPARE(boxes.seen.size(), size_t(button == "pushButton_Clear" ? 2 : 1));
        QVERIFY(hid.allReports().empty());
        QCOMPARE(f.host.sleeps, sleeps);
        QCOMPARE(hid.openHandles(), 0);
        // The caption a new form starts with, capitals included. A successful switch sets a
        // lower-case one, so this shows that the failure left the caption untouched.
        QCOMPARE(f.button("pushButton_Change")->text(), QStringLiteral("Change to Single Touch"));
        // Only the write that never completed was waited for, once, for the bound, then cancelled.
        QCOMPARE(hid.writeWaits, cause == "stuck" ? std::vector<int>{platform::WriteBoundMs} : std::vector<int>{});
        QCOMPARE(hid.writeCancels, cause == "stuck" ? 1 : 0);
    }

    // The last data byte selects the mode: 11 for single touch, 22 for multi touch. The caption
    // names the mode that the next click will ask for, not the current one.
    void changeSwitchesBackAndForth()
    {
        FormFixture f;
        FakeHidInterface &iface = f.host.hidBackend.addController(64);
        f.makeShown();
        ModalBoxes boxes;

        click(f, "pushButton_Change");
        QCOMPARE(iface.reports.size(), size_t(1));
        QCOMPARE(iface.reports[0].toHex(' '), expectedReport("06552211").toHex(' '));
        QCOMPARE(boxes.seen.size(), size_t(1));
        QCOMPARE(boxes.seen[0].title, QStringLiteral("OK"));
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Changed to single touch."));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Information);
        QCOMPARE(f.button("pushButton_Change")->text(), QStringLiteral("Change to multi touch"));
        QCOMPARE(f.host.hidBackend.openHandles(), 0);

        click(f, "pushButton_Change");
        QCOMPARE(iface.reports.size(), size_t(2));
        QCOMPARE(iface.reports[1].toHex(' '), expectedReport("06552222").toHex(' '));
        QCOMPARE(boxes.seen.size(), size_t(2));
        QCOMPARE(boxes.seen[1].title, QStringLiteral("OK"));
        QCOMPARE(boxes.seen[1].text, QStringLiteral("Changed to multi touch."));
        QCOMPARE(f.button("pushButton_Change")->text(), QStringLiteral("Change to single touch"));
        // Each click opens the controller afresh and waits again; nothing is kept open between two
        // commands.
        QCOMPARE(f.host.sleeps, std::vector<int>({600, 600}));
    }

    // A failed switch leaves the mode, so the next click asks for the same mode.
    void failedChangeAsksForTheSameModeAgain()
    {
        FormFixture f;
        f.makeShown();
        ModalBoxes boxes;
        click(f, "pushButton_Change");
        QCOMPARE(boxes.texts(), QStringList{kNoDevice});

        // The controller is added while the window is already up, and the next click finds it,
        // because a command searches the devices anew each time.
        FakeHidInterface &iface = f.host.hidBackend.addController(64);
        click(f, "pushButton_Change");
        click(f, "pushButton_Change");
        QCOMPARE(iface.reports.size(), size_t(2));
        // Had the failed click changed the mode, this first report would carry 22 instead of 11.
        QCOMPARE(iface.reports[0].toHex(' '), expectedReport("06552211").toHex(' '));
        QCOMPARE(iface.reports[1].toHex(' '), expectedReport("06552222").toHex(' '));
    }

    // The mode belongs to the process, not to the window: a window made after a switch asks for the
    // other mode, whatever its caption says.
    void modeOutlivesTheWindow()
    {
        FormFixture f;
        FakeHidInterface &iface = f.host.hidBackend.addController(64);
        f.makeShown();
        ModalBoxes boxes;
        click(f, "pushButton_Change");
        // This makes a new window. Its caption is back at the starting text, while the mode stays
        // at single, so the next click sends 22 although the caption offers single touch.
        f.makeShown();
        QCOMPARE(f.button("pushButton_Change")->text(), QStringLiteral("Change to Single Touch"));
        click(f, "pushButton_Change");
        QCOMPARE(boxes.texts(), QStringList({"Changed to single touch.", "Changed to multi touch."}));
        QCOMPARE(iface.reports.size(), size_t(2));
        QCOMPARE(iface.reports[1].toHex(' '), expectedReport("06552222").toHex(' '));
    }

    // The controller stays open while the command's boxes are up and is closed only after the last one.
    void closedOnlyAfterTheLastBox_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("writeFails");
        QTest::addColumn<QString>("lastText");
        QTest::newRow("clear") << "pushButton_Clear" << false << "Calibration has been cleared successfully!";
        QTest::newRow("clear, write fails") << "pushButton_Clear" << true << kNoDevice;
        QTest::newRow("change") << "pushButton_Change" << false << "Changed to single touch.";
        QTest::newRow("change, write fails") << "pushButton_Change" << true << kNoDevice;
    }
    void closedOnlyAfterTheLastBox()
    {
        QFETCH(QString, button);
        QFETCH(bool, writeFails);
        QFETCH(QString, lastText);
        FormFixture f;
        f.host.hidBackend.addController(64).writeFails = writeFails;
        f.makeShown();
        // The watch notes the handle count while a box is up. After the click the count is back at
        // 0 and could no longer show whether the controller was open behind the box.
        BoxShowWatch watch(f.host.hidBackend);
        ModalBoxes boxes;
        click(f, button.toLatin1().constData());

        // Clear's result is its second box, at index 1; Change has just the one, at index 0.
        const std::size_t last = button == "pushButton_Clear" ? 1 : 0;
        // A missing box must end the test here, before it is used as an index below.
        QVERIFY(watch.shown.size() > last);
        // One open controller accounts for 3 handles in the fake backend;
        // twoMatchingInterfacesAreTwoFrames() counts 6 for two.
        QCOMPARE(watch.shown[last], std::make_pair(lastText, 3));
        if (button == "pushButton_Clear")
            QCOMPARE(watch.shown[0], std::make_pair(QStringLiteral("Confirm to <b>remove</b> calibration?"), 0));
        QCOMPARE(f.host.hidBackend.openHandles(), 0);
    }

    // The two result texts of Clear go through the window's translation context; the confirmation,
    // the titles and the texts of the touch-mode switch do not.
    void translatedTexts()
    {
        // Installed before the form is made, so that the form's own texts pass through it as well.
        MarkingTranslator translator;
        QVERIFY(QCoreApplication::installTranslator(&translator));
        FormFixture f;
        FakeHidInterface &iface = f.host.hidBackend.addController(64);
        f.makeShown();
        QCOMPARE(f.button("pushButton_Clear")->text(), QStringLiteral("[Form]Remove Calibration"));
        ModalBoxes boxes;
        click(f, "pushButton_Clear");
        click(f, "pushButton_Change");
        click(f, "pushButton_Change");
        // The earlier commands needed working writes; from here on the last Clear fails and brings
        // up the translated warning.
        iface.writeFails = true;
        click(f, "pushButton_Clear");
        // Taken out before the comparisons, since a failing one returns from the test at once.
        QCoreApplication::removeTranslator(&translator);

        QCOMPARE(boxes.texts(), QStringList({"Confirm to <b>remove</b> calibration?",
                                             "[Form]Calibration has been cleared successfully!",
                                             "Changed to single touch.", "Changed to multi touch.",
                                             "Confirm to <b>remove</b> calibration?",
                                             "[Form]No device found, please check connection!"}));
        QStringList titles;
        for (const ModalBoxes::Box &box : boxes.seen)
            titles << box.title;
        QCOMPARE(titles, QStringList({"Confirm dialog", "OK", "OK", "OK", "Confirm dialog", "Error"}));
        QCOMPARE(f.button("pushButton_Change")->text(), QStringLiteral("Change to single touch"));
    }

    // Two writable controller collections are two frames: both are kept, in order, each with the
    // serial and USB path the system gives.
    void twoMatchingInterfacesAreTwoFrames()
    {
        // No window is needed here: openTouchControllers() is called directly, and the frames it
        // returns hold their devices open until they are destroyed.
        platform::FakePlatform host;
        host.hidBackend.addController(64).serial = "A1";
        host.hidBackend.addInterface(0x3C5A, 0x7D12, 0x0001, 0x0002, 64); // mouse collection: skipped
        // An output length of 70 is more than a packet needs and is still accepted; the length is
        // a lower limit, not an exact match.
        FakeHidInterface &second = host.hidBackend.addController(70);
        second.usbPath = "1-2";
        const controller::Controllers frames = controller::openTouchControllers(host);
        QCOMPARE(frames.size(), size_t(2));
        QCOMPARE(frames[0].device->outputReportLength(), 64);
        QCOMPARE(frames[1].device->outputReportLength(), 70);
        // Index 2, because the skipped mouse collection lies between the two controllers.
        QCOMPARE(frames[1].device->devicePath(), host.hidBackend.interfaces[2].path);
        QCOMPARE(frames[0].frame.name(), QStringLiteral("A1"));
        // No serial was set for this one, so its name is the USB path, whereas the first frame
        // goes by its serial.
        QCOMPARE(frames[1].frame.name(), QStringLiteral("1-2"));
        QVERIFY(frames[1].frame.answersTo(host.hidBackend.interfaces[2].path));
        QVERIFY(!frames[1].frame.answersTo("A1"));
        QCOMPARE(host.sleeps, std::vector<int>({600, 600}));
        // Counted while frames is still alive: 3 handles for each of the two, and none left over
        // from the mouse collection.
        QCOMPARE(host.hidBackend.openHandles(), 6);
    }

    // A broken interface after a working one does not hide it: the last attempt that opened is kept,
    // with the same attempts and settle waits.
    void brokenLastInterfaceKeepsTheWorkingOne_data()
    {
        QTest::addColumn<QString>("broken");
        QTest::newRow("gone after counting") << "gone";
        QTest::newRow("refused for writing") << "refused";
    }
    void brokenLastInterfaceKeepsTheWorkingOne()
    {
        QFETCH(QString, broken);
        FormFixture f;
        platform::FakeHidBackend &hid = f.host.hidBackend;
        hid.addController(64);
        hid.addController(64).writeOpenable = broken != "refused";
        // The reference is taken only after both controllers have been added, so that adding one
        // cannot disturb it.
        const FakeHidInterface &working = hid.interfaces[0];
        // Walks: 1 counts, 2 opens index 0, 3 opens index 1, which is gone by then.
        hid.onEnumerate = [&hid, broken](int n) {
            if (n == 3 && broken == "gone")
                hid.interfaces[1].present = false;
        };
        f.makeShown();
        ModalBoxes boxes;
        LogCapture log;
        click(f, "pushButton_Clear");

        QCOMPARE(boxes.texts().last(), QStringLiteral("Calibration has been cleared successfully!"));
        QCOMPARE(working.reports.size(), size_t(1));
        QCOMPARE(working.reports[0].toHex(' '), expectedReport("065588ff").toHex(' '));
        // Counting over all interfaces shows that the broken one received nothing.
        QCOMPARE(hid.allReports().size(), size_t(1));
        // The attempt that fails costs its wait too, hence two waits for one working controller.
        QCOMPARE(f.host.sleeps, std::vector<int>({600, 600}));
        // Success does not hide the trouble: the command works and the broken interface still gets
        // its one line.
        QCOMPARE(log.lines.size(), 1);
        // The log counts collections from 1 while the fake paths count from 0, so "2 of 2" and
        // fake-hid-1 are the same interface.
        QVERIFY2(log.lines[0].contains(broken == "gone" ? "collection 2 of 2 could not be opened" : "cannot open fake-hid-1"),
                 qPrintable(log.lines[0]));
        QCOMPARE(hid.openHandles(), 0);
    }

    // Whatever a device lists, a command makes a bounded number of attempts, in order.
    void attemptsAreBounded()
    {
        FormFixture f;
        platform::FakeHidBackend &hid = f.host.hidBackend;
        for (int i = 0; i < 60; ++i)
            hid.addController(64);
        f.makeShown();
        ModalBoxes boxes;
        LogCapture log;
        click(f, "pushButton_Change");
        click(f, "pushButton_Change");

        // Four attempts for each of two clicks make 8 waits of 600. The round brackets matter:
        // braces would make a vector of the two numbers 8 and 600.
        QCOMPARE(f.host.sleeps, std::vector<int>(8, 600));
        QList<int> writeOpens;
        for (const FakeHidInterface &iface : hid.interfaces)
            writeOpens << iface.writeOpens;
        // The first four are opened once per click, and the other 56 of the 60 are not opened for
        // writing at all.
        QCOMPARE(writeOpens, QList<int>({2, 2, 2, 2}) + QList<int>(56, 0));
        // Each collection tried is a frame of its own, and each gets both commands.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(hid.interfaces[size_t(i)].reports.size(), size_t(2));
        QCOMPARE(hid.allReports().size(), size_t(8));
        // The notice appears once per command, not once per skipped collection, so two clicks give
        // two equal lines.
        QCOMPARE(log.lines, QStringList(2, "velmira.controller: 3c5a:7d12 lists 60 controller collections; only the "
                                           "first 4 are tried"));
    }

    void oneControllerSleepsOnce()
    {
        platform::FakePlatform host;
        host.hidBackend.addController(64);
        const controller::Controllers frames = controller::openTouchControllers(host);
        // The size is checked first, so an empty result fails the test instead of being indexed.
        QVERIFY(frames.size() == 1 && frames[0].device->isOpen());
        QCOMPARE(host.sleeps, std::vector<int>{600});
    }
};

// The form and its message boxes are widgets and need a QApplication, which this macro creates.
QTEST_MAIN(TestCommands)
#include "tst_commands.moc"
