/*
 * Pins the main window as a user meets it: which buttons a settings text brings up, their fonts
 * and sizes, where the window opens, and what clicks and keys do. Each test builds its own
 * FormFixture, puts settings and host state in place, calls make(), and then reads the result from
 * the widgets or from what the host recorded. No state passes from one test to the next, so they
 * can be run singly. Tests of layout, focus and input also show the window and wait for it, since
 * sizes and focus settle only then.
 */
#include "FormFixture.h"
#include "ModalBoxes.h"

#include <QFontInfo>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The mask is passed as text, not as a number, so that rows can hold spellings such as -1 or 0x88
// and test how the setting is parsed.
QByteArray settingsWith(const char *systray, const char *mask)
{
    return QByteArray("[config]\nsystray=") + systray + "\ncaliModeSelect=" + mask + "\n";
}

} // namespace

class TestForm : public QObject {
    Q_OBJECT

private slots:
    void withoutSettingsShowsFiveButtons()
    {
        FormFixture f;
        f.make();
        // Without settings no calibration button appears, the same picture as a mask of 0. Entries
        // have the form name=caption and come in column order.
        QCOMPARE(f.visibleCaptions(),
                 QStringList({"pushButton_Clear=Remove Calibration", "pushButton_Change=Change to Single Touch",
                              "pushButton_DblClick=Optimize Double-Click", "pushButton_Screen=Next Screen (Enter)",
                              "pushButton_Exit=Exit"}));
        QCOMPARE(f.form->objectName(), QStringLiteral("Form"));
        QCOMPARE(f.form->windowTitle(), QStringLiteral("Velmira Calibration"));
        QVERIFY(f.button("pushButton_Change")->isEnabled());
        // Tray mode off: the autostart entry is emptied, once.
        QCOMPARE(f.host.autostartWrites.size(), size_t(1));
        // One write with enabled false, not zero writes: an entry left from an earlier tray-mode
        // run has to be cleared even when the mode is off.
        QCOMPARE(f.host.autostartWrites[0].enabled, false);
    }

    // Each of the mask's low eight bits shows one button, counted in the order of the list below.
    // For example 8 is bit 3 and shows the fourth name, cali_5_2; 128 is bit 7 and shows the
    // eighth, cali_16_2; 136 is 128 + 8 and shows both.
    void calibrationMask_data()
    {
        QTest::addColumn<QByteArray>("mask");
        QTest::addColumn<QStringList>("calibrationButtons");
        const QStringList all{"pushButton_cali_4_1", "pushButton_cali_4_2", "pushButton_cali_5_1",
                              "pushButton_cali_5_2", "pushButton_cali_6_1", "pushButton_cali_6_2",
                              "pushButton_cali_16_1", "pushButton_cali_16_2"};
        QTest::newRow("8: 5-point") << QByteArray("8") << QStringList{"pushButton_cali_5_2"};
        QTest::newRow("128: 16-point") << QByteArray("128") << QStringList{"pushButton_cali_16_2"};
        QTest::newRow("136: both") << QByteArray("136") << QStringList{"pushButton_cali_5_2", "pushButton_cali_16_2"};
        QTest::newRow("255: all") << QByteArray("255") << all;
        // In two's complement -1 has every bit set, so the low eight give the same result as 255.
        QTest::newRow("-1: all bits") << QByteArray("-1") << all;
        QTest::newRow("256: bits above 7 do nothing") << QByteArray("256") << QStringList{};
        // Read as hexadecimal, 0x88 would be 136 and show two buttons; the empty list pins that
        // the prefix is not understood.
        QTest::newRow("hex prefix reads 0") << QByteArray("0x88") << QStringList{};
        QTest::newRow("3: the two 4-point") << QByteArray("3") << QStringList{"pushButton_cali_4_1", "pushButton_cali_4_2"};
    }
    void calibrationMask()
    {
        QFETCH(QByteArray, mask);
        QFETCH(QStringList, calibrationButtons);
        FormFixture f(settingsWith("0", mask.constData()));
        f.make();
        QStringList shown;
        for (const QString &entry : f.visibleCaptions()) {
            // Keeps the part before the equals sign, the object name, so this test does not depend
            // on captions.
            if (entry.startsWith("pushButton_cali_"))
                shown << entry.section('=', 0, 0);
        }
        QCOMPARE(shown, calibrationButtons);
        // The five command buttons stay whatever the mask is: the row for 136 expects 2 + 5 = 7
        // entries. This also catches an unexpected button whose name lacks the calibration prefix.
        QCOMPARE(f.visibleCaptions().size(), calibrationButtons.size() + 5);
    }

