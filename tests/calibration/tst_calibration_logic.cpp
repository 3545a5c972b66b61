/*
 * Checks the calibration arithmetic by itself, with no window and no controller: where targets are
 * drawn, how the samples of one touch become one point, how pixels become device units, and how
 * the touch-to-target map is fitted, applied and judged usable. Most tests are tables: QtTest runs
 * the slot ending in _data first, then its namesake once per row. Expected values are mostly
 * written out as numbers, so a change in truncation or in the order of targets fails a row. The
 * fit tests share small helpers that pair target i with measured point i. No state passes from one
 * test to the next.
 */
#include "calibration/AffineFit.h"
#include "calibration/AffineMap.h"
#include "calibration/DialogLayout.h"
#include "calibration/FitDecision.h"
#include "calibration/Targets.h"
#include "calibration/TouchReduction.h"

#include <QTest>

#include <cmath>
#include <vector>

using namespace calibration;

// The data tables use these two types as columns, and QtTest stores a column's values through Qt's
// meta-type system. The macro has to stand at global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(std::vector<QPointF>)
Q_DECLARE_METATYPE(calibration::AffineMap)

namespace {

// Finds the map that takes measured points to targets, not the reverse. The count comes from
// targets, so measured must hold at least as many points, in the same order.
AffineMap fit(const std::vector<QPointF> &targets, const std::vector<QPointF> &measured)
{
    AffineMap r;
    fitAffine(targets.data(), measured.data(), int(targets.size()), r.a, r.b, r.c, r.d, r.e, r.f);
    return r;
}

// Copies the first n entries of a target table; n must not exceed the table's length. A smaller n
// gives the targets for a run cut short, as the two-point row of degenerateFit needs.
std::vector<QPointF> table(const QPointF *begin, int n) { return std::vector<QPointF>(begin, begin + n); }

// The tolerance is absolute and inclusive. A NaN compares false, so a failed fit cannot pass as
// near.
bool near(double actual, double expected, double tolerance) { return std::fabs(actual - expected) <= tolerance; }

} // namespace

class TestCalibrationLogic : public QObject {
    Q_OBJECT

private slots:
    void targetPixels_data()
    {
        QTest::addColumn<int>("pointCount");
        QTest::addColumn<int>("layoutMode");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<QPoint>>("expected");
        // Corners lie 15 % in from the edges: 0.15 * 1920 = 288 and 0.85 * 1920 = 1632. The fifth
        // target is halfway down the left column, not in the centre.
        QTest::newRow("5-point on 1920x1080") << 5 << 2 << QSize(1920, 1080)
                                              << QList<QPoint>{{288, 162}, {1632, 162}, {1632, 918}, {288, 918}, {288, 540}};
        QTest::newRow("4-point on 1000x500") << 4 << 1 << QSize(1000, 500)
                                             << QList<QPoint>{{50, 25}, {950, 25}, {950, 475}, {50, 475}};
        QTest::newRow("5-point centre variant on 1000x500")
            << 5 << 1 << QSize(1000, 500) << QList<QPoint>{{50, 25}, {950, 25}, {950, 475}, {50, 475}, {500, 250}};
        QTest::newRow("6-point on 1000x500")
            << 6 << 1 << QSize(1000, 500)
            << QList<QPoint>{{50, 25}, {500, 25}, {950, 25}, {950, 475}, {500, 475}, {50, 475}};
        // A pair of point count and mode without a layout gives an empty list. The same count can
        // be valid in another mode: 16 points have a layout in mode 1.
        QTest::newRow("no layout for (16, 2)") << 16 << 2 << QSize(1920, 1080) << QList<QPoint>{};
        QTest::newRow("no layout for (4, 2)") << 4 << 2 << QSize(1920, 1080) << QList<QPoint>{};
        QTest::newRow("no layout for (3, 1)") << 3 << 1 << QSize(1920, 1080) << QList<QPoint>{};
    }
    void targetPixels()
    {
        QFETCH(int, pointCount);
        QFETCH(int, layoutMode);
        QFETCH(QSize, size);
        QFETCH(QList<QPoint>, expected);
        QCOMPARE(calibration::targetPixels(pointCount, layoutMode, size.width(), size.height()), expected);
    }

