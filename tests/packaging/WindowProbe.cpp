// A Qt plugin that looks into a real, unmodified program from inside its process: loaded through
// QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=velmirawindowprobe, it waits for the first shown window,
// prints what a user would see of it on standard output and ends the program with exit code 0.
//   window|<title>
//   button|<caption>                  one line per visible button, top to bottom
//   icon|16=same 22=same ...          only with VELMIRA_PROBE_ICON set: the window icon against the
//                                     files that pattern names (%1 stands for the size)
// Nothing shown within 20 s: "nothing shown" and exit code 3.
#include "ProbeOutput.h"
#include "ShippedIcon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QGenericPlugin>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

QWidget *shownWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed())
            return widget;
    }
    return nullptr;
}

void report(QWidget *window)
{
    say(QStringLiteral("window|%1").arg(window->windowTitle()));
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
        if (button->isVisible())
            say(QStringLiteral("button|%1").arg(button->text()));
    }
    const QString pattern = qEnvironmentVariable("VELMIRA_PROBE_ICON");
    if (!pattern.isEmpty())
        say(QStringLiteral("icon|%1").arg(compareIconWithFiles(
                window->windowIcon(), [&](int size) { return pattern.arg(size); })));
}

class WindowProbe : public QObject {
public:
    WindowProbe()
    {
        m_clock.start();
        m_poll.setInterval(50);
        connect(&m_poll, &QTimer::timeout, this, [this] {
            if (QWidget *window = shownWindow()) {
                m_poll.stop();
                report(window);
                QCoreApplication::exit(0);
            } else if (m_clock.elapsed() > 20000) {
                m_poll.stop();
                say(QStringLiteral("nothing shown"));
                QCoreApplication::exit(3);
            }
        });
        m_poll.start();
    }

private:
    QTimer m_poll;
    QElapsedTimer m_clock;
};

} // namespace

class WindowProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "window_probe.json")

public:
    QObject *create(const QString &, const QString &) override { return new WindowProbe; }
};

#include "WindowProbe.moc"
