/*
 * Drives the calibration dialog with synthetic mouse events and checks what it draws and what it
 * leaves in the form and the fixture. A touch of several samples is averaged without its press and
 * release, dropped if it lands too near the previous touch, and otherwise scaled to 4096 units per
 * screen side and stored in the form's next slot. The previous touch lives in the fixture's state,
 * so it outlasts a dialog but not a test. Once the expected number of touches is stored, the two
 * buttons appear, and the dialog can be ended in the ways tried here.
 */
#include "calibration/Dialog.h"
#include "calibration/Targets.h"

#include "FormFixture.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <limits>

namespace {

// Touches on the screen convert to values of zero or more, so a slot still holding this was never
// written.
constexpr QPointF Untouched(-1, -1);

// One touch as the frame reports it: press, the moves, release.
void touch(QWidget *w, QPoint press, const QList<QPoint> &moves, QPoint release)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, press);
    for (const QPoint &p : moves)
        QTest::mouseMove(w, p);
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, release);
}

// With no moves there are no inner samples to average, yet the tests expect a tap to count at
// exactly this point.
void tap(QWidget *w, QPoint at) { touch(w, at, {}, at); }

} // namespace

class TestDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<FormFixture> fixture;
    // Points into the fixture, which owns it, so it is valid only between init() and cleanup().
    Form *form = nullptr;

    // The three lookups go by object name and yield null if a child is renamed, so those names are
    // part of what the tests rely on.
    QLabel *label(Dialog &d) { return d.findChild<QLabel *>(QStringLiteral("label_Comment")); }
    QPushButton *save(Dialog &d) { return d.findChild<QPushButton *>(QStringLiteral("pushButton_Save")); }
    QPushButton *notSave(Dialog &d) { return d.findChild<QPushButton *>(QStringLiteral("pushButton_NotSave")); }

    // A failing QVERIFY returns from this helper only; the calling test carries on.
    void showOn(Dialog &d)
    {
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
    }

