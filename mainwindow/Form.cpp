#include "mainwindow/Form.h"

#include "controller/HID.h"
#include "controller/TouchController.h"
#include "mainwindow/AppSettings.h"
#include "mainwindow/FormUi.h"
#include "mainwindow/Placement.h"
#include "platform/Platform.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>
#include <QSettings>

Form::Form(platform::Platform &host, DesktopShell &desktop, ProgramState &state, QWidget *parent)
    : QWidget(parent), host(host), desktop(desktop), state(state), ui(std::make_unique<FormUi>())
{
    ui->setupUi(this);

    const AppSettings settings = readAppSettings(host);
    systray = settings.systray;
    caliModeSelect = settings.caliModeSelect;

    caliButtons = {ui->pushButton_cali_4_1, ui->pushButton_cali_4_2, ui->pushButton_cali_5_1,
                   ui->pushButton_cali_5_2, ui->pushButton_cali_6_1, ui->pushButton_cali_6_2,
                   ui->pushButton_cali_16_1, ui->pushButton_cali_16_2};
    for (int i = 0; i < caliButtons.size(); ++i) {
        if (!calibrationButtonEnabled(caliModeSelect, i))
            caliButtons[i]->hide();
    }

    setUpTrayMode();

    const std::optional<int> windowsMajor = host.windowsMajorVersion();
    if (windowsMajor && *windowsMajor < 6)
        ui->pushButton_Change->setEnabled(false);

    QList<ScreenRect> screens;
    collectScreens(screens);
    if (!screens.isEmpty())
        placeOnScreen(screens.first());

    // The desktops forget which screen a frame is mapped onto when X restarts or the frame is plugged
    // in again: every start (the tray mode's autostart at logon too) maps each frame back onto the
    // screen it was calibrated on, and tray mode does so again whenever the screens change.
    restoreMappings(QStringLiteral("start"));
    if (systray != 0)
        watchScreensForMapping();
}

Form::~Form() = default;

void Form::collectScreens(QList<ScreenRect> &list) const
{
    list.clear();
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect g = screen->geometry();
        list.append({g.left(), g.top(), g.width(), g.height()});
    }
}

void Form::placeOnScreen(const ScreenRect &screen) { move(placement::spotOnScreen(screen, geometry().size())); }

std::optional<int> Form::findWindowScreen(const QList<ScreenRect> &list) const
{
    return placement::screenContaining(list, geometry().topLeft());
}

void Form::onButtonScreen()
{
    QList<ScreenRect> screens;
    collectScreens(screens);
    if (screens.isEmpty())
        return;
    // The window's top-left corner decides which screen it counts as being on; when no screen
    // contains it, nextScreen() gets an empty optional.
    placeOnScreen(screens[placement::nextScreen(findWindowScreen(screens), int(screens.size()))]);
}

void Form::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Enter || event->key() == Qt::Key_Return)
        onButtonScreen();
}

// The buttons of variants the controller does not offer.
void Form::StartCalibrate_4_1() {}
void Form::StartCalibrate_4_2() {}
void Form::StartCalibrate_5_1() {}
void Form::StartCalibrate_6_1() {}
void Form::StartCalibrate_6_2() {}
void Form::StartCalibrate_16_1() {}
