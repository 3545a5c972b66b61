#include "mainwindow/Form.h"

#include "mainwindow/AppSettings.h"
#include "platform/Platform.h"

#include <QMessageBox>
#include <QPushButton>
#include <QSettings>

#include <algorithm>

namespace {

constexpr int TargetHeight = 100;
constexpr int TargetWidth = 100;
constexpr int TargetSpeed = 500;

// The Windows values under HKEY_CURRENT_USER\Control Panel\Mouse: each read as a decimal integer,
// all three written as strings.
class RegistryStore : public platform::DoubleClickStore {
public:
    explicit RegistryStore(std::unique_ptr<QSettings> settings) : m_settings(std::move(settings)) {}

    bool holdsTargets() override
    {
        // A missing value, or text that is not a decimal integer, reads as 0.
        const int height = settingToInt(m_settings->value(QStringLiteral("DoubleClickHeight")));
        const int width = settingToInt(m_settings->value(QStringLiteral("DoubleClickWidth")));
        const int speed = settingToInt(m_settings->value(QStringLiteral("DoubleClickSpeed")));
        return height == TargetHeight && width == TargetWidth && speed == TargetSpeed;
    }

    bool writeTargets() override
    {
        m_settings->setValue(QStringLiteral("DoubleClickHeight"), QString::number(TargetHeight));
        m_settings->setValue(QStringLiteral("DoubleClickWidth"), QString::number(TargetWidth));
        m_settings->setValue(QStringLiteral("DoubleClickSpeed"), QString::number(TargetSpeed));
        // On the store before a restart can be started, and its refusal known.
        m_settings->sync();
        return m_settings->status() == QSettings::NoError;
    }

private:
    std::unique_ptr<QSettings> m_settings;
};

} // namespace

// Sets the double-click tolerances to a 100 x 100 pixel rectangle and 500 ms in every store the system
// has: the registry on Windows, the desktops' own settings on Linux.
void Form::onButtonDblClick()
{
    std::vector<std::unique_ptr<platform::DoubleClickStore>> stores;
    if (std::unique_ptr<QSettings> registry = host.openMouseSettings())
        stores.push_back(std::make_unique<RegistryStore>(std::move(registry)));
    for (std::unique_ptr<platform::DoubleClickStore> &store :
         host.desktopDoubleClickStores({TargetWidth, TargetHeight, TargetSpeed}))
        stores.push_back(std::move(store));

    if (std::all_of(stores.begin(), stores.end(), [](const auto &store) { return store->holdsTargets(); })) {
        QMessageBox::information(this, QStringLiteral("OK"),
                                 QStringLiteral("Optimization finished, no need to repeat optimization."),
                                 QMessageBox::Ok, QMessageBox::NoButton);
        return;
    }

    // Every store is written, also after one has refused: each desktop that can take the values gets them.
    bool saved = true;
    for (const std::unique_ptr<platform::DoubleClickStore> &store : stores)
        saved = store->writeTargets() && saved;
    // A refused write is no reason to restart.
    if (!saved) {
        QMessageBox::warning(this, QStringLiteral("Error"), QStringLiteral("Double-click settings could not be saved."));
        return;
    }

    // Windows applies the values at the next logon. On Linux the settings daemons apply them at once and
    // only running GTK programs that read settings.ini need a new start.
    // Two buttons and no escape button: Escape and the close control leave the question open, so the
    // user must choose; Enter chooses the harmless one.
    QMessageBox question(QMessageBox::Information, QStringLiteral("OK"),
                         QStringLiteral("Double click optimistion ok, please restart computer."),
                         QMessageBox::NoButton, this);
    QPushButton *restartNow = question.addButton(QStringLiteral("Restart now"), QMessageBox::ActionRole);
    QPushButton *restartLater = question.addButton(QStringLiteral("Restart later"), QMessageBox::ActionRole);
    question.setDefaultButton(restartLater);
    question.setEscapeButton(static_cast<QAbstractButton *>(nullptr));
    question.exec();

    if (question.clickedButton() == restartNow)
        host.startRestart(this);
}
