/*
 * Two scope guards for long commands: one shows a wait cursor, the other filters events for the
 * whole application. Each constructor's change is undone in the destructor, so early returns are
 * covered too.
 */
#include "mainwindow/Quiet.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>

// Override cursors form a stack, so nested guards need no extra care.
BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

InputRefusal::InputRefusal(QObject *timerReceiver, const QList<QObject *> &senders) : timerReceiver(timerReceiver)
{
    blockers.reserve(size_t(senders.size()));
    // Each blocker restores its sender's earlier state when destroyed, so the senders must outlive
    // this object.
    for (QObject *sender : senders)
        blockers.emplace_back(sender);
    // A filter on the application object sees events before their receivers do.
    QCoreApplication::instance()->installEventFilter(this);
}

InputRefusal::~InputRefusal() { QCoreApplication::instance()->removeEventFilter(this); }

bool InputRefusal::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::ContextMenu:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::InputMethod:
        return true;
    case QEvent::Close:
        // A close event that is swallowed but left accepted would still close the window.
        event->ignore();
        return true;
    case QEvent::Timer:
        // Other objects' timers keep running.
        return watched == timerReceiver;
    // Everything else, painting included, goes through.
    default:
        return false;
    }
}