    void captionsAndFonts()
    {
        FormFixture f(settingsWith("0", "255"));
        f.make();
        QCOMPARE(f.visibleCaptions(),
                 QStringList({"pushButton_cali_4_1=4-Point Calibration", "pushButton_cali_4_2=4-Point Calibration",
                              "pushButton_cali_5_1=5-Point Calibration", "pushButton_cali_5_2=5-Point Calibration",
                              "pushButton_cali_6_1=6-Point Calibration", "pushButton_cali_6_2=6-Point Calibration",
                              "pushButton_cali_16_1=16-Point Calibration", "pushButton_cali_16_2=16-Point Calibration",
                              "pushButton_Clear=Remove Calibration", "pushButton_Change=Change to Single Touch",
                              "pushButton_DblClick=Optimize Double-Click", "pushButton_Screen=Next Screen (Enter)",
                              "pushButton_Exit=Exit"}));
        // family() gives back the name that was asked for, not the font the system found, so this
        // holds on machines without these fonts.
        QCOMPARE(f.button("pushButton_cali_4_2")->font().family(), QStringLiteral("新宋体"));
        QCOMPARE(f.button("pushButton_cali_5_2")->font().family(), QStringLiteral("MS Shell Dlg 2"));
        QCOMPARE(f.button("pushButton_Exit")->font().pointSize(), 12);
        QVERIFY(f.button("pushButton_Exit")->font().bold());
        QCOMPARE(f.button("pushButton_cali_5_1")->minimumSize(), QSize(209, 30));
        QVERIFY(f.button("pushButton_cali_4_2")->autoDefault());
        QVERIFY(!f.button("pushButton_cali_4_1")->autoDefault());
        QVERIFY(f.button("pushButton_cali_4_1")->autoFillBackground());
    }

