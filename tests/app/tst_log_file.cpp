#include "platform/files/LogFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("missing");
}

#ifdef Q_OS_WIN
const QByteArray End = "\r\n";
#else
const QByteArray End = "\n";
#endif

} // namespace

// The log stays bounded and keeps the newest lines: a line that would take it past its bound moves the
// file to the one older copy, which replaces the copy before.
class TestLogFile : public QObject {
    Q_OBJECT

private slots:
    void boundedWithOneOlderCopy_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QByteArray>("current");
        QTest::addColumn<QByteArray>("older");
        // Each line is 4 bytes and its line end; the bound is 12 bytes.
        const QByteArray a = "aaaa" + End, b = "bbbb" + End, c = "cccc" + End, d = "dddd" + End;
        QTest::newRow("within the bound") << QStringList{"aaaa", "bbbb"} << a + b << QByteArray("missing");
        QTest::newRow("the third line moves the two aside") << QStringList{"aaaa", "bbbb", "cccc"} << c << a + b;
        QTest::newRow("the older copy is replaced, not added to")
            << QStringList{"aaaa", "bbbb", "cccc", "dddd", "aaaa"} << a << c + d;
        QTest::newRow("a line beyond the bound still lands in a file of its own")
            << QStringList{"aaaa", QString(20, 'x'), "bbbb"} << b << QByteArray(20, 'x') + End;
    }
    void boundedWithOneOlderCopy()
    {
        QFETCH(QStringList, lines);
        QFETCH(QByteArray, current);
        QFETCH(QByteArray, older);
        QTemporaryDir dir;
        // The folder is made on the first line.
        platform::LogFile log(dir.filePath("Velmira Calibration/velmira-calibration.log"), 12);
        for (const QString &line : lines)
            QVERIFY(log.append(line));
        QCOMPARE(contents(log.path()), current);
        QCOMPARE(contents(log.olderPath()), older);
    }

    void unwritableIsReported()
    {
        QTemporaryDir dir;
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        platform::LogFile log(dir.filePath("file/velmira-calibration.log"));
        QVERIFY(!log.append("a line"));
    }
};

QTEST_GUILESS_MAIN(TestLogFile)
#include "tst_log_file.moc"
