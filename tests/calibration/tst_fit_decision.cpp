#include "calibration/AffineFit.h"
#include "calibration/AffineMap.h"
#include "calibration/FitDecision.h"
#include "calibration/Targets.h"
#include "calibration/TouchReduction.h"

#include "SimulatedFrame.h"

#include <QTest>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

using namespace calibration;

// Lets a vector of touches be a column of a test table, which stores its values by meta type. The
// macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<QPointF>)

// A screen of the range the calibration is made for: its pixels and its diagonal, with square pixels.
struct Panel {
    QSize pixels;
    double inches = 0;
    double mmPerPixel() const { return inches * 25.4 / std::hypot(pixels.width(), pixels.height()); }
    double widthMm() const { return pixels.width() * mmPerPixel(); }
    double heightMm() const { return pixels.height() * mmPerPixel(); }
};
Q_DECLARE_METATYPE(Panel)


namespace {

RunScreen runScreen(const Panel &d) { return {d.pixels.width(), d.pixels.height(), d.widthMm(), d.heightMm()}; }

// Any count other than 5 gets the sixteen-point table, so a set of three touches is paired with
// the first three of the sixteen targets.
const QPointF *targetTable(int pointCount)
{
    return pointCount == 5 ? fivePointTargets.data() : sixteenPointTargets.data();
}
// Has to choose by the same rule as targetTable(), or the simulated taps would aim at other
// targets than the fit compares them with.
int layoutOf(int pointCount) { return pointCount == 5 ? 2 : 1; }

// The touches a run stores when every tap is right on its target.
QList<QPointF> drawnOn(int pointCount, const RunScreen &screen)
{
    return drawnTargetUnits(pointCount, layoutOf(pointCount), screen.width, screen.height);
}

// The targets go in first and the touches second: the map leads from what the frame reported to
// where the target is. Nothing here asks whether the fit succeeded, so a set on one line goes on
// to usable() with whatever coefficients the fit left.
AffineMap fitTo(const std::vector<QPointF> &measured)
{
    AffineMap m;
    fitAffine(targetTable(int(measured.size())), measured.data(), int(measured.size()), m.a, m.b, m.c, m.d, m.e, m.f);
    return m;
}

// Judges the touches as well as the map. A good map alone is not enough, as
// touchesAtTheTolerance() shows with the identity.
bool usable(const std::vector<QPointF> &measured, const AffineMap &m)
{
    return calibrationUsable(measured.data(), int(measured.size()), m);
}

// x is scaled by the width and y by the height, so a shape measured in device units is not the
// shape seen on a screen that is not square.
std::vector<QPointF> inDeviceUnits(const QList<QPoint> &pixels, QSize screen)
{
    std::vector<QPointF> units;
    for (const QPoint &p : pixels)
        units.push_back(toDeviceUnits(p, screen.width(), screen.height()));
    return units;
}

// Seventeen significant digits are enough to get the same double back, so a set printed by a
// failing test can be pasted into a new row and fails the same way.
QString describe(const std::vector<QPointF> &measured, const AffineMap &m)
{
    QStringList points;
    for (const QPointF &p : measured)
        points << QStringLiteral("(%1, %2)").arg(p.x(), 0, 'g', 17).arg(p.y(), 0, 'g', 17);
    return QStringLiteral("touches %1; map %2 %3 %4 %5 %6 %7; touch aspect %8, map aspect %9")
        .arg(points.join(QLatin1Char(' ')))
        .arg(m.a, 0, 'g', 17)
        .arg(m.b, 0, 'g', 17)
        .arg(m.c, 0, 'g', 17)
        .arg(m.d, 0, 'g', 17)
        .arg(m.e, 0, 'g', 17)
        .arg(m.f, 0, 'g', 17)
        .arg(touchAspect(measured.data(), int(measured.size())))
        .arg(mapAspect(m.a, m.b, m.d, m.e));
}

// The touches a dialog on `screen` stores for one line set: whole pixels through the dialog's
// conversion, except for slanted touches exactly on their line, which are kept as exact device units.
std::vector<QPointF> lineSet(simulated::Line kind, bool withinAPixel, QSize screen, int pointCount,
                             simulated::Random &random)
{
    const QList<QPointF> pixels = simulated::touchesOnALine(kind, withinAPixel, screen, pointCount, random);
    std::vector<QPointF> units;
    for (const QPointF &p : pixels) {
        // Rounding to whole pixels would push touches off a slanted line, and the set would no
        // longer be exactly on it. A horizontal or vertical line survives the rounding, because
        // the coordinate its touches share is rounded to the same pixel.
        if (kind == simulated::Line::Slanted && !withinAPixel)
            units.push_back(QPointF(p.x() * DeviceUnits / screen.width(), p.y() * DeviceUnits / screen.height()));
        else
            units.push_back(toDeviceUnits(p.toPoint(), screen.width(), screen.height()));
    }
    return units;
}

// Where the map fitted from every touch but touch j puts touch j, as its distance in millimetres from
// j's target: the measure the refusal of a misplaced touch is defined by, worked out here the long way.
double distanceFromTheOthers(const std::vector<QPointF> &measured, int j, const RunScreen &screen)
{
    const int n = int(measured.size());
    const QList<QPointF> targets = drawnOn(n, screen);
    std::vector<QPointF> otherTargets, others;
    for (int i = 0; i < n; ++i) {
        if (i != j) {
            otherTargets.push_back(targets[i]);
            others.push_back(measured[size_t(i)]);
        }
    }
    AffineMap m{};
    fitAffine(otherTargets.data(), others.data(), n - 1, m.a, m.b, m.c, m.d, m.e, m.f);
    const QPointF p = measured[size_t(j)];
    return std::hypot((m.a * p.x() + m.b * p.y() + m.c - targets[j].x()) * screen.widthMm / DeviceUnits,
                      (m.d * p.x() + m.e * p.y() + m.f - targets[j].y()) * screen.heightMm / DeviceUnits);
}

double farthestFromTheOthers(const std::vector<QPointF> &measured, const RunScreen &screen)
{
    double farthest = 0;
    for (int j = 0; j < int(measured.size()); ++j)
        farthest = std::max(farthest, distanceFromTheOthers(measured, j, screen));
    return farthest;
}

// Whether the program writes a run: the map is usable and no touch lies too far from the others,
// judged against the targets as drawn.
bool written(const std::vector<QPointF> &measured, const QList<QPointF> &drawn, const RunScreen &screen)
{
    const int n = int(measured.size());
    return usable(measured, fitTo(measured)) && !worstResidual(drawn.constData(), measured.data(), n, screen).tooFar();
}

// A screen as Qt gives it where the platform says nothing better: 100 dpi.
RunScreen at100Dpi(QSize screen)
{
    return {screen.width(), screen.height(), screen.width() * 0.254, screen.height() * 0.254};
}

// Leaves the device units unrounded, because rounding them would give the touches residuals far
// above the 1e-6 px that worstResidual() allows. The cast to double makes the division a real one
// although the pixels are whole numbers.
std::vector<QPointF> exactTouches(int pointCount, QSize screen)
{
    std::vector<QPointF> units;
    for (const QPoint &p : targetPixels(pointCount, layoutOf(pointCount), screen.width(), screen.height()))
        units.push_back(QPointF(p.x() * double(DeviceUnits) / screen.width(), p.y() * double(DeviceUnits) / screen.height()));
    return units;
}

// The corners of that range: the smallest and largest sizes, with the fewest and most pixels, the
// aspect ratios from 5:4 to 21:9, and a portrait kiosk.
void addDisplayRows()
{
    QTest::addColumn<int>("pointCount");
    QTest::addColumn<Panel>("display");
    const QList<QSize> resolutions{{800, 480},   {1024, 768},  {1280, 1024}, {1366, 768}, {1440, 900},
                                   {1920, 1080}, {2560, 1080}, {3840, 2160}, {1080, 1920}};
    for (int n : {5, 16}) {
        for (double inches : {7.0, 55.0}) {
            for (const QSize &s : resolutions)
                QTest::addRow("%d points, %g in, %d x %d", n, inches, s.width(), s.height()) << n << Panel{s, inches};
        }
    }
}

// Whether the program writes a run on that screen: the map is usable and no touch lies too far from
// the others.
bool writtenOn(const std::vector<QPointF> &measured, const QList<QPointF> &drawn, const Panel &display)
{
    return written(measured, drawn, runScreen(display));
}

} // namespace

