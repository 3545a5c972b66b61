#include "CalibrationDriver.h"
#include "CliRun.h"
#include "LogCapture.h"

#include "calibration/AffineFit.h"
#include "calibration/AffineMap.h"
#include "calibration/CalibrationLog.h"
#include "calibration/Targets.h"
#include "controller/Packets.h"

#include "SimulatedFrame.h"

#include <QRegularExpression>

namespace {

const char *const Category = "velmira.calibration";

} // namespace

Q_DECLARE_METATYPE(calibration::AffineMap)

// The line that every written calibration leaves, and that velmira-touch write takes back to the
// very bytes the calibration sent. Two screens: the first 1920 x 1080, the second 1280 x 1024 to its
// right.
class TestCalibrationLog : public QObject {
    Q_OBJECT

    std::unique_ptr<FormFixture> f;

    // The window with the top-left corner of its frame at corner.
    void showAt(QPoint corner)
    {
        Form &form = f->make();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.move(corner - (form.geometry().topLeft() - form.pos()));
        QCOMPARE(form.geometry().topLeft(), corner);
    }

    // What velmira-touch write sends for the arguments at the end of a logged line.
    static std::vector<QByteArray> restoredBy(const QString &line)
    {
        const QString command = QStringLiteral("velmira-touch write ");
        const qsizetype at = line.indexOf(command);
        if (at < 0)
            return {};
        platform::FakePlatform host;
        host.hidBackend.addController(64);
        const CliRun run = runCli(host, QStringList{"write"} + line.mid(at + command.size()).split(' '));
        if (run.code != cli::ExitOk)
            return {};
        return host.hidBackend.allReports();
    }

private slots:
    void init()
    {
        f = std::make_unique<FormFixture>(calibrationSettings());
    }
    void cleanup() { f.reset(); }

    // The exact text: each coefficient the shortest decimal of its double, the command's own order;
    // and velmira-touch write takes the line back to the report the map makes, also where a field's
    // product lies a hair below a whole number, which a number rounded for the eye would cross.
    void lineText_data()
    {
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<int>("points");
        QTest::addColumn<calibration::AffineMap>("map");
        QTest::addColumn<QString>("line");
        QTest::newRow("the identity on the first screen")
            << QRect(0, 0, 1920, 1080) << 5 << calibration::AffineMap{1, 0, 0, 0, 1, 0}
            << "written to the controller from 5 points on the screen 1920x1080 at (0, 0): velmira-touch write 1 0 0 0 "
               "1 0";
        QTest::newRow("negative, tiny and long coefficients, a screen left of the first")
            << QRect(-1280, -56, 1280, 1024) << 16 << calibration::AffineMap{-1.0000712345678902, 2.7755575615628914e-17, 4095.5, 0.1 + 0.2, 0.98, -25}
            << "written to the controller from 16 points on the screen 1280x1024 at (-1280, -56): velmira-touch write "
               "-1.0000712345678902 2.7755575615628914e-17 4095.5 0.30000000000000004 0.98 -25";
        QTest::newRow("fields a hair below a whole number")
            << QRect(0, 0, 1920, 1080) << 5 << calibration::AffineMap{0.99999999999, -0.0000001, 12.9999999999, 0.0000001, 1.0000000001, -7.00000001}
            << "written to the controller from 5 points on the screen 1920x1080 at (0, 0): velmira-touch write "
               "0.99999999999 -1e-07 12.9999999999 1e-07 1.0000000001 -7.00000001";
    }
    void lineText()
    {
        QFETCH(QRect, screen);
        QFETCH(int, points);
        QFETCH(calibration::AffineMap, map);
        QFETCH(QString, line);
        const QString written = calibration::writtenCalibrationLine(screen, points, map);
        QCOMPARE(written, line);
        const std::vector<QByteArray> restored = restoredBy(written);
        QCOMPARE(restored.size(), size_t(2));
        QCOMPARE(restored[1], wire(packets::writeCalibration(map)));
    }

    // A refused run names its touch, counted from 1, and the distance and limit in the unit judged in;
    // where the screen's size is unknown, as per cent of its diagonal.
    void refusalText_data()
    {
        QTest::addColumn<QSizeF>("millimetres");
        QTest::addColumn<QString>("line");
        QTest::newRow("a screen of 480 x 270 mm")
            << QSizeF(480, 270)
            << "Calibration refused: touch 5 of 5 lies 25.0 mm from where the others put it (the limit is 14.5 mm)";
        QTest::newRow("no size")
            << QSizeF(0, 0)
            << "Calibration refused: touch 5 of 5 lies 4.5 % of the screen's diagonal from where the others put it "
               "(the limit is 8.2 %)";
    }
    void refusalText()
    {
        QFETCH(QSizeF, millimetres);
        QFETCH(QString, line);
        // The left-middle touch of a 1920 x 1080 run 100 px to the right, the others exact.
        std::vector<QPointF> touches(calibration::fivePointTargets.begin(), calibration::fivePointTargets.end());
        touches[4] += QPointF(100.0 * calibration::DeviceUnits / 1920, 0);
        const calibration::Residual worst = calibration::worstResidual(calibration::fivePointTargets.data(), touches.data(),
                                                                       5, {1920, 1080, millimetres.width(), millimetres.height()});
        QCOMPARE(calibration::refusedCalibrationLine(worst, 5), line);
    }

