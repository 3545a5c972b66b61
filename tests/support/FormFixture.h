#pragma once

#include "mainwindow/Form.h"
#include "mainwindow/ProgramState.h"
#include "FakeDesktopShell.h"
#include "FakePlatform.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QTest>

#include <memory>
#include <utility>

// The program's main window among the top-level widgets, for a test that started the program as a whole
// (runApplication); nothing before it is built.
inline Form *programWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<Form *>(widget))
            return form;
    }
    return nullptr;
}

// The entry of the window's tray menu with that text; nothing without a tray icon, a menu or the entry.
inline QAction *trayMenuAction(const QWidget &form, const QString &text)
{
    const auto *icon = form.findChild<QSystemTrayIcon *>();
    if (!icon || !icon->contextMenu())
        return nullptr;
    for (QAction *action : icon->contextMenu()->actions()) {
        if (action->text() == text)
            return action;
    }
    return nullptr;
}

// A main window on the fake system or on any of its kin that reach a real part (hidraw in a temporary
// tree, a real tray, the registry ...), with an optional settings.ini beside the fake program, on the
// fake desktop, and the state of a process that has just started. A host that needs arguments is made
// from those that follow std::in_place.
template <typename Host = platform::FakePlatform>
struct FormOn {
    Host host;
    FakeDesktopShell shell;
    ProgramState state;
    std::unique_ptr<Form> form;

    explicit FormOn(const QByteArray &settings = QByteArray(), bool writeSettings = true)
    {
        if (writeSettings && !settings.isNull())
            host.writeSettings(settings);
    }

    template <typename... HostArguments>
    explicit FormOn(std::in_place_t, HostArguments &&...arguments) : host(std::forward<HostArguments>(arguments)...)
    {
    }

    Form &make()
    {
        form = std::make_unique<Form>(host, shell, state);
        return *form;
    }

    // The window shown and exposed, as a user finds it; a window that never gets exposed fails the test.
    Form &makeShown()
    {
        make();
        return showExposed();
    }
    Form &showExposed()
    {
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            QTest::qFail("main window not exposed", __FILE__, __LINE__);
        return *form;
    }

    QPushButton *button(const char *name) const { return form->findChild<QPushButton *>(QLatin1String(name)); }

    // Captions of the buttons that are not hidden, top to bottom.
    QStringList visibleCaptions() const
    {
        QStringList captions;
        const char *names[] = {"pushButton_cali_4_1", "pushButton_cali_4_2", "pushButton_cali_5_1",
                               "pushButton_cali_5_2", "pushButton_cali_6_1", "pushButton_cali_6_2",
                               "pushButton_cali_16_1", "pushButton_cali_16_2", "pushButton_Clear",
                               "pushButton_Change", "pushButton_DblClick", "pushButton_Screen",
                               "pushButton_Exit"};
        for (const char *name : names) {
            QPushButton *b = button(name);
            if (b && !b->isHidden())
                captions << b->objectName() + QLatin1Char('=') + b->text();
        }
        return captions;
    }
};

using FormFixture = FormOn<>;