class TestFitDecision : public QObject {
    Q_OBJECT

private slots:
    void touchAspect_data()
    {
        QTest::addColumn<std::vector<QPointF>>("touches");
        QTest::addColumn<double>("aspect");
        // Four corners of a w x h rectangle spread w / 2 and h / 2 about their centre.
        const std::vector<QPointF> flat{{0, 0}, {1000, 0}, {1000, 200}, {0, 200}};
        // The spreads are 500 and 100, and the smaller over the larger is 100 / 500 = 0.2.
        QTest::newRow("corners of 1000 x 200") << flat << 0.2;
        // Turning and shifting a set must not change its aspect. A measure taken along x and y, or
        // about the origin instead of the centre, would give something other than 0.2 here.
        std::vector<QPointF> turned;
        const double r = 30 * std::acos(-1.0) / 180;
        for (const QPointF &p : flat)
            turned.push_back(QPointF(3000 + std::cos(r) * p.x() - std::sin(r) * p.y(),
                                     -2000 + std::sin(r) * p.x() + std::cos(r) * p.y()));
        QTest::newRow("the same turned 30 degrees, far from the origin") << turned << 0.2;
        QTest::newRow("a square") << std::vector<QPointF>{{10, 10}, {20, 10}, {20, 20}, {10, 20}} << 1.0;
        QTest::newRow("on the line y = x / 2")
            << std::vector<QPointF>{{100, 50}, {200, 100}, {300, 150}, {400, 200}, {500, 250}} << 0.0;
        QTest::newRow("all on one spot") << std::vector<QPointF>(5, QPointF(614, 614)) << 0.0;
        // Two touches always lie on one line, so they can never fix a map, however far apart they
        // are.
        QTest::newRow("two touches") << std::vector<QPointF>{{614, 614}, {3481, 3481}} << 0.0;
        // The answer has to be a plain 0, which falls below any tolerance. A NaN handed back would
        // slip through a test written as "less than the limit".
        QTest::newRow("a coordinate not a number")
            << std::vector<QPointF>{{0, 0}, {1000, 0}, {std::numeric_limits<double>::quiet_NaN(), 200}} << 0.0;
    }
    void touchAspect()
    {
        QFETCH(std::vector<QPointF>, touches);
        QFETCH(double, aspect);
        const double measured = calibration::touchAspect(touches.data(), int(touches.size()));
        // A NaN result fails here too, because a comparison with NaN is false.
        QVERIFY2(std::fabs(measured - aspect) < 1e-12, qPrintable(QString::number(measured, 'g', 17)));
    }

