// Builds the main window on the fake system, but with the real answer of GetVersionExW, and reports
// that answer and whether the touch-mode switch is enabled: "major|enabled".
#include "FakeDesktopShell.h"
#include "FakePlatform.h"

#include "mainwindow/Form.h"
#include "mainwindow/ProgramState.h"
#include "platform/WindowsPlatform.h"

#include <QApplication>
#include <QPushButton>

#include <cstdio>

namespace {

class RealVersionPlatform : public platform::FakePlatform {
public:
    std::optional<int> windowsMajorVersion() override { return platform::WindowsPlatform().windowsMajorVersion(); }
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    RealVersionPlatform host;
    FakeDesktopShell shell;
    ProgramState state;
    const Form form(host, shell, state);
    const std::optional<int> major = host.windowsMajorVersion();
    const bool enabled = form.findChild<QPushButton *>("pushButton_Change")->isEnabled();
    std::printf("%s|%s\n", major ? qPrintable(QString::number(*major)) : "none", enabled ? "enabled" : "disabled");
    return 0;
}
