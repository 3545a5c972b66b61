// Runs the program's start-up on the fake system, reports what a user would see, then ends the
// program the way PROBE_ACTION says: "report" (exit(0) from outside), "close" (the window's close
// request) or "exit-button" (a click on the last button).
#include "FormFixture.h"
#include "ModalBoxes.h"
#include "ProbeOutput.h"

#include "app/Application.h"
#include "mainwindow/Form.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    platform::FakePlatform host;
    const QByteArray action = qgetenv("PROBE_ACTION");
    // PROBE_SETTINGS, when set, is the program's settings.ini.
    if (qEnvironmentVariableIsSet("PROBE_SETTINGS"))
        host.writeSettings(qgetenv("PROBE_SETTINGS"));

    // Every box is reported and answered with Ok; once the window is up, and no box, it is reported.
    std::unique_ptr<ModalPoller<QMessageBox>> poll;
    const auto answer = [](QMessageBox &box) {
        QStringList buttons;
        for (QAbstractButton *button : box.buttons())
            buttons << button->text().remove(QLatin1Char('&'));
        say(QStringLiteral("box|%1|%2|%3|%4")
                .arg(box.windowTitle(), box.text())
                .arg(box.icon())
                .arg(buttons.join(QLatin1Char(','))));
        box.button(QMessageBox::Ok)->click();
    };
    const auto meanwhile = [&] {
        if (Form *form = programWindow()) {
            say(QStringLiteral("window|%1|%2|%3")
                    .arg(form->isVisible() ? "shown" : "hidden", form->windowTitle(),
                         QCoreApplication::arguments().mid(1).join(QLatin1Char(' '))));
            poll->stop();
            if (action == "close")
                form->close();
            else if (action == "exit-button")
                QTest::mouseClick(form->findChild<QPushButton *>("pushButton_Exit"), Qt::LeftButton);
            else
                QCoreApplication::exit(0);
        }
    };
    poll = std::make_unique<ModalPoller<QMessageBox>>(answer, 100, meanwhile);
    FakeDesktopShell shell;
    const int code = runApplication(app, host, shell);
    say(QStringLiteral("exit|%1").arg(code));
    return code;
}
