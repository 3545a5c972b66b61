#pragma once

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QList>
#include <QObject>
#include <QTest>
#include <QTimerEvent>

// The intervals of the timers an object has running, as the event loop knows them.
inline QList<int> timerIntervals(QObject *object)
{
    QList<int> intervals;
    for (const QAbstractEventDispatcher::TimerInfo &timer : QAbstractEventDispatcher::instance()->registeredTimers(object))
        intervals << timer.interval;
    return intervals;
}

// Counts the timer events that reach a window, so a test can wait for the resolution watch's ticks
// instead of guessing with sleeps, or deal the ticks itself.
class TimerEventCounter : public QObject {
public:
    explicit TimerEventCounter(QObject *target) : m_target(target) { target->installEventFilter(this); }

    int count = 0;

    // Waits until n more timer events have been handled by the window.
    bool waitTicks(int n, int timeoutMs = 5000)
    {
        const int target = count + n;
        QElapsedTimer clock;
        clock.start();
        while (count < target && clock.elapsed() < timeoutMs)
            QTest::qWait(5); // the window's handler has run by the time qWait returns
        return count >= target;
    }

    // Delivers n ticks of the window's own timer at once, as the event loop does when one is due: no
    // waiting, and no real tick can come between them as long as the loop does not run. False when
    // the window has no timer or a tick did not reach it.
    bool tick(int n = 1)
    {
        const QList<QAbstractEventDispatcher::TimerInfo> timers =
            QAbstractEventDispatcher::instance()->registeredTimers(m_target);
        if (timers.isEmpty())
            return false;
        const int target = count + n;
        for (int i = 0; i < n; ++i) {
            QTimerEvent event(timers.first().timerId);
            QCoreApplication::sendEvent(m_target, &event);
        }
        return count == target;
    }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++count;
        return false;
    }

private:
    QObject *m_target;
};