    void sixteenPointGridOn1366x768()
    {
        // This size makes the fractions fall between pixels, which shows that they are cut and not
        // rounded: 0.3 * 1366 = 409.8 gives 409, and 0.95 * 768 = 729.6 gives 729.
        const QList<QPoint> t = calibration::targetPixels(16, 1, 1366, 768);
        QCOMPARE(t.size(), 16);
        QCOMPARE(t.mid(0, 5), (QList<QPoint>{{68, 38}, {409, 38}, {956, 38}, {1297, 38}, {1297, 230}}));
        QCOMPARE(t[15], QPoint(68, 729));
        // The snake: each row runs opposite to the one before it.
        QCOMPARE(t[7], QPoint(68, 230));
        // The third row starts straight below the end of the second, at the left edge, so the
        // finger never has to cross the screen between rows.
        QCOMPARE(t[8], QPoint(68, 537));
        QCOMPARE(t[12], QPoint(1297, 729));
    }

    // The device-unit tables are the same fractions of 4096 as the drawn layouts.
    void tablesMatchTheLayouts()
    {
        const QList<QPointF> five = targetFractions(5, 2);
        const QList<QPointF> sixteen = targetFractions(16, 1);
        QCOMPARE(five.size(), 5);
        QCOMPARE(sixteen.size(), 16);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(fivePointTargets[size_t(i)], five[i] * 4096);
        for (int i = 0; i < 16; ++i)
            QCOMPARE(sixteenPointTargets[size_t(i)], sixteen[i] * 4096);
        // Fixed numbers as well, since the loops above would still pass if tables and fractions
        // changed together: 0.15 * 4096 = 614.4 and 0.5 * 4096 = 2048.
        QCOMPARE(fivePointTargets[4], QPointF(614.4, 2048.0));
        QCOMPARE(sixteenPointTargets[4], QPointF(3891.2, 1228.8));
    }

