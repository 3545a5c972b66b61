#pragma once

#include <QList>
#include <QObject>
#include <QSignalBlocker>

#include <vector>

// The busy cursor over every window of the program while alive: a command that holds the GUI thread
// in its settle waits then looks at work, not frozen.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

// While alive, the program can be drawn but not driven: the user's input and close requests reach no
// window, the given senders' signals reach no slot, and timer events do not reach timerReceiver. For a
// wait that keeps the event loop running.
class InputRefusal : public QObject {
public:
    InputRefusal(QObject *timerReceiver, const QList<QObject *> &senders);
    ~InputRefusal() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QObject *timerReceiver;
    std::vector<QSignalBlocker> blockers;
};