    // Real runs through the window: one line on velmira.calibration, naming the run's screen and point
    // count and the fitted map, each number read back as exactly the fitted double, and velmira-touch
    // write with its numbers sends the same WriteCalibration.
    void writtenRunIsLogged_data()
    {
        QTest::addColumn<QPoint>("corner");
        QTest::addColumn<int>("points");
        QTest::addColumn<quint32>("seed"); // 0: the drawn targets themselves
        QTest::addColumn<QString>("screen");
        const QString first = QStringLiteral("1920x1080 at (0, 0)");
        const QString second = QStringLiteral("1280x1024 at (1920, 0)");
        QTest::newRow("5 points on the drawn targets") << QPoint(770, 212) << 5 << quint32(0) << first;
        QTest::newRow("16 points on the drawn targets") << QPoint(770, 212) << 16 << quint32(0) << first;
        QTest::newRow("5 points, a real frame") << QPoint(770, 212) << 5 << quint32(21) << first;
        QTest::newRow("16 points, a real frame, second screen") << QPoint(2370, 191) << 16 << quint32(22) << second;
    }
    void writtenRunIsLogged()
    {
        QFETCH(QPoint, corner);
        QFETCH(int, points);
        QFETCH(quint32, seed);
        QFETCH(QString, screen);
        f->host.hidBackend.addController(64);
        showAt(corner);
        if (QTest::currentTestFailed())
            return;
        const int layoutMode = points == 5 ? 2 : 1;
        LogCapture log(Category);
        ModalBoxes boxes;
        bool repeated = false;
        DialogDriver driver([&](Dialog &d) {
            const QSize size = d.size();
            QList<QPoint> taps = calibration::targetPixels(points, layoutMode, size.width(), size.height());
            if (seed != 0) {
                simulated::Random random(seed);
                taps = simulated::tapsOnTargets(simulated::realisticFrame(random, size), size, points, layoutMode, random);
            }
            repeated = simulated::hasRepeat(taps);
            tapThenSave(taps)(d);
        });
        QTest::mouseClick(f->button(points == 5 ? "pushButton_cali_5_2" : "pushButton_cali_16_2"), Qt::LeftButton);

        QCOMPARE(driver.dialogsSeen, 1);
        QVERIFY(!repeated); // a user would not tap twice in one spot
        QVERIFY(!driver.scriptLeftItOpen);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Calibration has been updated.")});
        const auto &reports = f->host.hidBackend.allReports();
        QCOMPARE(reports.size(), size_t(2));
        const QPointF *targets =
            points == 5 ? calibration::fivePointTargets.data() : calibration::sixteenPointTargets.data();
        calibration::AffineMap map;
        calibration::fitAffine(targets, f->form->measuredPoints.data(), points, map.a, map.b, map.c, map.d, map.e, map.f);
        QCOMPARE(reports[1], wire(packets::writeCalibration(map)));

        QCOMPARE(log.lines.size(), 1);
        const QString line = log.lines[0];
        const QString head = QStringLiteral("velmira.calibration: written to the controller from %1 points on the screen "
                                            "%2: velmira-touch write ")
                                 .arg(points)
                                 .arg(screen);
        QVERIFY2(line.startsWith(head), qPrintable(line));
        // Six plain decimals, each read back as exactly the double that was fitted.
        const QStringList numbers = line.mid(head.size()).split(' ');
        QCOMPARE(numbers.size(), 6);
        const QRegularExpression decimal(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?(e[-+][0-9]+)?$"));
        const double fitted[6] = {map.a, map.b, map.c, map.d, map.e, map.f};
        for (int i = 0; i < 6; ++i) {
            QVERIFY2(decimal.match(numbers[i]).hasMatch(), qPrintable(numbers[i]));
            bool ok = false;
            const double read = QLocale::c().toDouble(numbers[i], &ok);
            QVERIFY(ok);
            // Exactly, not QCOMPARE's fuzzy comparison of doubles.
            QVERIFY2(read == fitted[i], qPrintable(QString::number(fitted[i], 'g', 17)));
        }
        const std::vector<QByteArray> restored = restoredBy(line);
        QCOMPARE(restored.size(), size_t(2));
        QCOMPARE(restored[0], wire(packets::startCalibration()));
        QCOMPARE(restored[1], reports[1]);
    }

    // Only a map that went out is logged: not one left with Escape, refused, or lost on the way.
    void nothingWrittenNothingLogged_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("left with Escape") << "escape";
        QTest::newRow("touches on one line, refused") << "line";
        QTest::newRow("the write lost") << "lost";
    }
    void nothingWrittenNothingLogged()
    {
        QFETCH(QString, how);
        platform::FakeHidInterface &controller = f->host.hidBackend.addController(64);
        if (how == "lost")
            controller.lostWrites = {1};
        f->makeShown();
        LogCapture log(Category);
        ModalBoxes boxes;
        DialogDriver driver([&](Dialog &d) {
            if (how == "escape")
                QTest::keyClick(&d, Qt::Key_Escape);
            else if (how == "line")
                tapThenSave({{300, 540}, {600, 540}, {900, 540}, {1200, 540}, {1500, 540}})(d);
            else
                tapThenSave(FiveTargets)(d);
        });
        QTest::mouseClick(f->button("pushButton_cali_5_2"), Qt::LeftButton);

        QCOMPARE(driver.dialogsSeen, 1);
        QVERIFY(!driver.scriptLeftItOpen);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Calibration has not been updated!")});
        QCOMPARE(log.lines, QStringList());
    }
};

QTEST_MAIN(TestCalibrationLog)
#include "tst_calibration_log.moc"