    void mapAspect_data()
    {
        QTest::addColumn<QList<double>>("abde");
        QTest::addColumn<double>("aspect");
        const double r = 30 * std::acos(-1.0) / 180;
        QTest::newRow("identity") << QList<double>{1, 0, 0, 1} << 1.0;
        // A mirrored axis has a negative coefficient but stretches as much as before, so the
        // aspect stays 1.
        QTest::newRow("mirrored") << QList<double>{-1, 0, 0, 1} << 1.0;
        QTest::newRow("turned 30 degrees") << QList<double>{std::cos(r), -std::sin(r), std::sin(r), std::cos(r)} << 1.0;
        QTest::newRow("one axis at 820 / 4096") << QList<double>{1, 0, 0, 820.0 / 4096} << 820.0 / 4096;
        // The aspect is that of the coefficients as they are written: 0.2 * 4096 = 819.2, which is
        // cut to 819. The expected value is therefore slightly under 0.2.
        QTest::newRow("one axis at 0.2, written as 819 / 4096") << QList<double>{1, 0, 0, 0.2} << 819.0 / 4096;
        // [[1, 1], [0, 1]] stretches by the golden ratio one way and shrinks by it the other.
        QTest::newRow("shear by 1") << QList<double>{1, 1, 0, 1} << (3 - std::sqrt(5.0)) / 2;
        // Equal rows send the whole plane onto one line, though none of the four coefficients is
        // small.
        QTest::newRow("rows equal: singular") << QList<double>{0.5, 0.7, 0.5, 0.7} << 0.0;
        // 0.0002 * 4096 = 0.8192 is cut to 0, so the written map would be all zeros.
        QTest::newRow("too small to be written") << QList<double>{0.0002, 0, 0, 0.0002} << 0.0;
        // 8 * 4096 = 32768 is one more than a signed 16-bit number holds. A coefficient that does
        // not fit counts as aspect 0, although the two axes are equal here.
        QTest::newRow("a = 8 does not fit") << QList<double>{8, 0, 0, 8} << 0.0;
        QTest::newRow("e not a number") << QList<double>{1, 0, 0, std::numeric_limits<double>::quiet_NaN()} << 0.0;
    }
    void mapAspect()
    {
        QFETCH(QList<double>, abde);
        QFETCH(double, aspect);
        const double measured = calibration::mapAspect(abde[0], abde[1], abde[2], abde[3]);
        QVERIFY2(std::fabs(measured - aspect) < 1e-12, qPrintable(QString::number(measured, 'g', 17)));
    }