    void dialogLayout_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("label");
        QTest::addColumn<QPoint>("save");
        QTest::addColumn<QPoint>("notSave");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << QRect(660, 342, 600, 20) << QPoint(880, 412) << QPoint(880, 482);
        QTest::newRow("1366x768") << QSize(1366, 768) << QRect(383, 223, 600, 20) << QPoint(603, 293) << QPoint(603, 363);
        QTest::newRow("1365x767, halves truncated")
            << QSize(1365, 767) << QRect(382, 222, 600, 20) << QPoint(602, 292) << QPoint(602, 362);
        // Negative positions are kept, not clamped to 0. The save button's x works out as 50.5 -
        // 80 = -29.5, cut to -29 where rounding down would give -30.
        QTest::newRow("narrower than the label, truncated toward zero")
            << QSize(101, 100) << QRect(-250, -31, 600, 20) << QPoint(-29, 38) << QPoint(-29, 108);
    }
    void dialogLayout()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, label);
        QFETCH(QPoint, save);
        QFETCH(QPoint, notSave);
        const DialogLayout layout = calibration::dialogLayout(size.width(), size.height(), 161);
        QCOMPARE(layout.label, label);
        QCOMPARE(layout.save, save);
        QCOMPARE(layout.notSave, notSave);
    }

    void reduceTouch_data()
    {
        QTest::addColumn<QList<QPoint>>("samples");
        QTest::addColumn<QPoint>("expected");
        // With only a press and a release there are no inner samples to average, so the press
        // stands.
        QTest::newRow("tap gives the press") << QList<QPoint>{{288, 162}, {300, 170}} << QPoint(288, 162);
        // The mean of the two inner samples is 231 / 2 = 115.5, cut to 115. The last of them
        // differs from the release, so it is kept.
        QTest::newRow("press and release left out")
            << QList<QPoint>{{100, 100}, {110, 110}, {121, 121}, {200, 200}} << QPoint(115, 115);
        QTest::newRow("one inner sample") << QList<QPoint>{{0, 0}, {7, 9}, {1000, 1000}} << QPoint(7, 9);
        // The inner x values sum to -3, and -3 / 2 is cut to -1; rounding down would give -2.
        QTest::newRow("truncates toward zero") << QList<QPoint>{{5, 5}, {-3, 3}, {0, 0}, {5, 5}} << QPoint(-1, 1);
        // A lift that moved reaches the dialog as a move to it and the release there: neither counts.
        QTest::newRow("lift moved after a steady touch")
            << QList<QPoint>{{500, 300}, {500, 300}, {502, 300}, {525, 300}, {525, 300}} << QPoint(501, 300);
        // The only inner sample equals the release and is dropped as the lift's own move, which
        // leaves the press.
        QTest::newRow("lift moved, nothing in between: the press")
            << QList<QPoint>{{500, 300}, {525, 300}, {525, 300}} << QPoint(500, 300);
        QTest::newRow("lift reported at 0, 0") << QList<QPoint>{{500, 300}, {504, 302}, {0, 0}, {0, 0}} << QPoint(504, 302);
        // Only one sample equal to the release is dropped. The y values 301 and 300 remain, and
        // 300.5 is cut to 300.
        QTest::newRow("held where it lifts: one repeat left out")
            << QList<QPoint>{{500, 300}, {510, 301}, {510, 300}, {510, 300}, {510, 300}} << QPoint(510, 300);
        // Only the sample right before the release is dropped; the earlier 525 stays in, so x is
        // (525 + 501) / 2 = 513.
        QTest::newRow("the lift's position earlier in the touch still counts")
            << QList<QPoint>{{500, 300}, {525, 300}, {501, 300}, {525, 300}, {525, 300}} << QPoint(513, 300);
        // A single sample is no complete touch: the result is (0, 0), not the press.
        QTest::newRow("press alone") << QList<QPoint>{{40, 50}} << QPoint(0, 0);
        QTest::newRow("nothing") << QList<QPoint>{} << QPoint(0, 0);
    }
    void reduceTouch()
    {
        QFETCH(QList<QPoint>, samples);
        QFETCH(QPoint, expected);
        QCOMPARE(calibration::reduceTouch(samples.constData(), int(samples.size())), expected);
    }

    // A full array ends on a move; the mean runs over samples 1 to 98.
    void reduceFullArray()
    {
        QPoint samples[MaxSamples];
        // The two ends are far out so that counting either would show: with this one included, the
        // mean of x would be (4851 - 5000) / 99, cut to -1 instead of 49.
        samples[0] = QPoint(-5000, -5000);
        for (int i = 1; i < MaxSamples; ++i)
            samples[i] = QPoint(i, 2 * i);
        samples[MaxSamples - 1] = QPoint(5000, 5000);
        // Mean of 1..98 is 49.5 -> 49; of 2..196 is 99.
        QCOMPARE(calibration::reduceTouch(samples, MaxSamples), QPoint(49, 99));
    }

    void repeatTouch_data()
    {
        QTest::addColumn<QPoint>("last");
        QTest::addColumn<QPoint>("touch");
        QTest::addColumn<bool>("repeat");
        // A touch is a repeat only when both axes are within 15 pixels, the limit included; 16 on
        // one axis is enough to make it a new touch.
        QTest::newRow("within 15 on both axes") << QPoint(288, 162) << QPoint(300, 170) << true;
        QTest::newRow("exactly 15 away") << QPoint(288, 162) << QPoint(273, 177) << true;
        QTest::newRow("16 away on x") << QPoint(288, 162) << QPoint(304, 162) << false;
        QTest::newRow("16 away on y only") << QPoint(288, 162) << QPoint(288, 146) << false;
        QTest::newRow("the initial last touch") << QPoint(-200, -200) << QPoint(0, 0) << false;
        // The starting value has no special treatment. It works because it lies more than 15
        // pixels outside the screen, so a first touch at (0, 0) still counts.
        QTest::newRow("the initial last touch, near") << QPoint(-200, -200) << QPoint(-190, -210) << true;
    }
    void repeatTouch()
    {
        QFETCH(QPoint, last);
        QFETCH(QPoint, touch);
        QFETCH(bool, repeat);
        QCOMPARE(isRepeatTouch(last, touch), repeat);
    }

    void deviceUnits_data()
    {
        QTest::addColumn<QPoint>("pixel");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QPointF>("expected");
        // 288 * 4096 / 1920 = 614.4 is cut to 614: the result is a QPointF but holds whole units.
        QTest::newRow("first 5-point target") << QPoint(288, 162) << QSize(1920, 1080) << QPointF(614, 614);
        QTest::newRow("centre") << QPoint(960, 540) << QSize(1920, 1080) << QPointF(2048, 2048);
        QTest::newRow("second screen") << QPoint(192, 153) << QSize(1280, 1024) << QPointF(614, 612);
        // -4096 / 1920 = -2.13 gives -2 and -4096 / 1080 = -3.79 gives -3; rounding down would
        // give -3 and -4.
        QTest::newRow("negative truncates toward zero") << QPoint(-1, -1) << QSize(1920, 1080) << QPointF(-2, -3);
    }
    void deviceUnits()
    {
        QFETCH(QPoint, pixel);
        QFETCH(QSize, size);
        QFETCH(QPointF, expected);
        QCOMPARE(toDeviceUnits(pixel, size.width(), size.height()), expected);
    }

    void fitIdentity()
    {
        const auto t = table(sixteenPointTargets.data(), 16);
        const AffineMap r = fit(t, t);
        QVERIFY(near(r.a, 1, 1e-12) && near(r.e, 1, 1e-12));
        QVERIFY(near(r.b, 0, 1e-12) && near(r.d, 0, 1e-12));
        // The offsets get a wider tolerance than the slopes, because a tiny error in a slope is
        // multiplied by coordinates in the thousands before it reaches them.
        QVERIFY(near(r.c, 0, 1e-8) && near(r.f, 0, 1e-8));
    }

    void fitShift()
    {
        const auto t = table(fivePointTargets.data(), 5);
        std::vector<QPointF> m;
        for (const QPointF &p : t)
            m.push_back(p + QPointF(-10, 20));
        const AffineMap r = fit(t, m);
        QVERIFY(near(r.a, 1, 1e-12) && near(r.e, 1, 1e-12));
        QVERIFY(near(r.b, 0, 1e-12) && near(r.d, 0, 1e-12));
        // The map undoes the shift, so the signs are opposite to those added above: touches 10 too
        // far left need +10.
        QVERIFY2(near(r.c, 10, 1e-8), qPrintable(QString::number(r.c, 'g', 17)));
        QVERIFY2(near(r.f, -20, 1e-8), qPrintable(QString::number(r.f, 'g', 17)));
    }

    void fitScaleAndOffset()
    {
        const auto t = table(sixteenPointTargets.data(), 16);
        std::vector<QPointF> m;
        for (const QPointF &p : t)
            m.push_back(QPointF(0.9 * p.x() + 100, 0.8 * p.y() + 50));
        const AffineMap r = fit(t, m);
        // The expected map is the inverse of the distortion: x = (m - 100) / 0.9 gives a = 1 / 0.9
        // and c = -100 / 0.9, and y = (m - 50) / 0.8 gives e = 1.25 and f = -62.5.
        QVERIFY(near(r.a, 1 / 0.9, 1e-12));
        QVERIFY(near(r.c, -100 / 0.9, 1e-8));
        QVERIFY(near(r.e, 1.25, 1e-12));
        QVERIFY(near(r.f, -62.5, 1e-8));
        QVERIFY(near(r.b, 0, 1e-12) && near(r.d, 0, 1e-12));
    }

    // What a 1920 x 1080 dialog stores for taps exactly on its five drawn targets.
    // Each coefficient in its place of X = a·x + b·y + c, Y = d·x + e·y + f; an unset map is the identity.
    void affineMapApplies_data()
    {
        QTest::addColumn<AffineMap>("map");
        QTest::addColumn<QPointF>("touch");
        QTest::addColumn<QPointF>("target");
        QTest::newRow("unset") << AffineMap{} << QPointF(614, 3481) << QPointF(614, 3481);
        // Six different primes and unequal coordinates make any two exchanged coefficients show: X
        // is 200 + 3000 + 5 = 3205 and Y is 700 + 11000 + 13 = 11713.
        QTest::newRow("every coefficient")
            << AffineMap{2, 3, 5, 7, 11, 13} << QPointF(100, 1000) << QPointF(2 * 100 + 3 * 1000 + 5, 7 * 100 + 11 * 1000 + 13);
        QTest::newRow("swapped axes, offset") << AffineMap{0, 1, -4, 1, 0, 9} << QPointF(10, 20) << QPointF(16, 19);
    }
    void affineMapApplies()
    {
        QFETCH(AffineMap, map);
        QFETCH(QPointF, touch);
        QFETCH(QPointF, target);
        QCOMPARE(map(touch), target);
    }

    void fitFivePointTaps()
    {
        const auto t = table(fivePointTargets.data(), 5);
        const std::vector<QPointF> m{{614, 614}, {3481, 614}, {3481, 3481}, {614, 3481}, {614, 2048}};
        const AffineMap r = fit(t, m);
        // The targets span 3481.6 - 614.4 = 2867.2 units and the truncated touches 2867, hence a
        // slope of 1.0000698.
        QVERIFY2(near(r.a, 1.0000698, 1e-7), qPrintable(QString::number(r.a, 'g', 17)));
        QVERIFY(near(r.b, 0, 1e-12));
        QVERIFY2(near(r.c, 0.357, 1e-3), qPrintable(QString::number(r.c, 'g', 17)));
        // Not zero, because the fifth touch loses nothing in y: the left column is off by 1/3 unit
        // on average and the right by 1/2, and that 1/6 over 2867 units is 0.0000581.
        QVERIFY2(near(r.d, 0.0000581, 1e-7), qPrintable(QString::number(r.d, 'g', 17)));
        QVERIFY2(near(r.e, 1.0000697, 1e-7), qPrintable(QString::number(r.e, 'g', 17)));
        QVERIFY2(near(r.f, 0.155, 1e-3), qPrintable(QString::number(r.f, 'g', 17)));
        QVERIFY(calibrationUsable(m.data(), 5, r));
    }

    // Touches that span no plane leave the six coefficients undetermined: two points, points on
    // one line, or one spot touched five times.
    void degenerateFit_data()
    {
        QTest::addColumn<std::vector<QPointF>>("measured");
        QTest::newRow("two points") << std::vector<QPointF>{{614, 614}, {3481, 614}};
        QTest::newRow("on the line y = x / 2")
            << std::vector<QPointF>{{100, 50}, {200, 100}, {300, 150}, {400, 200}, {500, 250}};
        QTest::newRow("all on one spot") << std::vector<QPointF>(5, QPointF(614, 614));
    }
    void degenerateFit()
    {
        QFETCH(std::vector<QPointF>, measured);
        const auto t = table(fivePointTargets.data(), int(measured.size()));
        const AffineMap r = fit(t, measured);
        // A fit without a solution shows itself as an infinite or NaN slope, and one of the two is
        // enough. calibrationUsable must then refuse the map, which keeps it from being taken for
        // a real calibration.
        QVERIFY(!std::isfinite(r.a) || !std::isfinite(r.e));
        QVERIFY(!calibrationUsable(measured.data(), int(measured.size()), r));
    }
};

// Runs without an application object, so tests added here must not need widgets or an event loop.
QTEST_APPLESS_MAIN(TestCalibrationLogic)
#include "tst_calibration_logic.moc"
