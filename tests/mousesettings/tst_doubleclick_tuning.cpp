// The decision behind "Optimize Double-Click", against stores in memory: when nothing is written, that
// every store is written, also after one has refused, and which outcome the window is told.
#include "mousesettings/DoubleClickTuning.h"

#include <QTest>

using mousesettings::TuningResult;

Q_DECLARE_METATYPE(TuningResult)

namespace {

// A store that holds the targets or not, and takes a write or refuses it; it counts the writes tried.
class MemoryStore : public platform::DoubleClickStore {
public:
    MemoryStore(bool holds, bool refuses, int &writes) : m_holds(holds), m_refuses(refuses), m_writes(writes) {}

    bool holdsTargets() override { return m_holds; }
    bool writeTargets() override
    {
        ++m_writes;
        return !m_refuses;
    }

private:
    bool m_holds;
    bool m_refuses;
    int &m_writes;
};

} // namespace

class TestDoubleClickTuning : public QObject {
    Q_OBJECT

private slots:
    // Each store as "h" (holds the targets) or "-" (does not), with "!" when it refuses a write.
    void outcome_data()
    {
        QTest::addColumn<QStringList>("stores");
        QTest::addColumn<TuningResult>("result");
        QTest::addColumn<QList<int>>("writes"); // writes tried on each store
        QTest::newRow("no store") << QStringList{} << TuningResult::AlreadyTuned << QList<int>{};
        QTest::newRow("one holds") << QStringList{"h"} << TuningResult::AlreadyTuned << QList<int>{0};
        QTest::newRow("all hold, one would refuse") << QStringList{"h", "h!", "h"} << TuningResult::AlreadyTuned
                                                    << QList<int>{0, 0, 0};
        QTest::newRow("one does not") << QStringList{"-"} << TuningResult::Tuned << QList<int>{1};
        QTest::newRow("the last does not: all written") << QStringList{"h", "h", "-"} << TuningResult::Tuned
                                                        << QList<int>{1, 1, 1};
        QTest::newRow("one refuses") << QStringList{"-!"} << TuningResult::Refused << QList<int>{1};
        QTest::newRow("the first refuses, the rest are written")
            << QStringList{"-!", "-", "h"} << TuningResult::Refused << QList<int>{1, 1, 1};
        QTest::newRow("the last refuses") << QStringList{"-", "h!"} << TuningResult::Refused << QList<int>{1, 1};
    }
    void outcome()
    {
        QFETCH(QStringList, stores);
        QFETCH(TuningResult, result);
        QFETCH(QList<int>, writes);
        QList<int> tried(stores.size(), 0);
        std::vector<std::unique_ptr<platform::DoubleClickStore>> list;
        for (int i = 0; i < stores.size(); ++i)
            list.push_back(std::make_unique<MemoryStore>(stores[i].startsWith('h'), stores[i].endsWith('!'), tried[i]));

        QCOMPARE(mousesettings::tuneDoubleClick(list), result);
        QCOMPARE(tried, writes);
    }
};

QTEST_MAIN(TestDoubleClickTuning)
#include "tst_doubleclick_tuning.moc"
