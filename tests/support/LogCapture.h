#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// What the controller adds, outside Windows, to a write it could not open for lack of access: where
// the udev rule that grants it comes from.
inline const QString kUdevRuleHint =
    QStringLiteral("; the udev rule 70-velmira-touch.rules gives the user at the seat access to the frame: the "
                   "package installs it in " VELMIRA_UDEV_RULES_DIR ", from a source tree copy "
                   "packaging/udev/70-velmira-touch.rules to /etc/udev/rules.d/, then replug the frame");

// Collects, while it lives, the messages logged under one category as "category: message"; the others
// go on to the handler before it.
class LogCapture {
public:
    explicit LogCapture(const char *category = "velmira.controller") : m_category(category)
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        LogCapture *self = s_current;
        if (self && context.category && self->m_category == context.category) {
            self->lines << QString::fromLatin1(context.category) + QStringLiteral(": ") + message;
            return;
        }
        if (self && self->m_previous)
            self->m_previous(type, context, message);
    }

    inline static LogCapture *s_current = nullptr;
    QByteArray m_category;
    QtMessageHandler m_previous = nullptr;
};
