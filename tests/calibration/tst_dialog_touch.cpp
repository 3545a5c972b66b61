// The calibration dialog fed by a touch screen through Qt's platform layer: touch events enter at the
// window as a platform plugin hands them over, so Qt decides, as it does for a real frame, whether the
// dialog gets touch events or mouse events made from the first contact down.
#include "calibration/Dialog.h"
#include "calibration/Targets.h"
#include "calibration/TouchReduction.h"

#include "FormFixture.h"

#include <QPointingDevice>
#include <QPushButton>
#include <QTest>
#include <QWindow>

namespace {

constexpr QPointF Untouched(-1, -1);

// One contact in one report of the frame.
struct Contact {
    int id;
    QEventPoint::State state;
    QPoint at;
};
// One report: every contact the frame reports in it.
using Report = QList<Contact>;

constexpr auto Down = QEventPoint::Pressed;
constexpr auto Move = QEventPoint::Updated;
constexpr auto Lift = QEventPoint::Released;
constexpr auto Still = QEventPoint::Stationary;

QPointingDevice *touchScreen()
{
    static QPointingDevice *device = QTest::createTouchDevice(QInputDevice::DeviceType::TouchScreen);
    return device;
}

// Each report goes to the window as a platform plugin hands it over. A contact held still is given as a
// move to where it is: Qt Test's stationary() sends it to 0, 0 (which the dialog must ignore, as it
// ignores every contact that only stays).
void play(QWindow *window, const QList<Report> &reports)
{
    for (const Report &report : reports) {
        QTest::QTouchEventSequence sequence = QTest::touchEvent(window, touchScreen());
        for (const Contact &c : report) {
            if (c.state == Down)
                sequence.press(c.id, c.at, window);
            else if (c.state == Move)
                sequence.move(c.id, c.at, window);
            else if (c.state == Still)
                sequence.stationary(c.id);
            else
                sequence.release(c.id, c.at, window);
        }
        sequence.commit();
    }
}

// A finger that lands on `at`, is reported there `held` times more and lifts there.
QList<Report> tap(QPoint at, int id = 0, int held = 1)
{
    QList<Report> reports{{{id, Down, at}}};
    for (int i = 0; i < held; ++i)
        reports.append({{id, Move, at}});
    reports.append({{id, Lift, at}});
    return reports;
}

// The same reports with a contact held at `at` in each of them.
QList<Report> besides(QList<Report> reports, int id, QPoint at)
{
    for (Report &r : reports)
        r.prepend({id, Move, at});
    return reports;
}

const QPoint Target(1632, 162); // the second target of the 5-point run on 1920 x 1080
const QPoint Palm(950, 799);

} // namespace

Q_DECLARE_METATYPE(QList<Report>)

class TestDialogTouch : public QObject {
    Q_OBJECT

    FormFixture fixture;
    Form *form = nullptr;

    void showOn(Dialog &d)
    {
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
    }

private slots:
    void initTestCase() { form = &fixture.make(); }

    void init()
    {
        fixture.state.lastTouch = QPoint(-200, -200);
        form->measuredPoints.fill(Untouched);
    }

