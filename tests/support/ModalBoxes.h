#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <functional>
#include <vector>

// Looks at the active modal widget every few milliseconds, from inside the event loop that the code
// under test runs while the widget is up, and hands it to onModal when it is a W; on a look that finds
// none, calls meanwhile, if given.
template <typename W>
class ModalPoller : public QObject {
public:
    explicit ModalPoller(std::function<void(W &)> onModal, int intervalMs = 5,
                         std::function<void()> meanwhile = {})
        : m_onModal(std::move(onModal)), m_meanwhile(std::move(meanwhile))
    {
        m_timer.setInterval(intervalMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            if (auto *modal = qobject_cast<W *>(QApplication::activeModalWidget()))
                m_onModal(*modal);
            else if (m_meanwhile)
                m_meanwhile();
        });
        m_timer.start();
    }

    void stop() { m_timer.stop(); }

private:
    std::function<void(W &)> m_onModal;
    std::function<void()> m_meanwhile;
    QTimer m_timer;
};

// Answers the message boxes that the code under test opens, and records each one.
// Every box is answered by the next queued button text, or, when none is queued, by its Ok, Yes or
// first button, so a box that a test did not expect still closes and shows up in seen.
class ModalBoxes : public QObject {
public:
    struct Box {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
        QString defaultButton;
        QString answered;
    };

    ModalBoxes() = default;

    // The button (by its text) that answers the next box.
    void answerNext(const QString &buttonText) { m_answers.push_back(buttonText); }

    std::vector<Box> seen;

    QStringList texts() const
    {
        QStringList list;
        for (const Box &box : seen)
            list << box.text;
        return list;
    }

private:
    void answer(QMessageBox &modal)
    {
        if (&modal == m_current)
            return;
        QMessageBox *box = &modal;
        m_current = box;
        Box record{box->windowTitle(), box->text(), box->icon(), {}, {}, {}};
        for (QAbstractButton *button : box->buttons())
            record.buttons << button->text().remove(QLatin1Char('&'));
        if (box->defaultButton())
            record.defaultButton = box->defaultButton()->text().remove(QLatin1Char('&'));
        QAbstractButton *choice = nullptr;
        if (!m_answers.empty()) {
            const QString wanted = m_answers.front();
            m_answers.pop_front();
            for (QAbstractButton *button : box->buttons()) {
                if (button->text().remove(QLatin1Char('&')) == wanted)
                    choice = button;
            }
        }
        if (!choice)
            choice = box->button(QMessageBox::Ok);
        if (!choice)
            choice = box->button(QMessageBox::Yes);
        if (!choice && !box->buttons().isEmpty())
            choice = box->buttons().first();
        record.answered = choice ? choice->text().remove(QLatin1Char('&')) : QString();
        seen.push_back(record);
        if (choice)
            choice->click();
    }

    QPointer<QMessageBox> m_current;
    std::deque<QString> m_answers;
    ModalPoller<QMessageBox> m_poller{[this](QMessageBox &box) { answer(box); }};
};