private slots:
    // Qt Test runs this before each test function and each data row. The fresh fixture matters: a
    // last touch left over from another test could swallow the first tap of the next.
    void init()
    {
        fixture = std::make_unique<FormFixture>();
        form = &fixture->make();
        form->measuredPoints.fill(Untouched);
    }
    void cleanup() { fixture.reset(); }

    void builtAsAFramelessTargetWindow()
    {
        Dialog d(0, 0, 1920, 1080, 5, 2, form);
        QCOMPARE(d.objectName(), QStringLiteral("Dialog"));
        // Frameless and nothing else; the dialog window type is dropped for a plain top-level window.
        QCOMPARE(d.windowFlags() & ~Qt::WindowType_Mask, Qt::WindowFlags(Qt::FramelessWindowHint));
        QCOMPARE(d.windowType(), Qt::Window);
        // The form is passed in to receive the points, not to be the parent.
        QVERIFY(!d.parentWidget());
        // Without tracking, Qt delivers mouse moves only while a button is held.
        QVERIFY(d.hasMouseTracking());
        QCOMPARE(d.windowTitle(), QStringLiteral("Velmira Calibration"));
        QCOMPARE(d.geometry(), QRect(0, 0, 1920, 1080));
        // Centred across the screen: (1920 - 600) / 2 = 660.
        QCOMPARE(label(d)->geometry(), QRect(660, 342, 600, 20));
        QCOMPARE(label(d)->text(),
                 QStringLiteral("Please click the calibration points sequentially to finish the calibration."));
        QCOMPARE(label(d)->alignment(), Qt::AlignCenter);
        QCOMPARE(save(d)->geometry(), QRect(880, 412, 161, 50));
        QCOMPARE(notSave(d)->geometry(), QRect(880, 482, 161, 50));
        QCOMPARE(save(d)->text(), QStringLiteral("Save"));
        QCOMPARE(notSave(d)->text(), QStringLiteral("Exit without Saving"));
        QCOMPARE(label(d)->font().pointSize(), 12);
        for (QPushButton *button : {save(d), notSave(d)}) {
            QCOMPARE(button->font().family(), QStringLiteral("Aharoni"));
            QCOMPARE(button->font().pointSize(), 11);
            QVERIFY(button->font().bold());
        }
        // isHidden() reads each button's own state. isVisible() would be false here in any case,
        // because the dialog has not been shown.
        QVERIFY(save(d)->isHidden() && notSave(d)->isHidden());
    }

    void tapsOnTheTargetsStoreDeviceUnits()
    {
        Dialog d(0, 0, 1920, 1080, 5, 2, form);
        showOn(d);
        const QList<QPoint> targets = calibration::targetPixels(5, 2, 1920, 1080);
        for (int i = 0; i < 4; ++i)
            tap(&d, targets[i]);
        QVERIFY(save(d)->isHidden());
        tap(&d, targets[4]);
        // Takes one slot more than the five targets, to show that nothing is written past them.
        const QList<QPointF> stored(form->measuredPoints.begin(), form->measuredPoints.begin() + 6);
        // Fractions are cut off, not rounded: pixel (288, 162) gives 288 * 4096 / 1920 = 614.4,
        // stored as 614, and 162 * 4096 / 1080 gives the same.
        QCOMPARE(stored, (QList<QPointF>{{614, 614}, {3481, 614}, {3481, 3481}, {614, 3481}, {614, 2048}, Untouched}));
        QCOMPARE(label(d)->text(), QStringLiteral("Save the calibration or not?"));
        QVERIFY(save(d)->isVisible() && notSave(d)->isVisible());

        // Once complete, a further touch moves lastTouch but stores nothing.
        tap(&d, QPoint(1000, 700));
        QCOMPARE(fixture->state.lastTouch, QPoint(1000, 700));
        QCOMPARE(form->measuredPoints[5], Untouched);
        QCOMPARE(form->measuredPoints[0], QPointF(614, 614));
    }

    void aDragCountsItsInnerSamples()
    {
        Dialog d(0, 0, 1920, 1080, 5, 2, form);
        showOn(d);
        touch(&d, QPoint(100, 100), {{110, 110}, {121, 121}}, QPoint(200, 200));
        // (110 + 121) / 2 = 115.5, cut to 115. Counting the press and the release as well would
        // give 531 / 4 = 132.
        QCOMPARE(fixture->state.lastTouch, QPoint(115, 115));
        QCOMPARE(form->measuredPoints[0], QPointF(115 * 4096 / 1920, 115 * 4096 / 1080));
    }

    void aLongDragKeepsTheFirstHundredSamples()
    {
        Dialog d(0, 0, 1920, 1080, 5, 2, form);
        showOn(d);
        QList<QPoint> moves;
        for (int i = 1; i <= 98; ++i)
            moves << QPoint(500 + i, 300);
        for (int i = 0; i < 30; ++i)
            moves << QPoint(1800, 1000); // beyond the array: dropped, as is the release
        touch(&d, QPoint(10, 10), moves, QPoint(1900, 1070));
        // Samples 1..98 are the moves to x = 501..598; sample 99, the first move to 1800, is the last
        // stored one and so left out.
        QCOMPARE(fixture->state.lastTouch, QPoint((501 + 598) / 2, 300));
    }

    // Touches far off the screen (a frame gone wrong, synthetic events) are summed, compared and
    // converted in 64 bits; a device value beyond 32 bits is clamped. Each spot is held for three moves.
    void farOffTouches_data()
    {
        QTest::addColumn<QList<QPoint>>("spots");
        QTest::addColumn<QList<QPointF>>("stored");
        constexpr int min = std::numeric_limits<int>::min();
        constexpr int max = std::numeric_limits<int>::max();
        // 600000 * 4096 is about 2.46 billion, past the 32-bit limit, so the expected value is
        // computed with 4096.0; it comes to 1280000.
        QTest::newRow("600000 right of the screen")
            << QList<QPoint>{{600000, 500}} << QList<QPointF>{{600000 * 4096.0 / 1920, 500 * 4096 / 1080}};
        // Three such samples sum to about -3.2 billion, below the 32-bit minimum, though their
        // mean fits. Scaled by 4096 / 1920 the mean is about -2.29 billion, hence the clamp to
        // min.
        QTest::newRow("near -2^30 on both axes")
            << QList<QPoint>{{-(1 << 30) + 1, -(1 << 30) + 1}} << QList<QPointF>{{min, min}};
        // The two spots lie 2^31 + 100 apart, so even their difference does not fit in 32 bits.
        // The second must still count as far from the first.
        QTest::newRow("from far left to far right")
            << QList<QPoint>{{-(1 << 30), 0}, {(1 << 30) + 100, 0}} << QList<QPointF>{{min, 0}, {max, 0}};
    }
    void farOffTouches()
    {
        QFETCH(QList<QPoint>, spots);
        QFETCH(QList<QPointF>, stored);
        Dialog d(0, 0, 1920, 1080, 5, 2, form);
        showOn(d);
        // The press and release at the centre are left out of the mean, so three equal moves make
        // the result the spot itself.
        for (const QPoint &spot : spots)
            touch(&d, QPoint(960, 540), {spot, spot, spot}, QPoint(960, 540));
        QCOMPARE(fixture->state.lastTouch, spots.last());
        QCOMPARE(QList<QPointF>(form->measuredPoints.begin(), form->measuredPoints.begin() + stored.size()), stored);
    }

    void aTouchNearTheLastOneIsIgnored()
    {
        Dialog d(0, 0, 1920, 1080, 5, 2, form);
        showOn(d);
        tap(&d, QPoint(288, 162));
        tap(&d, QPoint(300, 170));
        // An ignored touch must not become the new reference. The next tap, at x = 304, is 16 from
        // 288 and counts; measured from the ignored (300, 170) it would be only 4 across and 8
        // down.
        QCOMPARE(fixture->state.lastTouch, QPoint(288, 162));
        QCOMPARE(form->measuredPoints[1], Untouched);
        tap(&d, QPoint(304, 162));
        QCOMPARE(form->measuredPoints[1], QPointF(304 * 4096 / 1920, 614));
    }

    // The second click of a double click arrives as a double-click event and counts as a new press.
    void aDoubleClickIsTwoTouches()
    {
        Dialog d(0, 0, 1920, 1080, 5, 2, form);
        showOn(d);
        const auto doubleClick = [&d](QPoint first, QPoint second) {
            tap(&d, first);
            QTest::mouseDClick(&d, Qt::LeftButton, Qt::NoModifier, second);
            QTest::mouseRelease(&d, Qt::LeftButton, Qt::NoModifier, second);
        };
        // The second click is only 3 across and 2 up from the first, so it is dropped as too near;
        // the pair below is 30 apart and fills two slots.
        doubleClick(QPoint(288, 162), QPoint(291, 160));
        QCOMPARE(form->measuredPoints[0], QPointF(614, 614));
        QCOMPARE(form->measuredPoints[1], Untouched);
        doubleClick(QPoint(1000, 500), QPoint(1030, 500));
        QCOMPARE(form->measuredPoints[1], QPointF(1000 * 4096 / 1920, 500 * 4096 / 1080));
        QCOMPARE(form->measuredPoints[2], QPointF(1030 * 4096 / 1920, 500 * 4096 / 1080));
    }

    void theLastTouchOutlivesTheDialog()
    {
        {
            Dialog first(0, 0, 1920, 1080, 5, 2, form);
            showOn(first);
            tap(&first, QPoint(288, 162));
        }
        // Clears what the first dialog stored, so that a value in slot 0 can only come from the
        // second.
        form->measuredPoints.fill(Untouched);
        Dialog second(0, 0, 1920, 1080, 5, 2, form);
        showOn(second);
        // Only 2 across and 3 down from the first dialog's tap, so it is ignored although this
        // dialog has had no touch yet. The tap 18 below that point counts.
        tap(&second, QPoint(290, 165));
        QCOMPARE(form->measuredPoints[0], Untouched);
        tap(&second, QPoint(288, 180));
        QCOMPARE(form->measuredPoints[0], QPointF(614, 180 * 4096 / 1080));
    }

    void sixteenTouchesBeforeSave()
    {
        Dialog d(0, 0, 1366, 768, 16, 1, form);
        showOn(d);
        const QList<QPoint> targets = calibration::targetPixels(16, 1, d.width(), d.height());
        for (int i = 0; i < 15; ++i)
            tap(&d, targets[i]);
        QVERIFY(save(d)->isHidden());
        tap(&d, targets[15]);
        QVERIFY(save(d)->isVisible());
        // The last target is at pixel (68, 729): 68 * 4096 / 1366 is cut to 203, and 729 * 4096 /
        // 768 is exactly 3888.
        QCOMPARE(form->measuredPoints[15], QPointF(68 * 4096 / 1366, 729 * 4096 / 768));
    }

    void endings_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("complete");
        QTest::addColumn<int>("result");
        QTest::newRow("Save") << "save" << true << int(QDialog::Accepted);
        QTest::newRow("Exit without Saving") << "notsave" << true << int(QDialog::Rejected);
        QTest::newRow("Escape when complete") << "escape" << true << int(QDialog::Rejected);
        QTest::newRow("Escape before the last target") << "escape" << false << int(QDialog::Rejected);
        QTest::newRow("closing the window") << "close" << false << int(QDialog::Rejected);
    }
    void endings()
    {
        QFETCH(QString, how);
        QFETCH(bool, complete);
        QFETCH(int, result);
        Dialog d(0, 0, 1920, 1080, 5, 2, form);
        // Rejected is 0, which is also a new dialog's result. Starting from -1 proves that the
        // ending itself set it.
        d.setResult(-1);
        showOn(d);
        const QList<QPoint> targets = calibration::targetPixels(5, 2, 1920, 1080);
        for (int i = 0; i < (complete ? 5 : 2); ++i)
            tap(&d, targets[i]);
        if (how == QLatin1String("save"))
            QTest::mouseClick(save(d), Qt::LeftButton);
        else if (how == QLatin1String("notsave"))
            QTest::mouseClick(notSave(d), Qt::LeftButton);
        else if (how == QLatin1String("escape"))
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            d.close();
        QCOMPARE(d.result(), result);
        QVERIFY(!d.isVisible());
        // Closing the window makes its children invisible but leaves their own hidden flag alone,
        // so this still tells whether the buttons had been brought up.
        QCOMPARE(save(d)->isHidden(), !complete);
    }

    // Taken targets in gray, the current one in blue, the ones to come not at all.
    void marks()
    {
        Dialog d(0, 0, 1920, 1080, 5, 2, form);
        showOn(d);
        const QList<QPoint> targets = calibration::targetPixels(5, 2, 1920, 1080);
        tap(&d, targets[0]);
        tap(&d, targets[1]);
        // A point on the vertical stroke of a mark, clear of its circle.
        const auto stroke = [](QPoint t) { return t + QPoint(0, -25); };
        QImage image = d.grab().toImage();
        // The corner pixel lies clear of the marks and serves as the reference for "not drawn".
        const QColor background = image.pixelColor(QPoint(5, 5));
        QCOMPARE(image.pixelColor(stroke(targets[0])), QColor(Qt::gray));
        QCOMPARE(image.pixelColor(stroke(targets[1])), QColor(Qt::gray));
        // Two taps have been taken, so index 2 is the current target and index 3 is still to come.
        QCOMPARE(image.pixelColor(stroke(targets[2])), QColor(Qt::blue));
        QCOMPARE(image.pixelColor(targets[2] + QPoint(20, 0)), QColor(Qt::blue)); // the circle
        QCOMPARE(image.pixelColor(stroke(targets[3])), background);

        tap(&d, targets[2]);
        tap(&d, targets[3]);
        tap(&d, targets[4]);
        // The earlier image is a snapshot, so the finished state needs a new grab. After the last
        // target no mark is blue.
        image = d.grab().toImage();
        for (const QPoint &t : targets)
            QCOMPARE(image.pixelColor(stroke(t)), QColor(Qt::gray));
    }

    void aPairWithoutLayoutDrawsNothingButStillTakesTouches()
    {
        Dialog d(0, 0, 1920, 1080, 4, 2, form);
        showOn(d);
        const QImage image = d.grab().toImage();
        const QColor background = image.pixelColor(QPoint(5, 5));
        // The pair (4, 2) has no layout of its own, so the positions of (4, 1) serve as places to
        // look for stray marks.
        for (const QPoint &t : calibration::targetPixels(4, 1, 1920, 1080))
            QCOMPARE(image.pixelColor(t), background);
        // The taps are 100 pixels apart so that none is dropped as too near. The fourth, at (400,
        // 100), completes the run and brings up the buttons.
        for (int i = 0; i < 4; ++i)
            tap(&d, QPoint(100 + 100 * i, 100));
        QCOMPARE(form->measuredPoints[3], QPointF(400 * 4096 / 1920, 100 * 4096 / 1080));
        QVERIFY(save(d)->isVisible());
    }
};

// The class is declared in a source file, so the moc output has to be included below it for the
// Q_OBJECT code to be built.
QTEST_MAIN(TestDialog)
#include "tst_dialog.moc"
