/*
 * Clicks the double-click button of a form built on a fake platform and checks three things: what
 * lands in the fake's settings store, which message boxes appear, and whether a restart is
 * requested. Each test makes the form, presets the store, arms the box handling and only then
 * clicks, since the click runs the modal boxes and returns after they are closed. Presets go in
 * through QSettings, while results are read as raw lines of the backing file, so the stored type
 * counts as well as the value. Log lines are captured where a refusal must be reported.
 */
#include "FormFixture.h"
#include "LogCapture.h"
#include "ModalBoxes.h"


#include <QFile>
#include <QSettings>
#include <QTest>

namespace {

// The order matters: preset() pairs these names by index with its values, so a test row reads
// height, width, speed.
const char *const Names[] = {"DoubleClickHeight", "DoubleClickWidth", "DoubleClickSpeed"};

// Puts values into the fake's store; an invalid QVariant leaves the value out. Integers are stored as
// numbers, strings as strings, as the registry keeps them.
void preset(platform::FakePlatform &host, const QVariantList &values)
{
    // The QSettings object is destroyed on return, which flushes the values to the file that
    // stored() opens directly.
    const std::unique_ptr<QSettings> settings = host.mouseSettings();
    for (int i = 0; i < 3; ++i) {
        if (values[i].isValid())
            settings->setValue(Names[i], values[i]);
    }
}

// The stored lines, "Name=sz:text" or "Name=dword:n", sorted by name.
QStringList stored(const platform::FakePlatform &host)
{
    QFile file(host.mouseSettingsPath());
    // A store whose file cannot be opened reads as an empty list, the same as one with no values.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
    lines.sort();
    return lines;
}

// In the sorted order of stored(), so Speed stands before Width, unlike in Names. All three are
// strings, so a number left behind as dword would fail the comparison.
const QStringList Written{"DoubleClickHeight=sz:100", "DoubleClickSpeed=sz:500", "DoubleClickWidth=sz:100"};

} // namespace

class TestDoubleClick : public QObject {
    Q_OBJECT

    void click(FormFixture &f) { QTest::mouseClick(f.button("pushButton_DblClick"), Qt::LeftButton); }

private slots:
    void readsAndWrites_data()
    {
        QTest::addColumn<QVariantList>("values");
        QTest::addColumn<bool>("writes");
        const QVariant missing;
        // Speed already matches here, yet Written expects it as sz:500: one wrong value has all
        // three rewritten as strings.
        QTest::newRow("4, 4, 500") << QVariantList{4, 4, 500} << true;
        QTest::newRow("100, 100, 400") << QVariantList{100, 100, 400} << true;
        QTest::newRow("strings 100, 100, 500") << QVariantList{"100", "100", "500"} << false;
        // Numbers equal to the targets count as done; the comparison with the earlier lines shows
        // they stay dword and are not turned into strings.
        QTest::newRow("numbers 100, 100, 500") << QVariantList{100, 100, 500} << false;
        QTest::newRow("all missing") << QVariantList{missing, missing, missing} << true;
        QTest::newRow("speed missing") << QVariantList{"100", "100", missing} << true;
        QTest::newRow("100px") << QVariantList{"100px", "100", "500"} << true;
        // 4294967396 cut to 32 bits is 100, so a narrowing conversion would wrongly take this
        // height as already set.
        QTest::newRow("2^32 + 100 is no 100") << QVariantList{"4294967396", "100", "500"} << true;
        QTest::newRow("width swapped with height") << QVariantList{"100", "500", "100"} << true;
    }
    void readsAndWrites()
    {
        QFETCH(QVariantList, values);
        QFETCH(bool, writes);
        FormFixture f;
        f.make();
        // Preset after the form exists, so the click has to read the store itself rather than rely
        // on values read at construction.
        preset(f.host, values);
        const QStringList before = stored(f.host);

        ModalBoxes boxes;
        boxes.answerNext("Restart later");
        click(f);

        QCOMPARE(boxes.seen.size(), size_t(1));
        const ModalBoxes::Box &box = boxes.seen[0];
        QCOMPARE(box.title, QStringLiteral("OK"));
        QCOMPARE(box.icon, QMessageBox::Information);
        if (writes) {
            QCOMPARE(stored(f.host), Written);
            QCOMPARE(box.text, QStringLiteral("Double click optimistion ok, please restart computer."));
            QCOMPARE(box.buttons, QStringList({"Restart now", "Restart later"}));
            QCOMPARE(box.defaultButton, QStringLiteral("Restart later"));
        } else {
            QCOMPARE(stored(f.host), before);
            QCOMPARE(box.text, QStringLiteral("Optimization finished, no need to repeat optimization."));
            QCOMPARE(box.buttons, QStringList({"OK"}));
        }
        QCOMPARE(f.host.restartsStarted, 0);
    }

