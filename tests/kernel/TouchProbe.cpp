// A Qt plugin that watches a real, unmodified program from inside its process, for a test that plays it
// with real input devices: loaded through QT_PLUGIN_PATH and QT_QPA_GENERIC_PLUGINS=velmiratouchprobe,
// it prints on standard output what a user would see, so that the test knows where to touch. It sends
// no input of its own.
//   window|<class>|<title>|<x>,<y>,<width>,<height>   a top-level window came up (desktop pixels)
//   button|<caption>|<x>,<y>                           a button became visible, with its centre, or a
//                                                      visible one moved (its window went to another screen)
//   box|<title>|<text>                                 a message box came up
//   gone|<class>                                       a window reported before was hidden
// With VELMIRA_PROBE_TOUCHES set, also every touch event a widget receives, for looking into a case:
//   touch|<receiver class>|<event type>|<id>:<state>:<x>,<y> ...
#include <QAbstractButton>
#include <QApplication>
#include <QGenericPlugin>
#include <QMessageBox>
#include <QPointer>
#include <QTouchEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdio>

namespace {

void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

class TouchProbe : public QObject {
public:
    TouchProbe()
    {
        m_poll.setInterval(20);
        connect(&m_poll, &QTimer::timeout, this, [this] { look(); });
        m_poll.start();
        if (qEnvironmentVariableIsSet("VELMIRA_PROBE_TOUCHES"))
            qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::TouchBegin || t == QEvent::TouchUpdate || t == QEvent::TouchEnd || t == QEvent::TouchCancel) {
            QStringList points;
            for (const QEventPoint &p : static_cast<QTouchEvent *>(event)->points())
                points << QStringLiteral("%1:%2:%3,%4").arg(p.id()).arg(int(p.state())).arg(p.position().x()).arg(p.position().y());
            say(QStringLiteral("touch|%1|%2|%3").arg(QString::fromLatin1(receiver->metaObject()->className())).arg(int(t)).arg(points.join(QLatin1Char(' '))));
        }
        return false;
    }

private:
    void look()
    {
        for (int i = int(m_windows.size()) - 1; i >= 0; --i) {
            if (!m_windows[i] || !m_windows[i]->isVisible()) {
                say(QStringLiteral("gone|%1").arg(m_classes[i]));
                m_windows.removeAt(i);
                m_classes.removeAt(i);
            }
        }
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (!window->isVisible() || !window->windowHandle() || !window->windowHandle()->isExposed())
                continue;
            if (!m_windows.contains(window)) {
                m_windows.append(window);
                m_classes.append(QString::fromLatin1(window->metaObject()->className()));
                const QRect g = window->frameGeometry();
                say(QStringLiteral("window|%1|%2|%3,%4,%5,%6")
                        .arg(m_classes.last(), window->windowTitle())
                        .arg(g.x())
                        .arg(g.y())
                        .arg(g.width())
                        .arg(g.height()));
                if (auto *box = qobject_cast<QMessageBox *>(window))
                    say(QStringLiteral("box|%1|%2").arg(box->windowTitle(), box->text()));
            }
            for (QAbstractButton *button : window->findChildren<QAbstractButton *>()) {
                const bool shown = button->isVisible();
                const qsizetype known = m_buttons.indexOf(button);
                const QPoint centre = button->mapToGlobal(button->rect().center());
                if (shown && (known < 0 || m_centres[known] != centre)) {
                    if (known < 0) {
                        m_buttons.append(button);
                        m_centres.append(centre);
                    } else {
                        m_centres[known] = centre;
                    }
                    say(QStringLiteral("button|%1|%2,%3").arg(button->text()).arg(centre.x()).arg(centre.y()));
                } else if (!shown && known >= 0) {
                    m_buttons.removeAt(known);
                    m_centres.removeAt(known);
                }
            }
        }
        for (qsizetype i = m_buttons.size() - 1; i >= 0; --i) {
            if (!m_buttons[i]) {
                m_buttons.removeAt(i);
                m_centres.removeAt(i);
            }
        }
    }

    QTimer m_poll;
    QList<QPointer<QWidget>> m_windows;
    QStringList m_classes;
    QList<QPointer<QAbstractButton>> m_buttons;
    QList<QPoint> m_centres; // of m_buttons, as last said
};

} // namespace

class TouchProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "touch_probe.json")

public:
    QObject *create(const QString &, const QString &) override { return new TouchProbe; }
};

#include "TouchProbe.moc"
