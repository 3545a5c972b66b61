// The decision behind "Optimize Double-Click", against stores in memory: when nothing is written, that
// every store is written, also after one has refused, which outcome the window is told, and the line
// that names each store not saved and why.
#include "LogCapture.h"

#include "mousesettings/DoubleClickTuning.h"

#include <QTest>

using mousesettings::TuningResult;

Q_DECLARE_METATYPE(TuningResult)

namespace {

// A store that holds the targets or not, and takes a write or refuses it, with a reason or none; it
// counts the writes tried.
class MemoryStore : public platform::DoubleClickStore {
public:
    MemoryStore(QString name, bool holds, bool refuses, QString reason, int &writes)
        : m_name(std::move(name)), m_holds(holds), m_refuses(refuses), m_reason(std::move(reason)), m_writes(writes)
    {
    }

    QString name() const override { return m_name; }
    bool holdsTargets() override { return m_holds; }
    bool writeTargets() override
    {
        ++m_writes;
        return !m_refuses || refuse(m_reason);
    }

private:
    QString m_name;
    bool m_holds;
    bool m_refuses;
    QString m_reason;
    int &m_writes;
};

} // namespace

class TestDoubleClickTuning : public QObject {
    Q_OBJECT

private slots:
    // Each store as "h" (holds the targets) or "-" (does not), with "!" when it refuses a write, then
    // the reason it gives, if any. Store i is named "store i".
    void outcome_data()
    {
        QTest::addColumn<QStringList>("stores");
        QTest::addColumn<TuningResult>("result");
        QTest::addColumn<QList<int>>("writes"); // writes tried on each store
        QTest::addColumn<QStringList>("log");
        QTest::newRow("no store") << QStringList{} << TuningResult::AlreadyTuned << QList<int>{} << QStringList{};
        QTest::newRow("one holds") << QStringList{"h"} << TuningResult::AlreadyTuned << QList<int>{0} << QStringList{};
        QTest::newRow("all hold, one would refuse") << QStringList{"h", "h!full", "h"} << TuningResult::AlreadyTuned
                                                    << QList<int>{0, 0, 0} << QStringList{};
        QTest::newRow("one does not") << QStringList{"-"} << TuningResult::Tuned << QList<int>{1} << QStringList{};
        QTest::newRow("the last does not: all written") << QStringList{"h", "h", "-"} << TuningResult::Tuned
                                                        << QList<int>{1, 1, 1} << QStringList{};
        QTest::newRow("one refuses, without a reason")
            << QStringList{"-!"} << TuningResult::Refused << QList<int>{1}
            << QStringList{"velmira.doubleclick: store 0: not saved: the system gave no reason"};
        QTest::newRow("the first refuses, the rest are written")
            << QStringList{"-!the disk is full", "-", "h"} << TuningResult::Refused << QList<int>{1, 1, 1}
            << QStringList{"velmira.doubleclick: store 0: not saved: the disk is full"};
        QTest::newRow("two refuse: a line each")
            << QStringList{"-!locked", "h", "h!not a regular file"} << TuningResult::Refused << QList<int>{1, 1, 1}
            << QStringList{"velmira.doubleclick: store 0: not saved: locked",
                           "velmira.doubleclick: store 2: not saved: not a regular file"};
    }
    void outcome()
    {
        QFETCH(QStringList, stores);
        QFETCH(TuningResult, result);
        QFETCH(QList<int>, writes);
        QFETCH(QStringList, log);
        QList<int> tried(stores.size(), 0);
        std::vector<std::unique_ptr<platform::DoubleClickStore>> list;
        for (int i = 0; i < stores.size(); ++i) {
            const qsizetype mark = stores[i].indexOf('!');
            list.push_back(std::make_unique<MemoryStore>(QStringLiteral("store %1").arg(i), stores[i].startsWith('h'),
                                                         mark > 0, mark > 0 ? stores[i].mid(mark + 1) : QString(),
                                                         tried[i]));
        }

        LogCapture lines("velmira.doubleclick");
        QCOMPARE(mousesettings::tuneDoubleClick(list), result);
        QCOMPARE(tried, writes);
        QCOMPARE(lines.lines, log);
    }
};

QTEST_MAIN(TestDoubleClickTuning)
#include "tst_doubleclick_tuning.moc"
