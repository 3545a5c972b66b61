/*
 * Measures captions against the widgets that carry them, for the main window's 13 buttons and for
 * the calibration dialog's two buttons and its label. Every check first pins the widget's size, or
 * for main window buttons the width, then compares it with the room the text needs. For buttons
 * the font family is checked as well, since a measurement made with a substitute font would say
 * nothing about the intended one. The windows are shown before measuring, because layout and style
 * polishing settle sizes and fonts only then.
 */
#include "FormFixture.h"

#include "calibration/Dialog.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

namespace {

// The room a caption needs on its button, measured with the font the button really got: the text's
// size plus the style's margins and frame.
QSize roomNeeded(const QPushButton *button, const QString &caption)
{
    // initFrom() copies the button's state, palette and font metrics, but not its caption; the
    // caption is passed in so that texts the button is not showing now can be measured too.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = caption;
    // Some styles reserve an extra frame around auto-default buttons, so leaving this out could
    // make the needed size too small.
    if (button->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    // With TextShowMnemonic an ampersand that marks a shortcut adds no width, as on the drawn
    // button.
    const QSize text = button->fontMetrics().size(Qt::TextShowMnemonic, caption);
    return button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button);
}

// Builds the failure text. The three strings go in through one arg() call, so a percent marker
// inside one of them is not filled by another; the numbers then take %4 to %7.
QString describe(const QWidget *w, const QString &caption, QSize needed)
{
    return QStringLiteral("%1 \"%2\" in %3: needs %4 x %5, has %6 x %7")
        .arg(w->objectName(), caption, QFontInfo(w->font()).family())
        .arg(needed.width())
        .arg(needed.height())
        .arg(w->width())
        .arg(w->height());
}

// The family the font resolved to is one the program asked for, the first or one of its fallbacks,
// not whatever fontconfig would have picked.
bool resolvedToAskedFamily(const QFont &font) { return font.families().contains(QFontInfo(font).family()); }

} // namespace

// No caption is clipped: each one, in the font the program really gets, fits its fixed-size button or
// label, the captions that replace others at run time included.
class TestCaptionsFit : public QObject {
    Q_OBJECT

private slots:
    // The first caption in a row is the one the button must show right after start; the others are
    // only measured, not set on the button.
    void mainWindowButtons_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("4-point 1") << QByteArray("pushButton_cali_4_1") << QStringList{"4-Point Calibration"};
        QTest::newRow("4-point 2") << QByteArray("pushButton_cali_4_2") << QStringList{"4-Point Calibration"};
        QTest::newRow("5-point 1") << QByteArray("pushButton_cali_5_1") << QStringList{"5-Point Calibration"};
        QTest::newRow("5-point 2") << QByteArray("pushButton_cali_5_2") << QStringList{"5-Point Calibration"};
        QTest::newRow("6-point 1") << QByteArray("pushButton_cali_6_1") << QStringList{"6-Point Calibration"};
        QTest::newRow("6-point 2") << QByteArray("pushButton_cali_6_2") << QStringList{"6-Point Calibration"};
        QTest::newRow("16-point 1") << QByteArray("pushButton_cali_16_1") << QStringList{"16-Point Calibration"};
        QTest::newRow("16-point 2") << QByteArray("pushButton_cali_16_2") << QStringList{"16-Point Calibration"};
        QTest::newRow("remove") << QByteArray("pushButton_Clear") << QStringList{"Remove Calibration"};
        QTest::newRow("touch mode") << QByteArray("pushButton_Change")
                                    << QStringList{"Change to Single Touch", "Change to single touch",
                                                   "Change to multi touch"};
        QTest::newRow("double click") << QByteArray("pushButton_DblClick") << QStringList{"Optimize Double-Click"};
        QTest::newRow("next screen") << QByteArray("pushButton_Screen") << QStringList{"Next Screen (Enter)"};
        QTest::newRow("exit") << QByteArray("pushButton_Exit") << QStringList{"Exit", "Hide to tray"};
    }
    void mainWindowButtons()
    {
        QFETCH(QByteArray, name);
        QFETCH(QStringList, captions);
        // This is the tightest case for height: of the column's 491 pixels, 2 go to margins and 72
        // to the 12 gaps of 6, which leaves 417 for 13 buttons, about 32 each. With fewer buttons
        // shown they grow, up to their maximum of 60. systray=0 makes the last button start as
        // Exit.
        FormFixture f("[config]\nsystray=0\ncaliModeSelect=255\n"); // all 13 buttons share the column
        f.makeShown();
        QPushButton *button = f.button(name.constData());
        QCOMPARE(button->width(), 229);
        QVERIFY2(resolvedToAskedFamily(button->font()), qPrintable(QFontInfo(button->font()).family()));
        QCOMPARE(button->text(), captions.first());
        for (const QString &caption : captions) {
            const QSize needed = roomNeeded(button, caption);
            QVERIFY2(needed.width() <= button->width() && needed.height() <= button->height(),
                     qPrintable(describe(button, caption, needed)));
        }
    }

    void calibrationDialog()
    {
        FormFixture f;
        // Declared after the fixture, so the dialog is destroyed before the fixture whose form it
        // was given.
        Dialog dialog(0, 0, 1366, 768, 5, 2, &f.make());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        for (const char *name : {"pushButton_Save", "pushButton_NotSave"}) {
            auto *button = dialog.findChild<QPushButton *>(QLatin1String(name));
            QCOMPARE(button->size(), QSize(161, 50));
            QVERIFY2(resolvedToAskedFamily(button->font()), qPrintable(QFontInfo(button->font()).family()));
            const QSize needed = roomNeeded(button, button->text());
            QVERIFY2(needed.width() <= button->width() && needed.height() <= button->height(),
                     qPrintable(describe(button, button->text(), needed)));
        }
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("label_Comment"));
        QCOMPARE(label->size(), QSize(600, 20));
        // The second text is the one that replaces the label's first text at run time.
        for (const QString &text : {label->text(), QStringLiteral("Save the calibration or not?")}) {
            // A label is measured by its bare text, without the style margins and frame that
            // roomNeeded() adds for a button.
            const QSize needed = label->fontMetrics().size(0, text);
            QVERIFY2(needed.width() <= label->width() && needed.height() <= label->height(),
                     qPrintable(describe(label, text, needed)));
        }
    }
};

QTEST_MAIN(TestCaptionsFit)
#include "tst_captions_fit.moc"
