/*
 * Builds the window's column of push buttons, labels them and connects each click to a slot of
 * Form. setupUi creates the widgets, puts them in the layout and then calls retranslateUi, so the
 * texts are set in one place and can be set again without rebuilding anything. The widgets belong
 * to the window through Qt's parent chain and are deleted with it; the members are plain pointers
 * to them. retranslateUi uses those pointers unchecked, so setupUi has to run first.
 */
#include "mainwindow/FormUi.h"

#include "mainwindow/FontFallbacks.h"
#include "mainwindow/Form.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kShellDlg = QStringLiteral("MS Shell Dlg 2");
const QString kSongTi = QStringLiteral("新宋体");

// The parent owns the returned button, so callers must not delete it. The button is not in any
// layout yet.
QPushButton *makeButton(QWidget *parent, const char *name, int minWidth, const QString &family)
{
    auto *button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(minWidth, 30);
    // A minWidth of 229 equals this maximum and so fixes the width; the height may still vary from
    // 30 to 60.
    button->setMaximumSize(229, 60);
    QFont font;
    font.setFamilies(familiesWithFallbacks(family));
    font.setPointSize(12);
    font.setBold(true);
    font.setItalic(false);
    button->setFont(font);
    return button;
}

} // namespace

void FormUi::setupUi(QWidget *window)
{
    if (window->objectName().isEmpty())
        window->setObjectName(QStringLiteral("Form"));
    window->resize(380, 524);
    window->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Minimum and maximum width are both 380, so the user can change only the height.
    window->setMinimumSize(380, 400);
    window->setMaximumSize(380, 650);
    QFont windowFont;
    windowFont.setPointSize(12);
    window->setFont(windowFont);

    // Not managed by a layout of the window: a taller or shorter window leaves the column in place.
    verticalLayoutWidget = new QWidget(window);
    verticalLayoutWidget->setObjectName(QStringLiteral("verticalLayoutWidget"));
    // The column ends at 20 + 491 = 511, inside the opening height of 524, and leaves 70 pixels on
    // the left and 69 on the right.
    verticalLayoutWidget->setGeometry(70, 20, 241, 491);

    verticalLayout = new QVBoxLayout(verticalLayoutWidget);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    verticalLayout->setSizeConstraint(QLayout::SetDefaultConstraint);
    // The side margins leave 241 - 12 = 229 pixels, the buttons' maximum width. In height, 491
    // less 2 for margins and 72 for the twelve gaps leaves 417, about 32 pixels for each of 13
    // buttons.
    verticalLayout->setContentsMargins(6, 1, 6, 1);

    QWidget *column = verticalLayoutWidget;
    pushButton_cali_4_1 = makeButton(column, "pushButton_cali_4_1", 229, kShellDlg);
    pushButton_cali_4_1->setAutoFillBackground(true);
    pushButton_cali_4_1->setAutoDefault(false);
    pushButton_cali_4_1->setFlat(false);
    pushButton_cali_4_2 = makeButton(column, "pushButton_cali_4_2", 229, kSongTi);
    // The one auto-default button: it takes Enter and Return as a click on itself.
    pushButton_cali_4_2->setAutoDefault(true);
    pushButton_cali_4_2->setFlat(false);
    pushButton_cali_5_1 = makeButton(column, "pushButton_cali_5_1", 209, kShellDlg);
    pushButton_cali_5_2 = makeButton(column, "pushButton_cali_5_2", 229, kShellDlg);
    pushButton_cali_6_1 = makeButton(column, "pushButton_cali_6_1", 229, kSongTi);
    pushButton_cali_6_2 = makeButton(column, "pushButton_cali_6_2", 229, kSongTi);
    pushButton_cali_16_1 = makeButton(column, "pushButton_cali_16_1", 229, kSongTi);
    pushButton_cali_16_2 = makeButton(column, "pushButton_cali_16_2", 229, kSongTi);
    pushButton_Clear = makeButton(column, "pushButton_Clear", 229, kSongTi);
    pushButton_Change = makeButton(column, "pushButton_Change", 229, kSongTi);
    pushButton_DblClick = makeButton(column, "pushButton_DblClick", 229, kShellDlg);
    pushButton_Screen = makeButton(column, "pushButton_Screen", 229, kSongTi);
    pushButton_Exit = makeButton(column, "pushButton_Exit", 229, kSongTi);

    // The order here is the order on screen, top to bottom. A new button must be listed too, or it
    // stays a child of the column that no layout places.
    QPushButton *const buttons[] = {
        pushButton_cali_4_1, pushButton_cali_4_2, pushButton_cali_5_1, pushButton_cali_5_2,
        pushButton_cali_6_1, pushButton_cali_6_2, pushButton_cali_16_1, pushButton_cali_16_2,
        pushButton_Clear, pushButton_Change, pushButton_DblClick, pushButton_Screen, pushButton_Exit,
    };
    for (QPushButton *button : buttons)
        verticalLayout->addWidget(button);
    // Equal stretch factors share the height evenly. They are set by index, so the buttons must be
    // in the layout already.
    for (int i = 0; i < verticalLayout->count(); ++i)
        verticalLayout->setStretch(i, 1);

    retranslateUi(window);

    // The cast is not checked at run time: a window of another class would give undefined
    // behaviour at the first click or earlier.
    auto *form = static_cast<Form *>(window);
    QObject::connect(pushButton_cali_4_1, &QPushButton::clicked, form, &Form::StartCalibrate_4_1);
    QObject::connect(pushButton_cali_4_2, &QPushButton::clicked, form, &Form::StartCalibrate_4_2);
    QObject::connect(pushButton_cali_5_1, &QPushButton::clicked, form, &Form::StartCalibrate_5_1);
    QObject::connect(pushButton_cali_5_2, &QPushButton::clicked, form, &Form::StartCalibrate_5_2);
    QObject::connect(pushButton_cali_6_1, &QPushButton::clicked, form, &Form::StartCalibrate_6_1);
    QObject::connect(pushButton_cali_6_2, &QPushButton::clicked, form, &Form::StartCalibrate_6_2);
    QObject::connect(pushButton_cali_16_1, &QPushButton::clicked, form, &Form::StartCalibrate_16_1);
    QObject::connect(pushButton_cali_16_2, &QPushButton::clicked, form, &Form::StartCalibrate_16_2);
    QObject::connect(pushButton_Clear, &QPushButton::clicked, form, &Form::onButtonClear);
    QObject::connect(pushButton_Change, &QPushButton::clicked, form, &Form::onButtonChange);
    QObject::connect(pushButton_DblClick, &QPushButton::clicked, form, &Form::onButtonDblClick);
    QObject::connect(pushButton_Screen, &QPushButton::clicked, form, &Form::onButtonScreen);
    QObject::connect(pushButton_Exit, &QPushButton::clicked, form, &Form::onButtonExit);

    // Connects slots named on_<object name>_<signal> to the children with those object names,
    // which is why the names are set before this call. The slots connected above do not follow
    // that pattern; one that did would run twice per click if it were also connected by hand.
    QMetaObject::connectSlotsByName(window);
}

void FormUi::retranslateUi(QWidget *window)
{
    // The lookup uses the context "Form", which translation files must use as well; a text without
    // a translation comes back unchanged.
    const auto tr = [](const char *text) { return QCoreApplication::translate("Form", text); };
    window->setWindowTitle(tr("Velmira Calibration"));
    pushButton_cali_4_1->setText(tr("4-Point Calibration"));
    pushButton_cali_4_2->setText(tr("4-Point Calibration"));
    pushButton_cali_5_1->setText(tr("5-Point Calibration"));
    pushButton_cali_5_2->setText(tr("5-Point Calibration"));
    pushButton_cali_6_1->setText(tr("6-Point Calibration"));
    pushButton_cali_6_2->setText(tr("6-Point Calibration"));
    pushButton_cali_16_1->setText(tr("16-Point Calibration"));
    pushButton_cali_16_2->setText(tr("16-Point Calibration"));
    pushButton_Clear->setText(tr("Remove Calibration"));
    pushButton_Change->setText(tr("Change to Single Touch"));
    pushButton_DblClick->setText(tr("Optimize Double-Click"));
    pushButton_Screen->setText(tr("Next Screen (Enter)"));
    pushButton_Exit->setText(tr("Exit"));
}