    void oneTouchTakesOneTarget_data()
    {
        QTest::addColumn<QList<Report>>("reports");
        QTest::addColumn<QPoint>("taken");
        const QPoint t = Target;
        QTest::newRow("steady tap") << tap(t, 0, 3) << t;
        QTest::newRow("press and lift only") << QList<Report>{{{0, Down, t}}, {{0, Lift, t}}} << t;
        QTest::newRow("jittery tap: the mean between press and lift")
            << QList<Report>{{{0, Down, t + QPoint(9, 9)}},
                             {{0, Move, t + QPoint(4, 0)}},
                             {{0, Move, t + QPoint(2, 2)}},
                             {{0, Lift, t + QPoint(-9, 9)}}}
            << t + QPoint(3, 1);
        // The platform reports a lift that moved as a move to it, then the release there.
        QTest::newRow("steady tap whose lift is reported 25 px to the right")
            << QList<Report>{{{0, Down, t}}, {{0, Move, t}}, {{0, Move, t}},
                             {{0, Move, t + QPoint(25, 0)}}, {{0, Lift, t + QPoint(25, 0)}}}
            << t;
        QTest::newRow("quick tap whose lift moved")
            << QList<Report>{{{0, Down, t}}, {{0, Move, t + QPoint(25, 0)}}, {{0, Lift, t + QPoint(25, 0)}}} << t;
        QTest::newRow("lift reported at 0, 0")
            << QList<Report>{{{0, Down, t}}, {{0, Move, t}}, {{0, Move, t + QPoint(2, 0)}},
                             {{0, Move, QPoint(0, 0)}}, {{0, Lift, QPoint(0, 0)}}}
            << t + QPoint(1, 0);
        QList<Report> resting{{{1, Down, Palm}}, {{1, Move, Palm}}};
        resting += besides(tap(t), 1, Palm);
        resting.append({{1, Lift, Palm}});
        QTest::newRow("a palm resting in the frame before the tap, lifted after it") << resting << t;
        QList<Report> palmLifts{{{1, Down, Palm}}, {{1, Move, Palm}, {0, Down, t}}, {{1, Lift, Palm}, {0, Move, t}},
                                {{0, Lift, t}}};
        QTest::newRow("a palm that lifts during the tap") << palmLifts << t;
        QList<Report> still{{{3, Down, Palm}}, {{3, Still, Palm}, {4, Down, t}}, {{3, Still, Palm}, {4, Lift, t}},
                            {{3, Lift, Palm}}};
        QTest::newRow("a palm reported as stationary while the finger taps") << still << t;
        QList<Report> second{{{0, Down, Palm}}, {{0, Move, Palm}, {1, Down, t}}, {{0, Move, Palm}, {1, Move, t}},
                             {{0, Lift, Palm}, {1, Move, t}}, {{1, Lift, t}}};
        QTest::newRow("a second finger while the first is down") << second << t;
    }
    void oneTouchTakesOneTarget()
    {
        QFETCH(QList<Report>, reports);
        QFETCH(QPoint, taken);
        Dialog d(0, 0, 1920, 1080, 5, 2, form);
        // The frame's own position of a touch is taken as the contact lands, with where it landed: a
        // lift may be reported anywhere (at 0, 0 too).
        d.setFramePosition([] { return std::make_optional(std::make_pair(0.85, 0.15)); });
        showOn(d);
        fixture.state.lastTouch = QPoint(288, 162); // as after the first target
        play(d.windowHandle(), reports);
        QCOMPARE(fixture.state.lastTouch, taken);
        QCOMPARE(form->measuredPoints[0], calibration::toDeviceUnits(taken, 1920, 1080));
        QCOMPARE(form->measuredPoints[1], Untouched);
        QPoint landed; // where the contact that counts, the last to land, landed
        for (const Report &report : reports) {
            for (const Contact &c : report) {
                if (c.state == Down)
                    landed = c.at;
            }
        }
        QCOMPARE(d.frameTouches().size(), size_t(1));
        QCOMPARE(d.frameTouches()[0]->frame, QPointF(0.85, 0.15));
        QCOMPARE(d.frameTouches()[0]->landed, QPointF(landed.x() / 1920.0, landed.y() / 1080.0));
    }

    // After the last target, "Save" and "Exit without Saving" take a touch as they take a click, with a
    // palm resting in the frame or not.
    void buttonsTakeTouches_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("palm");
        QTest::addColumn<int>("result");
        QTest::newRow("Save") << "pushButton_Save" << false << int(QDialog::Accepted);
        QTest::newRow("Exit without Saving") << "pushButton_NotSave" << false << int(QDialog::Rejected);
        QTest::newRow("Save beside a resting palm") << "pushButton_Save" << true << int(QDialog::Accepted);
    }
    void buttonsTakeTouches()
    {
        QFETCH(QString, button);
        QFETCH(bool, palm);
        QFETCH(int, result);
        Dialog d(0, 0, 1920, 1080, 5, 2, form);
        d.setResult(-1);
        showOn(d);
        const QList<QPoint> targets = calibration::targetPixels(5, 2, 1920, 1080);
        for (const QPoint &t : targets)
            play(d.windowHandle(), tap(t));
        QCOMPARE(form->measuredPoints[4], QPointF(614, 2048));
        auto *widget = d.findChild<QPushButton *>(button);
        QVERIFY(widget && widget->isVisible());
        QList<Report> reports = tap(widget->geometry().center());
        if (palm) {
            reports = besides(reports, 1, Palm);
            reports.prepend({{1, Down, Palm}});
        }
        play(d.windowHandle(), reports);
        QCOMPARE(d.result(), result);
        QVERIFY(!d.isVisible());
    }
};

QTEST_MAIN(TestDialogTouch)
#include "tst_dialog_touch.moc"
