#pragma once

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <QTest>

// Counts the timer events that reach a window, so a test can wait for the resolution watch's ticks
// instead of guessing with sleeps.
class TimerEventCounter : public QObject {
public:
    explicit TimerEventCounter(QObject *target) { target->installEventFilter(this); }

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

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Timer)
            ++count;
        return false;
    }
};
