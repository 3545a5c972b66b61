#include "FormFixture.h"
#include "ModalBoxes.h"
#include "ShowEvents.h"

#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QTest>

namespace {

// The override cursor's shape at this moment; nothing when none is set.
QString cursorNow()
{
    const QCursor *cursor = QApplication::overrideCursor();
    return cursor ? QString::number(int(cursor->shape())) : QStringLiteral("none");
}

const QString Busy = QString::number(int(Qt::WaitCursor));

} // namespace

// While a command holds the GUI thread in its settle waits, the busy cursor is up; it is gone before
// any box or dialog asks something of the user, and after the command.
class TestBusyCursor : public QObject {
    Q_OBJECT

private slots:
    void busyOnlyWhileSettling_data()
    {
        QTest::addColumn<QByteArray>("button");
        QTest::addColumn<int>("boxes");
        QTest::newRow("Remove Calibration") << QByteArray("pushButton_Clear") << 2; // confirm, outcome
        QTest::newRow("Change to Single Touch") << QByteArray("pushButton_Change") << 1;
        // The dialog (left at once by Escape), then the outcome box.
        QTest::newRow("5-Point Calibration") << QByteArray("pushButton_cali_5_2") << 2;
    }
    void busyOnlyWhileSettling()
    {
        QFETCH(QByteArray, button);
        QFETCH(int, boxes);
        FormFixture f("[config]\ncaliModeSelect=8\n");
        f.host.hidBackend.addController(64);
        f.host.hidBackend.addController(64); // two matching interfaces: two settle waits
        f.makeShown();
        QStringList atSleep;
        f.host.onSleep = [&](int) { atSleep << cursorNow(); };
        // The override cursor whenever a message box or the calibration dialog is shown.
        QStringList atShow;
        const ShowRecorder<QDialog> watch([&](QDialog &) { atShow << cursorNow(); });
        ModalBoxes answers;
        const ModalPoller<QWidget> escape([](QWidget &modal) { // leaves the calibration dialog as soon as it is up
            if (modal.inherits("Dialog"))
                QTest::keyClick(&modal, Qt::Key_Escape);
        });

        QVERIFY(QApplication::overrideCursor() == nullptr);
        QTest::mouseClick(f.button(button.constData()), Qt::LeftButton);

        QCOMPARE(atSleep, QStringList({Busy, Busy}));
        QCOMPARE(atShow, QStringList(boxes, QStringLiteral("none")));
        QCOMPARE(cursorNow(), QStringLiteral("none"));
    }
};

QTEST_MAIN(TestBusyCursor)
#include "tst_busy_cursor.moc"