    // One row per button, because family and minimum width differ between them: cali_5_1 alone has
    // 209 where the others have 229. What is the same for all of them is checked in the test body.
    void buttonProperties_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("minimumWidth");
        const QString shell = QStringLiteral("MS Shell Dlg 2");
        const QString song = QStringLiteral("新宋体");
        QTest::newRow("cali_4_1") << "pushButton_cali_4_1" << shell << 229;
        QTest::newRow("cali_4_2") << "pushButton_cali_4_2" << song << 229;
        QTest::newRow("cali_5_1") << "pushButton_cali_5_1" << shell << 209;
        QTest::newRow("cali_5_2") << "pushButton_cali_5_2" << shell << 229;
        QTest::newRow("cali_6_1") << "pushButton_cali_6_1" << song << 229;
        QTest::newRow("cali_6_2") << "pushButton_cali_6_2" << song << 229;
        QTest::newRow("cali_16_1") << "pushButton_cali_16_1" << song << 229;
        QTest::newRow("cali_16_2") << "pushButton_cali_16_2" << song << 229;
        QTest::newRow("Clear") << "pushButton_Clear" << song << 229;
        QTest::newRow("Change") << "pushButton_Change" << song << 229;
        QTest::newRow("DblClick") << "pushButton_DblClick" << shell << 229;
        QTest::newRow("Screen") << "pushButton_Screen" << song << 229;
        QTest::newRow("Exit") << "pushButton_Exit" << song << 229;
    }
    void buttonProperties()
    {
        QFETCH(QString, name);
        QFETCH(QString, family);
        QFETCH(int, minimumWidth);
        FormFixture f(settingsWith("0", "255"));
        // The mask of 255 brings up all calibration buttons, though the properties read here are
        // set on the buttons themselves and need no shown window.
        f.make();
        QPushButton *b = f.button(name.toLatin1().constData());
        QVERIFY(b);
        QCOMPARE(b->parentWidget()->objectName(), QStringLiteral("verticalLayoutWidget"));
        QCOMPARE(b->font().family(), family);
        QCOMPARE(b->font().pointSize(), 12);
        QCOMPARE(b->font().weight(), QFont::Bold);
        QVERIFY(!b->font().italic());
        QCOMPARE(b->minimumSize(), QSize(minimumWidth, 30));
        QCOMPARE(b->maximumSize(), QSize(229, 60));
        // Only cali_4_2 is auto-default. That decides who gets the Return key when a button has
        // focus, see enterThroughFocusedButtons().
        QCOMPARE(b->autoDefault(), name == "pushButton_cali_4_2");
        QVERIFY(!b->isFlat());
    }

    void windowAndColumnProperties()
    {
        FormFixture f;
        Form &form = f.make();
        QCOMPARE(form.font().pointSize(), 12);
        QCOMPARE(form.sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
        QCOMPARE(form.sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
        auto *layout = form.findChild<QVBoxLayout *>("verticalLayout");
        QVERIFY(layout);
        QCOMPARE(layout->spacing(), 6);
        QCOMPARE(layout->contentsMargins(), QMargins(6, 1, 6, 1));
        QCOMPARE(layout->sizeConstraint(), QLayout::SetDefaultConstraint);
        // No settings are given here, so only five buttons are visible, yet the layout holds all
        // 13: hidden buttons keep their place in it and just take no room.
        QCOMPARE(layout->count(), 13);
        QStringList order;
        for (int i = 0; i < layout->count(); ++i) {
            // Equal stretch lets the visible buttons share the column's height evenly, within
            // their minimum and maximum.
            QCOMPARE(layout->stretch(i), 1);
            order << layout->itemAt(i)->widget()->objectName();
        }
        QCOMPARE(order, QStringList({"pushButton_cali_4_1", "pushButton_cali_4_2", "pushButton_cali_5_1",
                                     "pushButton_cali_5_2", "pushButton_cali_6_1", "pushButton_cali_6_2",
                                     "pushButton_cali_16_1", "pushButton_cali_16_2", "pushButton_Clear",
                                     "pushButton_Change", "pushButton_DblClick", "pushButton_Screen",
                                     "pushButton_Exit"}));
    }

    void columnLayout()
    {
        FormFixture f(settingsWith("0", "255"));
        Form &form = f.make();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QCOMPARE(form.size(), QSize(380, 524));
        QCOMPARE(form.minimumSize(), QSize(380, 400));
        QCOMPARE(form.maximumSize(), QSize(380, 650));
        auto *column = form.findChild<QWidget *>("verticalLayoutWidget");
        QVERIFY(column);
        // The inner width follows from this rectangle: 241 less the left and right margins of 6
        // leaves 229, which is also the buttons' maximum width.
        QCOMPARE(column->geometry(), QRect(70, 20, 241, 491));
        // Every button fills the inner width, 5_1 with its smaller minimum included.
        for (QPushButton *b : column->findChildren<QPushButton *>()) {
            QCOMPARE(b->width(), 229);
            QVERIFY2(b->height() >= 30 && b->height() <= 60, qPrintable(b->objectName()));
        }
        // A taller window leaves the column where it is.
        form.resize(380, 650);
        QCOMPARE(column->geometry(), QRect(70, 20, 241, 491));
        // Both directions are clamped: 500 falls back to 380, where minimum and maximum width
        // meet, and 300 is raised to the minimum height of 400.
        form.resize(500, 300);
        QCOMPARE(form.size(), QSize(380, 400));
    }

    // The touch mode button is disabled for Windows major version 5 and enabled from 6 on; the
    // rows for 5 and 6 sit on either side of that limit.
    void windowsVersionRule_data()
    {
        QTest::addColumn<int>("major"); // -1: not Windows
        QTest::addColumn<bool>("enabled");
        QTest::newRow("not Windows") << -1 << true;
        QTest::newRow("XP, 5") << 5 << false;
        QTest::newRow("Vista, 6") << 6 << true;
        QTest::newRow("10") << 10 << true;
    }
    void windowsVersionRule()
    {
        QFETCH(int, major);
        QFETCH(bool, enabled);
        FormFixture f;
        // For -1 the host's version is left unset, which is how it reports a system other than
        // Windows. It has to be set before make(), as the form is built against the host.
        if (major >= 0)
            f.host.windowsMajor = major;
        f.make();
        QCOMPARE(f.button("pushButton_Change")->isEnabled(), enabled);
    }

    void startupPlacement()
    {
        FormFixture f;
        Form &form = f.make();
        // The place is already set before the window is shown; the second check makes sure that
        // showing it does not shift it.
        QCOMPARE(form.pos(), QPoint(770, 212));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // move() places the frame's corner; the arithmetic used the size without the frame.
        QCOMPARE(form.pos(), QPoint(770, 212));
        QCOMPARE(form.geometry().size(), QSize(380, 524));
    }

    void nextScreenOnOneScreenComesBack_data()
    {
        // Selects the way the command is given. Qt has separate key codes for Return and the
        // keypad's Enter, so each needs its own row.
        QTest::addColumn<int>("how");
        QTest::newRow("button") << 0;
        QTest::newRow("Return") << 1;
        QTest::newRow("keypad Enter") << 2;
    }
    void nextScreenOnOneScreenComesBack()
    {
        QFETCH(int, how);
        FormFixture f;
        Form &form = f.make();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Without this move the window would still be at its starting place, and the final check
        // would pass even if the command did nothing.
        form.move(100, 100); // dragged elsewhere on the screen
        QCOMPARE(form.pos(), QPoint(100, 100));
        if (how == 0)
            QTest::mouseClick(f.button("pushButton_Screen"), Qt::LeftButton);
        else
            QTest::keyClick(&form, how == 1 ? Qt::Key_Return : Qt::Key_Enter);
        QCOMPARE(form.pos(), QPoint(770, 212));
    }

    // Follows Return through a focused button. A push button that is not auto-default ignores the
    // key, Qt hands it to the parents, and the form treats it as Next Screen; an auto-default
    // button consumes it as a click. The window's position tells the two apart: (770, 212) means
    // the key reached the form, (100, 100) means it did not.
    void enterThroughFocusedButtons()
    {
        FormFixture f(settingsWith("0", "255"));
        Form &form = f.make();
        form.show();
        // A widget gets the keyboard focus only in the active window, so the window is activated
        // and waited for before setFocus().
        QApplication::setActiveWindow(&form);
        QVERIFY(QTest::qWaitForWindowActive(&form));

        // A button without auto-default passes Enter on to the window.
        f.button("pushButton_Clear")->setFocus();
        form.move(100, 100);
        QTest::keyClick(f.button("pushButton_Clear"), Qt::Key_Return);
        QCOMPARE(form.pos(), QPoint(770, 212));

        // The auto-default button takes it as a click on itself, which does nothing.
        f.button("pushButton_cali_4_2")->setFocus();
        // Moved away again, because the step before has just brought the window back to its
        // starting place.
        form.move(100, 100);
        QTest::keyClick(f.button("pushButton_cali_4_2"), Qt::Key_Return);
        QCOMPARE(form.pos(), QPoint(100, 100));

        // Other keys do nothing.
        QTest::keyClick(&form, Qt::Key_A);
        QTest::keyClick(&form, Qt::Key_Escape);
        QCOMPARE(form.pos(), QPoint(100, 100));
        // Escape must leave the window open, unlike in a QDialog, which closes on it by default.
        QVERIFY(form.isVisible());
    }

    // Clicks the six calibration buttons other than cali_5_2 and cali_16_2 and checks for every
    // trace a command could leave: a message box, a device enumeration, a settle wait, a moved or
    // closed window.
    void buttonsWithoutFunctionDoNothing()
    {
        FormFixture f(settingsWith("0", "255"));
        Form &form = f.make();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Set up before the first click, because a modal box runs its own event loop inside
        // mouseClick() and the test would not get control back until it was closed.
        ModalBoxes boxes;
        for (const char *name : {"pushButton_cali_4_1", "pushButton_cali_4_2", "pushButton_cali_5_1",
                                 "pushButton_cali_6_1", "pushButton_cali_6_2", "pushButton_cali_16_1"}) {
            QTest::mouseClick(f.button(name), Qt::LeftButton);
        }
        // Lets the event loop run for a moment, so that a box opened by a queued call or a short
        // timer would still be seen.
        QTest::qWait(50);
        QVERIFY(boxes.seen.empty());
        QCOMPARE(f.host.hidBackend.enumerations, 0);
        QVERIFY(f.host.sleeps.empty());
        QCOMPARE(form.pos(), QPoint(770, 212));
        QVERIFY(form.isVisible());
    }
};

// Widgets need a full QApplication, which this macro creates before it runs the private slots.
QTEST_MAIN(TestForm)
#include "tst_form.moc"
