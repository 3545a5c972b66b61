#include "mainwindow/Form.h"

#include "mainwindow/FormUi.h"
#include "platform/Platform.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPushButton>

void Form::setUpTrayMode()
{
    if (systray != 0) {
        createTrayIcon();
        return;
    }
    host.setAutostart(false, host.applicationFilePath());
}

void Form::createTrayIcon() {}

void Form::showWindow() {}
void Form::hideWindow() {}
void Form::exitWindow() {}
void Form::msgClicked() {}
void Form::activeWindow(QSystemTrayIcon::ActivationReason) {}

void Form::onButtonExit()
{
    if (systray == 0)
        QCoreApplication::exit(0);
}

void Form::closeEvent(QCloseEvent *) {}

void Form::timerEvent(QTimerEvent *) {}
