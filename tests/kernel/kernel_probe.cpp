// The program on the real system (hidraw, sysfs, the real settings.ini beside this executable), played
// as a user would: once the main window is up, clicks the buttons named on the command line in turn,
// answers every box with Yes or Ok, and prints one line per box and per finished click.
//
//   PROBE_ACTIONS="ACTION..." kernel_probe     ACTION: clear | change | cali5
//
// (The actions come through the environment: any argument would start the program hidden.)
// Output: "box|<title>|<text>", "caption|<caption of the touch-mode button>" after each change,
// "done|<action>" after each click, "exit|<code>" at the end. With PROBE_UNPLUGGED=PATH, a calibration
// waits (up to 20 s) until PATH is gone before it touches the targets: the frame was pulled while the
// targets were up.
#include "app/Application.h"
#include "mainwindow/DesktopShell.h"
#include "platform/SystemPlatform.h"

#include "CalibrationDriver.h"
#include "ModalBoxes.h"
#include "ProbeOutput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

const char *buttonFor(const QString &action)
{
    if (action == QLatin1String("clear"))
        return "pushButton_Clear";
    if (action == QLatin1String("change"))
        return "pushButton_Change";
    if (action == QLatin1String("cali5"))
        return "pushButton_cali_5_2";
    return nullptr;
}

void waitUntilGone(const QString &path)
{
    QElapsedTimer clock;
    clock.start();
    while (QFileInfo::exists(path) && clock.elapsed() < 20000)
        QTest::qWait(20);
    say(QStringLiteral("unplugged|%1").arg(QFileInfo::exists(path) ? "no" : "yes"));
}

int play(Form &form, const QStringList &actions)
{
    ModalBoxes boxes;
    const QString unplugged = qEnvironmentVariable("PROBE_UNPLUGGED");
    DialogDriver dialogs([&](Dialog &dialog) {
        say(QStringLiteral("dialog|%1x%2").arg(dialog.width()).arg(dialog.height()));
        if (!unplugged.isEmpty())
            waitUntilGone(unplugged);
        tapThenSave(FiveTargets)(dialog);
    });
    size_t reported = 0;
    for (const QString &action : actions) {
        const char *name = buttonFor(action);
        QPushButton *button = name ? form.findChild<QPushButton *>(QLatin1String(name)) : nullptr;
        if (!button || !button->isVisible()) {
            say(QStringLiteral("missing|%1").arg(action));
            return 3;
        }
        QTest::mouseClick(button, Qt::LeftButton);
        for (; reported < boxes.seen.size(); ++reported)
            say(QStringLiteral("box|%1|%2").arg(boxes.seen[reported].title, boxes.seen[reported].text));
        if (action == QLatin1String("change"))
            say(QStringLiteral("caption|%1").arg(button->text()));
        say(QStringLiteral("done|%1").arg(action));
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    const QStringList actions = qEnvironmentVariable("PROBE_ACTIONS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const std::unique_ptr<platform::Platform> host = platform::createSystemPlatform();

    QTimer start;
    start.setInterval(50);
    QObject::connect(&start, &QTimer::timeout, [&] {
        Form *form = programWindow();
        if (!form || !form->isVisible() || !form->windowHandle() || !form->windowHandle()->isExposed())
            return;
        start.stop();
        QCoreApplication::exit(play(*form, actions));
    });
    start.start();
    QtDesktopShell desktop;
    const int code = runApplication(app, *host, desktop);
    say(QStringLiteral("exit|%1").arg(code));
    return code;
}
