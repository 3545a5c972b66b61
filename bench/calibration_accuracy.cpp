// How far the calibration that reaches the controller puts a touch from where it landed, on the one
// screen of the offscreen platform. Simulated frames of real installations (offset, scaled, rotated,
// sheared, mirrored) are touched with noise on the drawn targets of the real 5- and 16-point runs
// (dialog, fit, encoder, on the fake system); the WriteCalibration report is decoded as the
// controller applies it, and both that map and the exact double-precision fit of the same touches
// are measured over a grid of the whole screen against the true position.
//
// The fields are truncated toward zero, so each of a, b, d, e is short of the fit by less than 1/4096
// and each of c, f by less than one device unit. At a touch reported at (x, y) device units the written
// map may therefore differ from the exact fit by less than (|x| + |y|) / 4096 + 1 units on each axis:
// that is the encoding's whole allowance, and every grid point is held to it. A wrong scale, order,
// sign or byte, or a field that wraps, shows up as an excess.
//
// Usage: bench_calibration_accuracy FRAMES GRID_STEP
// Prints one line per layout:
//   layout=5 screen=1920x1080 frames=F refused=R fit_max=.. fit_mean=.. written_max=.. written_mean=..
//   encoding_max=.. encoding_mean=.. allowance_max=.. allowance_used=.. rounded_max=.. rounded_mean=..
//   result=met|MISSED encoding_worst_frame=".."
// fit_* is the double fit against the truth, written_* the written map against the truth, encoding_*
// the written map against the double fit (in screen pixels; max over every grid point of every frame,
// mean over all of them); allowance_max the largest truncation allowance in pixels, allowance_used the
// largest share of its allowance any axis of any grid point used; rounded_* the same fit with its
// fields rounded to nearest instead of truncated, against the double fit, for comparison only. Exits 1
// when a grid point exceeds its allowance or a frame was refused, 2 when the run could not be measured.
#include "calibration/AffineFit.h"
#include "calibration/AffineMap.h"
#include "calibration/Dialog.h"
#include "calibration/Targets.h"

#include "CalibrationDriver.h"
#include "SimulatedFrame.h"

#include <QApplication>
#include <QScreen>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

struct Errors {
    double max = 0;
    double sum = 0;
    long long count = 0;

