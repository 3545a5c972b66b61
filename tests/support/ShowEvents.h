#pragma once

#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPointer>

#include <functional>

// Calls back the moment a widget of type W is shown, before it is drawn: what the program had done, or
// held open, by the time a box or dialog asked something of the user. With firstShowOnly, a widget that
// is shown again counts once.
template <typename W>
class ShowRecorder : public QObject {
public:
    explicit ShowRecorder(std::function<void(W &)> atShow, bool firstShowOnly = false)
        : m_atShow(std::move(atShow)), m_firstShowOnly(firstShowOnly)
    {
        qApp->installEventFilter(this);
    }
    ~ShowRecorder() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        auto *widget = qobject_cast<W *>(watched);
        if (!widget)
            return false;
        if (m_firstShowOnly) {
            for (const QPointer<QObject> &seen : m_seen) {
                if (seen == watched)
                    return false;
            }
            m_seen.append(watched);
        }
        m_atShow(*widget);
        return false;
    }

private:
    std::function<void(W &)> m_atShow;
    bool m_firstShowOnly;
    QList<QPointer<QObject>> m_seen; // guarded: a later box may be made at a deleted one's address
};
