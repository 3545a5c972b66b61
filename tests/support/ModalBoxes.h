#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <vector>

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

    ModalBoxes()
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start();
    }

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
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || box == m_current)
            return;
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

    QTimer m_timer;
    QPointer<QMessageBox> m_current;
    std::deque<QString> m_answers;
};