    void add(double error)
    {
        max = std::max(max, error);
        sum += error;
        ++count;
    }
    double mean() const { return count ? sum / double(count) : 0; }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_calibration_accuracy FRAMES GRID_STEP\n");
        return 2;
    }
    const int frames = std::atoi(argv[1]);
    const int step = std::atoi(argv[2]);
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    if (frames < 1 || step < 1) {
        std::fprintf(stderr, "bench_calibration_accuracy: bad arguments\n");
        return 2;
    }

    FormFixture fixture(calibrationSettings());
    fixture.host.hidBackend.addController(64);
    Form &form = fixture.makeShown();
    ModalBoxes boxes;

    bool missed = false;
    for (const int pointCount : {5, 16}) {
        const int layoutMode = pointCount == 5 ? 2 : 1;
        const QPointF *targets =
            pointCount == 5 ? calibration::fivePointTargets.data() : calibration::sixteenPointTargets.data();
        QPushButton *button = fixture.button(pointCount == 5 ? "pushButton_cali_5_2" : "pushButton_cali_16_2");
        simulated::Random random(quint32(20231 + pointCount));
        Errors fit, written, encoding, rounding;
        double allowancePx = 0, allowanceUsed = 0;
        double worstFrameEncoding = -1;
        QString worstFrame;
        int refused = 0;
        for (int k = 0; k < frames; ++k) {
            const simulated::Frame frame = simulated::realisticFrame(random, screen);
            QList<QPoint> taps;
            do
                taps = simulated::tapsOnTargets(frame, screen, pointCount, layoutMode, random);
            while (simulated::hasRepeat(taps));

            // Each run starts as the first of a process: the last touch of the run before is forgotten.
            fixture.state.lastTouch = ProgramState().lastTouch;
            const size_t before = fixture.host.hidBackend.allReports().size();
            {
                DialogDriver driver(tapThenSave(taps));
                QTest::mouseClick(button, Qt::LeftButton);
                if (driver.dialogsSeen != 1 || driver.scriptLeftItOpen) {
                    std::fprintf(stderr, "bench_calibration_accuracy: the dialog did not take the touches\n");
                    return 2;
                }
            }
            const auto &reports = fixture.host.hidBackend.allReports();
            if (reports.size() != before + 2) {
                std::fprintf(stderr, "bench_calibration_accuracy: %zu reports for one run\n", reports.size() - before);
                return 2;
            }
            const std::optional<calibration::AffineMap> map = simulated::writtenMap(reports.back());
            if (!map) {
                ++refused;
                continue;
            }
            calibration::AffineMap exact;
            calibration::fitAffine(targets, form.measuredPoints.data(), pointCount, exact.a, exact.b, exact.c,
                                   exact.d, exact.e, exact.f);
            // For comparison only: the same fields rounded to nearest instead of truncated.
            calibration::AffineMap rounded{std::round(exact.a * 4096) / 4096, std::round(exact.b * 4096) / 4096,
                                           std::round(exact.c),               std::round(exact.d * 4096) / 4096,
                                           std::round(exact.e * 4096) / 4096, std::round(exact.f)};

            const double toUnitsX = 4096.0 / screen.width(), toUnitsY = 4096.0 / screen.height();
            double frameEncoding = 0;
            for (int y = 0;; y = std::min(y + step, screen.height() - 1)) {
                for (int x = 0;; x = std::min(x + step, screen.width() - 1)) {
                    // Where the frame reports a touch at (x, y), in its device units, and where each map
                    // sends that back on the screen.
                    const QPointF raw = frame.reported(QPointF(x, y), screen);
                    const QPointF units(raw.x() * toUnitsX, raw.y() * toUnitsY);
                    const QPointF byFit = exact(units), byWritten = (*map)(units);
                    const auto pixels = [&](QPointF u) { return QPointF(u.x() / toUnitsX, u.y() / toUnitsY); };
                    const QPointF fitPx = pixels(byFit), writtenPx = pixels(byWritten),
                                  roundedPx = pixels(rounded(units));
                    rounding.add(std::hypot(roundedPx.x() - fitPx.x(), roundedPx.y() - fitPx.y()));
                    fit.add(std::hypot(fitPx.x() - x, fitPx.y() - y));
                    written.add(std::hypot(writtenPx.x() - x, writtenPx.y() - y));
                    const double allowance = (std::abs(units.x()) + std::abs(units.y())) / 4096 + 1;
                    allowanceUsed = std::max({allowanceUsed, std::abs(byWritten.x() - byFit.x()) / allowance,
                                              std::abs(byWritten.y() - byFit.y()) / allowance});
                    allowancePx = std::max(allowancePx, std::hypot(allowance / toUnitsX, allowance / toUnitsY));
                    const double e = std::hypot(writtenPx.x() - fitPx.x(), writtenPx.y() - fitPx.y());
                    encoding.add(e);
                    frameEncoding = std::max(frameEncoding, e);
                    if (x == screen.width() - 1)
                        break;
                }
                if (y == screen.height() - 1)
                    break;
            }
            if (frameEncoding > worstFrameEncoding) {
                worstFrameEncoding = frameEncoding;
                worstFrame = frame.describe() + QStringLiteral("; written ") +
                             QString::fromLatin1(hexOf(reports.back(), 16).mid(9, 35));
            }
        }
        // The one verdict, at full precision: the script shows it rather than judging the rounded figures.
        const bool met = !refused && allowanceUsed < 1;
        if (!met)
            missed = true;
        std::printf("layout=%d screen=%dx%d frames=%d refused=%d fit_max=%.3f fit_mean=%.3f written_max=%.3f "
                    "written_mean=%.3f encoding_max=%.3f encoding_mean=%.3f allowance_max=%.3f allowance_used=%.4f "
                    "rounded_max=%.3f rounded_mean=%.3f "
                    "result=%s encoding_worst_frame=\"%s\"\n",
                    pointCount, screen.width(), screen.height(), frames, refused, fit.max, fit.mean(), written.max,
                    written.mean(), encoding.max, encoding.mean(), allowancePx, allowanceUsed, rounding.max, rounding.mean(),
                    met ? "met" : "MISSED", qPrintable(worstFrame));
    }
    std::fflush(stdout);
    if (boxes.seen.size() != size_t(2 * frames)) {
        std::fprintf(stderr, "bench_calibration_accuracy: %zu message boxes for %d runs\n", boxes.seen.size(), 2 * frames);
        return 2;
    }
    return missed ? 1 : 0;
}
