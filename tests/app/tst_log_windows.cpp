#include "StartupProbe.h"

#include <QDateTime>
#include <QFile>
#include <QTest>

namespace {

QString logText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

// The program itself, started as a desktop program is (no standard error anyone reads), keeps its
// notices and its velmira.* lines in %LOCALAPPDATA%\Velmira Calibration\velmira-calibration.log.
class TestLogWindows : public QObject {
    Q_OBJECT

private slots:
    void noticesAndLinesReachTheFile()
    {
        StartupProbe probe;
        const QString log = probe.config.filePath("local/Velmira Calibration/velmira-calibration.log");
        QProcess started;
        started.setProcessEnvironment(probe.environment());
        started.start(StartupProbe::binary("velmira-calibration.exe"), {"--verison"});
        QVERIFY(started.waitForStarted());
        // The mistyped option's notice, and the autostart's choice, which every start logs.
        const QString notice = "velmira-calibration: \"--verison\" is no option of this program; tray mode is off, "
                               "so the window is shown (velmira-calibration --help lists the options)\r\n";
        QTRY_VERIFY_WITH_TIMEOUT(logText(log).contains(notice), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(logText(log).contains(" velmira.autostart: the Run value goes to HKCU"), 20000);
        started.kill();
        QVERIFY(started.waitForFinished());
        // Every line starts with its time.
        for (const QString &line : logText(log).split("\r\n", Qt::SkipEmptyParts))
            QVERIFY2(QDateTime::fromString(line.section(' ', 0, 0), Qt::ISODate).isValid(), qPrintable(line));
    }
};

QTEST_GUILESS_MAIN(TestLogWindows)
#include "tst_log_windows.moc"