    void mapUsable_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<QList<double>>("coefficients");
        QTest::addColumn<bool>("usable");
        QTest::newRow("identity") << QList<double>{1, 0, 0, 0, 1, 0} << true;
        // Sends x = 1000 to 4096 - 1000 = 3096. A frame mounted the other way round must not be
        // refused.
        QTest::newRow("mirrored on x") << QList<double>{-1, 0, 4096, 0, 1, 0} << true;
        // What a 5-point run on a frame with a dead vertical axis once wrote: 64 03 00 00 8A FD, then zeros.
        QTest::newRow("every touch sent to row 0") << QList<double>{868.0 / 4096, 0, -630, 0, 0, 0} << false;
        QTest::newRow("all zero") << QList<double>{0, 0, 0, 0, 0, 0} << false;
        // This row and the next close in on the tolerance from both sides: 820 / 4096 = 0.2002
        // passes and 819 / 4096 = 0.19995 does not.
        QTest::newRow("one axis at 820 / 4096") << QList<double>{1, 0, 0, 0, 820.0 / 4096, 0} << true;
        QTest::newRow("one axis at 819 / 4096") << QList<double>{1, 0, 0, 0, 819.0 / 4096, 0} << false;
        QTest::newRow("rows equal") << QList<double>{0.5, 0.7, 10, 0.5, 0.7, 20} << false;
        // Every coefficient has to be a finite number, the offsets c and f included, which have no
        // part in the aspect.
        QTest::newRow("NaN b") << QList<double>{1, nan, 0, 0, 1, 0} << false;
        QTest::newRow("NaN c") << QList<double>{1, 0, nan, 0, 1, 0} << false;
        QTest::newRow("infinite f") << QList<double>{1, 0, 0, 0, 1, -inf} << false;
        QTest::newRow("a = 8 wraps") << QList<double>{8, 0, 0, 0, 8, 0} << false;
        // The fraction is cut before the range is checked: 32767.9 becomes 32767, the largest
        // value that fits.
        QTest::newRow("a and e just below 8 fit") << QList<double>{32767.9 / 4096, 0, 0, 0, 32767.9 / 4096, 0} << true;
        // The range reaches one further below zero: -8 * 4096 = -32768 fits exactly, while the
        // -32769 of the next row does not.
        QTest::newRow("a and e = -8 fit") << QList<double>{-8, 0, 0, 0, -8, 0} << true;
        QTest::newRow("d below -8 wraps") << QList<double>{1, 0, 0, -32769.0 / 4096, 1, 0} << false;
        QTest::newRow("b = 10 wraps") << QList<double>{1, 10, 0, 0, 1, 0} << false;
        // The offsets c and f are written without the factor 4096, so their limit is near 32768
        // and not near 8.
        QTest::newRow("c = 32767.9 fits") << QList<double>{1, 0, 32767.9, 0, 1, 0} << true;
        QTest::newRow("c = 32768 wraps") << QList<double>{1, 0, 32768, 0, 1, 0} << false;
        // Cutting goes towards zero, so -32768.9 becomes -32768 and fits. Rounding down would give
        // -32769 and refuse it.
        QTest::newRow("f = -32768.9 fits") << QList<double>{1, 0, 0, 0, 1, -32768.9} << true;
        QTest::newRow("f = -32769 wraps") << QList<double>{1, 0, 0, 0, 1, -32769} << false;
    }
    void mapUsable()
    {
        QFETCH(QList<double>, coefficients);
        QFETCH(bool, usable);
        const QList<double> &k = coefficients;
        QCOMPARE(calibration::mapUsable({k[0], k[1], k[2], k[3], k[4], k[5]}), usable);
    }

    // The touches are judged by their own shape: a patch thinner than the tolerance is refused even
    // when the map fitted to it would be fine.
    void touchesAtTheTolerance_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<bool>("usable");
        // 210 / 1000 = 0.21 lies just above the tolerance and 190 / 1000 = 0.19 just below.
        QTest::newRow("1000 x 210") << 210.0 << true;
        QTest::newRow("1000 x 190") << 190.0 << false;
    }
    void touchesAtTheTolerance()
    {
        QFETCH(double, height);
        QFETCH(bool, usable);
        const std::vector<QPointF> touches{{1000, 1000}, {2000, 1000}, {2000, 1000 + height}, {1000, 1000 + height}};
        // The identity has aspect 1 and passes by itself, so the height of the patch alone decides
        // the outcome.
        QCOMPARE(calibrationUsable(touches.data(), 4, AffineMap{1, 0, 0, 0, 1, 0}), usable);
    }

    // The taps of a 5-point run on a 1920 x 1080 frame whose vertical axis is dead.
    void deadVerticalAxisRunIsRefused()
    {
        // The five taps differ in x but share y = 657, so they lie on one line and hold nothing to
        // fit the vertical axis from.
        const QList<QPoint> taps{{1269, 657}, {731, 657}, {1247, 657}, {1771, 657}, {1496, 657}};
        const std::vector<QPointF> measured = inDeviceUnits(taps, QSize(1920, 1080));
        const AffineMap m = fitTo(measured);
        QVERIFY2(!usable(measured, m), qPrintable(describe(measured, m)));
    }

    void lineSetsAreRefused_data()
    {
        QTest::addColumn<int>("line");
        QTest::addColumn<bool>("withinAPixel");
        QTest::addColumn<int>("pointCount");
        const struct {
            simulated::Line line;
            const char *name;
        } lines[] = {{simulated::Line::Horizontal, "horizontal"},
                     {simulated::Line::Vertical, "vertical"},
                     {simulated::Line::Slanted, "slanted"},
                     {simulated::Line::DeadAxis, "dead axis"}};
        for (const auto &l : lines) {
            for (bool within : {false, true}) {
                for (int n : {5, 16})
                    QTest::addRow("%s, %s, %d points", l.name, within ? "within a pixel" : "exactly", n)
                        << int(l.line) << within << n;
            }
        }
    }
    // Thousands of random touch sets on one line, or within a pixel of it, on screens of every size:
    // not one may be written.
    void lineSetsAreRefused()
    {
        QFETCH(int, line);
        QFETCH(bool, withinAPixel);
        QFETCH(int, pointCount);
        // The seed is built from the row's own values, so each row draws different sets and gives
        // the same ones whether it runs alone or after the others.
        simulated::Random random(quint32(7919 * (line + 1) + 31 * pointCount + (withinAPixel ? 3 : 0)));
        for (int k = 0; k < 1500; ++k) {
            const QSize screen = simulated::Screens[random.below(int(simulated::Screens.size()))];
            const std::vector<QPointF> measured = lineSet(simulated::Line(line), withinAPixel, screen, pointCount, random);
            const AffineMap m = fitTo(measured);
            // Asks usable() and not written(): a set on a line has to be refused for its shape,
            // without help from the limit on misplaced touches.
            if (usable(measured, m))
                QFAIL(qPrintable(QStringLiteral("set %1 on %2 x %3 accepted: %4")
                                     .arg(k)
                                     .arg(screen.width())
                                     .arg(screen.height())
                                     .arg(describe(measured, m))));
        }
    }

    void realisticSetsAreAccepted_data()
    {
        QTest::addColumn<int>("pointCount");
        QTest::addColumn<QSize>("screen");
        for (int n : {5, 16}) {
            for (const QSize &s : simulated::Screens)
                QTest::addRow("%d points on %d x %d", n, s.width(), s.height()) << n << s;
        }
    }
    // Every frame of a real installation, touched with up to 10 px of error, is written.
    void realisticSetsAreAccepted()
    {
        QFETCH(int, pointCount);
        QFETCH(QSize, screen);
        // Screen and point count both enter the seed, so the rows do not repeat one another's
        // frames.
        simulated::Random random(quint32(104729 + 97 * pointCount + screen.width() * 3 + screen.height()));
        for (int k = 0; k < 200; ++k) {
            const simulated::Frame frame = simulated::realisticFrame(random, screen);
            const std::vector<QPointF> measured = inDeviceUnits(
                simulated::tapsOnTargets(frame, screen, pointCount, layoutOf(pointCount), random), screen);
            const AffineMap m = fitTo(measured);
            // Only the shape is asked about here. Whether such runs also stay within the limit for
            // misplaced touches is checked in misplacedTouches(), on frames that are bent as well.
            if (!usable(measured, m))
                QFAIL(qPrintable(
                    QStringLiteral("set %1, frame %2, refused: %3").arg(k).arg(frame.describe(), describe(measured, m))));
        }
    }

    void worstResidual_data()
    {
        QTest::addColumn<int>("pointCount");
        QTest::addColumn<int>("moved");
        QTest::addColumn<QPointF>("offset"); // pixels, added to touch `moved` (none for -1)
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("millimetres");
        QTest::newRow("5 exact touches") << 5 << -1 << QPointF() << 0 << 0.0;
        // A right-hand corner has leverage 0.75: the fit keeps a quarter of its error as its residual,
        // and shows the same at the other right-hand corner, which is named first.
        QTest::newRow("5 points, a right-hand corner 60 px below") << 5 << 2 << QPointF(0, 60) << 1 << 15.0;
        QTest::newRow("5 points, the left-middle touch 50 px up") << 5 << 4 << QPointF(0, -50) << 4 << 12.5;
        QTest::newRow("5 points, the top-left corner 40 px to the left") << 5 << 0 << QPointF(-40, 0) << 0 << 10.0;
        QTest::newRow("16 exact touches") << 16 << -1 << QPointF() << 0 << 0.0;
        QTest::newRow("16 points, a corner 30 px right and 40 px down") << 16 << 12 << QPointF(30, 40) << 12 << 12.5;
        QTest::newRow("16 points, an inner touch 20 px up") << 16 << 6 << QPointF(0, -20) << 6 << 5.0;
    }
    // Exact touches on a 1920 x 1080 screen of 480 x 270 mm, one of them moved: it lies exactly its
    // offset from where the others put it, a quarter of a millimetre a pixel.
    void worstResidual()
    {
        QFETCH(int, pointCount);
        QFETCH(int, moved);
        QFETCH(QPointF, offset);
        QFETCH(int, index);
        QFETCH(double, millimetres);
        const QSize screen(1920, 1080);
        std::vector<QPointF> measured = exactTouches(pointCount, screen);
        if (moved >= 0)
            measured[size_t(moved)] += QPointF(offset.x() * DeviceUnits / screen.width(), offset.y() * DeviceUnits / screen.height());
        const Residual worst =
            calibration::worstResidual(exactTouches(pointCount, screen).data(), measured.data(), pointCount,
                                       {1920, 1080, 480, 270});
        QCOMPARE(worst.unit, DistanceUnit::Millimetres);
        QVERIFY2(std::fabs(worst.distance - millimetres) < 1e-6, qPrintable(QString::number(worst.distance, 'g', 17)));
        QCOMPARE(worst.tooFar(), millimetres >= MaxOffTargetMillimetres);
        if (moved >= 0)
            QCOMPARE(worst.index, index);
    }

    void physicalSizes_data()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<QSizeF>("millimetres");
        QTest::addColumn<bool>("plausible");
        QTest::newRow("24 in full HD") << QSize(1920, 1080) << QSizeF(531, 299) << true;
        QTest::newRow("7 in 800 x 480") << QSize(800, 480) << QSizeF(152, 91) << true;
        QTest::newRow("55 in 4K") << QSize(3840, 2160) << QSizeF(1218, 685) << true;
        QTest::newRow("a portrait kiosk") << QSize(1080, 1920) << QSizeF(299, 531) << true;
        QTest::newRow("4:3 stretched over 16:9") << QSize(800, 600) << QSizeF(531, 299) << true;
        QTest::newRow("none") << QSize(1920, 1080) << QSizeF(0, 0) << false;
        QTest::newRow("no height") << QSize(1920, 1080) << QSizeF(531, 0) << false;
        QTest::newRow("negative") << QSize(1920, 1080) << QSizeF(-531, -299) << false;
        QTest::newRow("not a number") << QSize(1920, 1080) << QSizeF(nan, 299) << false;
        QTest::newRow("infinite") << QSize(1920, 1080) << QSizeF(531, inf) << false;
        QTest::newRow("the aspect ratio in mm") << QSize(1920, 1080) << QSizeF(16, 9) << false;
        QTest::newRow("1 x 1 mm") << QSize(1920, 1080) << QSizeF(1, 1) << false;
        QTest::newRow("pixels three times as wide as high") << QSize(640, 480) << QSizeF(160, 40) << false;
        QTest::newRow("a 250-inch wall") << QSize(3840, 2160) << QSizeF(5530, 3110) << false;
        QTest::newRow("a 2-inch screen") << QSize(800, 480) << QSizeF(44, 27) << true;
    }
    // A size no real screen has is judged by the screen's diagonal: a touch moved by 9 % of it, the
    // others exact, lies 9 % of it from where they put it, and is refused; by 7 % it is not.
    void physicalSizes()
    {
        QFETCH(QSize, screen);
        QFETCH(QSizeF, millimetres);
        QFETCH(bool, plausible);
        const RunScreen run{screen.width(), screen.height(), millimetres.width(), millimetres.height()};
        QCOMPARE(physicalSizePlausible(run), plausible);
        const double diagonal = std::hypot(screen.width(), screen.height());
        for (const double share : {0.07, 0.09}) {
            std::vector<QPointF> measured = exactTouches(5, screen);
            // The left-middle touch, straight down.
            measured[4] += QPointF(0, share * diagonal * DeviceUnits / screen.height());
            const Residual worst = calibration::worstResidual(exactTouches(5, screen).data(), measured.data(), 5, run);
            QCOMPARE(worst.index, 4);
            if (plausible) {
                QCOMPARE(worst.unit, DistanceUnit::Millimetres);
                QVERIFY2(std::fabs(worst.distance - share * diagonal * millimetres.height() / screen.height()) < 1e-6,
                         qPrintable(QString::number(worst.distance, 'g', 17)));
            } else {
                QCOMPARE(worst.unit, DistanceUnit::ShareOfDiagonal);
                QVERIFY2(std::fabs(worst.distance - share) < 1e-9,
                         qPrintable(QString::number(worst.distance, 'g', 17)));
                QCOMPARE(worst.tooFar(), share > MaxOffTargetShareOfDiagonal);
            }
        }
    }

    void nothingToJudge_data()
    {
        QTest::addColumn<std::vector<QPointF>>("touches");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("infinite");
        QTest::newRow("three touches fit exactly") << std::vector<QPointF>{{0, 0}, {4000, 0}, {0, 4000}} << -1 << false;
        QTest::newRow("five on one line") << std::vector<QPointF>{{100, 50}, {200, 100}, {300, 150}, {400, 200}, {500, 250}}
                                          << 0 << true;
        QTest::newRow("five on one spot") << std::vector<QPointF>(5, QPointF(614, 614)) << 0 << true;
    }
    void nothingToJudge()
    {
        QFETCH(std::vector<QPointF>, touches);
        QFETCH(int, index);
        QFETCH(bool, infinite);
        const int n = int(touches.size());
        const Residual worst = calibration::worstResidual(n == 5 ? fivePointTargets.data() : sixteenPointTargets.data(),
                                                          touches.data(), n, {1920, 1080, 480, 270});
        QCOMPARE(worst.index, index);
        QCOMPARE(std::isinf(worst.distance), infinite);
        QCOMPARE(worst.tooFar(), infinite);
        if (!infinite)
            QCOMPARE(worst.distance, 0.0);
    }

    void misplacedTouches_data()
    {
        QTest::addColumn<int>("pointCount");
        QTest::addColumn<QSize>("screen");
        for (int n : {5, 16}) {
            for (const QSize &s : simulated::Screens)
                QTest::addRow("%d points on %d x %d", n, s.width(), s.height()) << n << s;
        }
    }
    // Frames of real installations, bent as real frames are, touched with up to 10 px of error, on
    // screens of 100 dpi: every run is written, and lies as far from the limit as the decision says;
    // with one touch landing 15 to 100 mm off its target, every run whose touch lies that far from the
    // others is refused.
    void misplacedTouches()
    {
        QFETCH(int, pointCount);
        QFETCH(QSize, screen);
        simulated::Random random(quint32(6151 + 31 * pointCount + screen.width() * 7 + screen.height()));
        const RunScreen run = at100Dpi(screen);
        const QList<QPointF> drawnUnits = drawnOn(pointCount, run);
        const QList<QPoint> drawn = targetPixels(pointCount, layoutOf(pointCount), screen.width(), screen.height());
        const int runs = 400;
        int misplacedFarEnough = 0;
        double farthestRealistic = 0;
        for (int k = 0; k < runs; ++k) {
            const simulated::Frame frame = simulated::bentFrame(simulated::realisticFrame(random, screen), random, screen);
            const QList<QPoint> taps = simulated::tapsOnTargets(frame, screen, pointCount, layoutOf(pointCount), random);
            const std::vector<QPointF> realistic = inDeviceUnits(taps, screen);
            const double farthest = farthestFromTheOthers(realistic, run);
            farthestRealistic = std::max(farthestRealistic, farthest);
            if (!written(realistic, drawnUnits, run) || farthest >= MaxOffTargetMillimetres)
                QFAIL(qPrintable(QStringLiteral("realistic run %1, frame %2, a touch %3 mm from the others: %4")
                                     .arg(k)
                                     .arg(frame.describe())
                                     .arg(farthest)
                                     .arg(describe(realistic, fitTo(realistic)))));

            QList<QPoint> misplaced = taps;
            const int j = random.below(pointCount);
            const double angle = random.uniform(0, 2 * std::acos(-1.0));
            const double distance = random.uniform(15, 100) / 0.254;
            const QPointF landed = QPointF(drawn[j]) + distance * QPointF(std::cos(angle), std::sin(angle));
            const QPointF p = frame.reported(landed, screen) + QPointF(random.uniform(-10, 10), random.uniform(-10, 10));
            misplaced[j] = QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
            const std::vector<QPointF> measured = inDeviceUnits(misplaced, screen);
            const double off = distanceFromTheOthers(measured, j, run);
            if (off < MaxOffTargetMillimetres)
                continue;
            ++misplacedFarEnough;
            if (written(measured, drawnUnits, run))
                QFAIL(qPrintable(QStringLiteral("run %1, touch %2 %3 mm from the others, written: frame %4, %5")
                                     .arg(k)
                                     .arg(j + 1)
                                     .arg(off)
                                     .arg(frame.describe(), describe(measured, fitTo(measured)))));
        }
        // Touches that land 15 mm off mostly lie 14 mm from the others too; noise takes a few under.
        QVERIFY2(misplacedFarEnough > runs * 8 / 10, qPrintable(QString::number(misplacedFarEnough)));
        qDebug("farthest touch of a realistic run: %.1f mm", farthestRealistic);
    }

    void ordinaryHandsAreWritten_data() { addDisplayRows(); }
    // Taps off their targets by 2 mm (standard deviation on each axis), seen through frames of real
    // installations: at most one run in 200 is refused.
    void ordinaryHandsAreWritten()
    {
        QFETCH(int, pointCount);
        QFETCH(Panel, display);
        const QSize screen = display.pixels;
        simulated::Random random(quint32(48271 + 31 * pointCount + screen.width() * 7 + int(display.inches)));
        const QList<QPoint> drawn = targetPixels(pointCount, layoutOf(pointCount), screen.width(), screen.height());
        const QList<QPointF> drawnUnits = drawnOn(pointCount, runScreen(display));
        const int runs = 10000;
        int refused = 0;
        std::vector<QPointF> measured(static_cast<size_t>(pointCount));
        for (int k = 0; k < runs; ++k) {
            const simulated::Frame frame = simulated::realisticFrame(random, screen);
            for (int i = 0; i < pointCount; ++i) {
                const QPointF landed =
                    QPointF(drawn[i]) + QPointF(random.normal(2), random.normal(2)) / display.mmPerPixel();
                const QPointF p = frame.reported(landed, screen);
                measured[size_t(i)] = toDeviceUnits(QPoint(int(std::lround(p.x())), int(std::lround(p.y()))),
                                                    screen.width(), screen.height());
            }
            if (!writtenOn(measured, drawnUnits, display))
                ++refused;
        }
        qDebug("%d of %d runs refused", refused, runs);
        QVERIFY2(refused * 200 <= runs, qPrintable(QStringLiteral("%1 of %2 runs refused").arg(refused).arg(runs)));
    }

    void tapsWithinTwoMillimetresAreWritten_data() { addDisplayRows(); }
    // Every run whose taps lie within 2 mm of their targets on each axis is written, whichever way each
    // tap is off. A touch's distance from where the others put it is linear in the taps' errors, so its
    // largest is at a corner of the square every tap lies in, the same on both axes: for 5 points every
    // combination of the four corners, for 16 points every combination of two, used on both axes.
    void tapsWithinTwoMillimetresAreWritten()
    {
        QFETCH(int, pointCount);
        QFETCH(Panel, display);
        const QSize screen = display.pixels;
        const QList<QPoint> drawn = targetPixels(pointCount, layoutOf(pointCount), screen.width(), screen.height());
        const QList<QPointF> drawnUnits = drawnOn(pointCount, runScreen(display));
        // The most whole pixels a tap may be off and stay within 2 mm, and each tap's four corners as the
        // dialog stores them.
        const int off = int(2 / display.mmPerPixel());
        std::vector<std::array<QPointF, 4>> corners;
        for (const QPoint &target : drawn) {
            std::array<QPointF, 4> c;
            for (int k = 0; k < 4; ++k)
                c[size_t(k)] = toDeviceUnits(target + QPoint(k & 1 ? off : -off, k & 2 ? off : -off), screen.width(),
                                             screen.height());
            corners.push_back(c);
        }
        const int bits = pointCount == 5 ? 2 * pointCount : pointCount;
        std::vector<QPointF> measured(static_cast<size_t>(pointCount));
        for (int pattern = 0; pattern < 1 << bits; ++pattern) {
            for (int i = 0; i < pointCount; ++i) {
                const int x = (pattern >> i) & 1;
                const int y = pointCount == 5 ? (pattern >> (pointCount + i)) & 1 : x;
                measured[size_t(i)] = corners[size_t(i)][size_t(x + 2 * y)];
            }
            if (!writtenOn(measured, drawnUnits, display))
                QFAIL(qPrintable(QStringLiteral("taps %1 px off, pattern %2 refused, a touch %3 mm from the others")
                                     .arg(off)
                                     .arg(pattern, bits, 2, QLatin1Char('0'))
                                     .arg(farthestFromTheOthers(measured, runScreen(display)))));
        }
    }

    void aTouchFifteenMillimetresOffIsRefused_data() { addDisplayRows(); }
    // One touch 15 mm from its target in any of 16 directions, the others on theirs: refused, at every
    // target.
    void aTouchFifteenMillimetresOffIsRefused()
    {
        QFETCH(int, pointCount);
        QFETCH(Panel, display);
        const QSize screen = display.pixels;
        const QList<QPoint> drawn = targetPixels(pointCount, layoutOf(pointCount), screen.width(), screen.height());
        const QList<QPointF> drawnUnits = drawnOn(pointCount, runScreen(display));
        for (int j = 0; j < pointCount; ++j) {
            for (int direction = 0; direction < 16; ++direction) {
                const double angle = direction * std::acos(-1.0) / 8;
                // Rounded outwards to whole pixels, so that the recorded tap is 15 mm off or more.
                const QPointF mm(15 * std::cos(angle), 15 * std::sin(angle));
                const auto outwards = [](double v) { return int(v < 0 ? std::floor(v) : std::ceil(v - 1e-9)); };
                QList<QPoint> taps = drawn;
                taps[j] += QPoint(outwards(mm.x() / display.mmPerPixel()), outwards(mm.y() / display.mmPerPixel()));
                const std::vector<QPointF> measured = inDeviceUnits(taps, screen);
                if (writtenOn(measured, drawnUnits, display))
                    QFAIL(qPrintable(QStringLiteral("touch %1 moved %2 px, %3 px, written")
                                         .arg(j + 1)
                                         .arg(taps[j].x() - drawn[j].x())
                                         .arg(taps[j].y() - drawn[j].y())));
            }
        }
    }

    // The corners of the family, where it is hardest on the tolerance: the largest squeeze of one axis
    // against the other, the most shear and rotation, with the touches off by the most.
    void extremeFramesAreAccepted_data()
    {
        QTest::addColumn<int>("pointCount");
        QTest::addColumn<QSize>("screen");
        for (int n : {5, 16}) {
            for (const QSize &s : {QSize(800, 480), QSize(1920, 1080), QSize(3840, 2160)})
                QTest::addRow("%d points on %d x %d", n, s.width(), s.height()) << n << s;
        }
    }
    void extremeFramesAreAccepted()
    {
        QFETCH(int, pointCount);
        QFETCH(QSize, screen);
        simulated::Random random(quint32(pointCount * 7 + screen.width()));
        // Each of the six low bits picks one of two extremes, so 64 corners cover every
        // combination. Corner 37 = 32 + 4 + 1 has scaleX 1.25, shear 0.05 and mirrorY set, with
        // scaleY 0.8, -5 degrees and no mirrorX.
        for (int corner = 0; corner < 64; ++corner) {
            simulated::Frame frame;
            frame.scaleX = corner & 1 ? 1.25 : 0.8;
            frame.scaleY = corner & 2 ? 1.25 : 0.8;
            frame.shear = corner & 4 ? 0.05 : -0.05;
            frame.degrees = corner & 8 ? 5 : -5;
            frame.mirrorX = corner & 16;
            frame.mirrorY = corner & 32;
            frame.offset = QPointF(screen.width() / 10.0, -screen.height() / 10.0);
            // The frame stays the same for the eight runs, and only the random error of the taps
            // differs between them.
            for (int k = 0; k < 8; ++k) {
                const std::vector<QPointF> measured = inDeviceUnits(
                    simulated::tapsOnTargets(frame, screen, pointCount, layoutOf(pointCount), random), screen);
                const AffineMap m = fitTo(measured);
                if (!usable(measured, m))
                    QFAIL(qPrintable(QStringLiteral("frame %1 refused: %2").arg(frame.describe(), describe(measured, m))));
            }
        }
    }
};

// Nothing here opens a window or waits for events, so the tests run without an application object.
QTEST_APPLESS_MAIN(TestFitDecision)
#include "tst_fit_decision.moc"