    // A registry that refuses the write gets the warning and a line saying so, and no restart is offered,
    // let alone started.
    void refusedWrite()
    {
        FormFixture f;
        f.make();
        preset(f.host, {4, 4, 500});
        const QStringList before = stored(f.host);
        f.host.mouseSettingsRefused = true;
        LogCapture log("velmira.doubleclick");
        ModalBoxes boxes;
        // Only OK is expected, but if the question did appear, this answer would accept it and
        // restartsStarted would show it.
        boxes.answerNext("Restart now");
        click(f);
        QCOMPARE(log.lines, QStringList{"velmira.doubleclick: " + f.host.mouseSettingsPath()
                                        + ": not saved: the registry refused the write"});
        QCOMPARE(boxes.seen.size(), size_t(1));
        QCOMPARE(boxes.seen[0].title, QStringLiteral("Error"));
        QCOMPARE(boxes.seen[0].icon, QMessageBox::Warning);
        QCOMPARE(boxes.seen[0].text, QStringLiteral("Double-click settings could not be saved."));
        QCOMPARE(boxes.seen[0].buttons, QStringList({"OK"}));
        QCOMPARE(f.host.restartsStarted, 0);
        QCOMPARE(stored(f.host), before);
    }

    // The first click turns 4, 4, 500 into the targets; the second must recognise its own output
    // and leave it alone.
    void secondClickFindsItDone()
    {
        FormFixture f;
        f.make();
        preset(f.host, {4, 4, 500});
        ModalBoxes boxes;
        click(f);
        click(f);
        QCOMPARE(boxes.texts(), QStringList({"Double click optimistion ok, please restart computer.",
                                             "Optimization finished, no need to repeat optimization."}));
        QCOMPARE(stored(f.host), Written);
    }

    // A refused restart is a warning with the system's reason, and a log line; a started one says nothing.
    void restartAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("refusal"); // the system's reason; empty: it restarts
        QTest::addColumn<int>("restarts");
        QTest::newRow("Restart now") << "Restart now" << QString() << 1;
        QTest::newRow("Restart later") << "Restart later" << QString() << 0;
        // The count is 1 although the restart is refused: restartsStarted counts requests, not
        // successes.
        QTest::newRow("Restart now, refused")
            << "Restart now" << "logind refused: Access denied (org.freedesktop.DBus.Error.AccessDenied)" << 1;
        // The refusal is prepared but never met, because no restart is asked for: one box, no log
        // line.
        QTest::newRow("Restart later, a restart would be refused") << "Restart later" << "no shutdown" << 0;
    }
    void restartAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, refusal);
        QFETCH(int, restarts);
        FormFixture f;
        f.make();
        if (!refusal.isEmpty())
            f.host.restartAnswer = {false, refusal};
        LogCapture log("velmira.restart");
        ModalBoxes boxes;
        boxes.answerNext(answer);
        click(f);
        // A refusal shows only if a restart was requested: "Restart now" with a reason gives two
        // boxes, "Restart later" with a reason gives one.
        const bool refused = restarts && !refusal.isEmpty();
        QCOMPARE(boxes.seen.size(), size_t(refused ? 2 : 1));
        QCOMPARE(boxes.seen[0].answered, answer);
        QCOMPARE(f.host.restartsStarted, restarts);
        if (restarts)
            QCOMPARE(f.host.lastRestartParent, static_cast<QObject *>(f.form.get()));
        if (refused) {
            QCOMPARE(boxes.seen[1].title, QStringLiteral("Error"));
            QCOMPARE(boxes.seen[1].icon, QMessageBox::Warning);
            QCOMPARE(boxes.seen[1].text, "The computer could not be restarted.\n\n" + refusal);
            QCOMPARE(boxes.seen[1].buttons, QStringList({"OK"}));
        }
        QCOMPARE(log.lines, refused ? QStringList{"velmira.restart: the computer was not restarted: " + refusal}
                                    : QStringList{});
    }

    // Escape and a close request leave the question up; Enter then takes the default, "Restart later".
    void escapeAndCloseDoNothingEnterIsLater()
    {
        FormFixture f;
        // Nothing is preset, so all three values are missing and the click has to write them and
        // ask.
        f.make();
        QStringList steps;
        ModalPoller<QMessageBox> poll([&](QMessageBox &modal) {
            QMessageBox *box = &modal;
            // Stopped first, because the processEvents() calls below could otherwise run this
            // handler again on the box that is still open.
            poll.stop();
            QTest::keyClick(box, Qt::Key_Escape);
            QCoreApplication::processEvents();
            steps << QStringLiteral("after Escape: %1").arg(box->isVisible());
            // close() returns false when the box ignores the close event, which is recorded as 0.
            steps << QStringLiteral("close accepted: %1").arg(box->close());
            QCoreApplication::processEvents();
            steps << QStringLiteral("after close: %1").arg(box->isVisible());
            // Ends the modal loop; without it the click below would not return.
            QTest::keyClick(box, Qt::Key_Return);
        });
        click(f);
        QCOMPARE(steps, QStringList({"after Escape: 1", "close accepted: 0", "after close: 1"}));
        QCOMPARE(f.host.restartsStarted, 0);
        // The values are saved even though the restart is put off.
        QCOMPARE(stored(f.host), Written);
    }
};

QTEST_MAIN(TestDoubleClick)
#include "tst_doubleclick.moc"
