// Maps the frame 3c5a:7d12 onto the right-hand screen of the session, as the program hands screens to
// the system, and reports what came of it:
//   gnome_mapping_probe              through the Linux platform (the session's desktop decides)
//   gnome_mapping_probe --alike N    through GNOME's backend, told that N such frames are present
// Standard output: "screen: name|maker|model|serial|x,y wxh", "outcome: Mapped", "reason: ...".
#include "ProbeOutput.h"

#include "platform/LinuxPlatform.h"
#include "platform/screens/GnomeMapping.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

using namespace platform;

namespace {

DesktopScreen desktopScreen(const QScreen *screen)
{
    const QRect g = screen->geometry();
    return {screen->name(), screen->manufacturer(), screen->model(), screen->serialNumber(), g.x(), g.y(), g.width(), g.height()};
}

QString outcomeName(FrameMappingResult::Outcome outcome)
{
    switch (outcome) {
    case FrameMappingResult::Outcome::Mapped: return QStringLiteral("Mapped");
    case FrameMappingResult::Outcome::Unsupported: return QStringLiteral("Unsupported");
    case FrameMappingResult::Outcome::Failed: return QStringLiteral("Failed");
    case FrameMappingResult::Outcome::Elsewhere: return QStringLiteral("Elsewhere");
    }
    return QString();
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();

    std::vector<DesktopScreen> screens;
    for (const QScreen *screen : QGuiApplication::screens())
        screens.push_back(desktopScreen(screen));
    if (screens.size() < 2) {
        say(QStringLiteral("error: %1 screen(s), two wanted").arg(screens.size()));
        return 2;
    }
    const DesktopScreen right =
        *std::max_element(screens.begin(), screens.end(), [](const DesktopScreen &a, const DesktopScreen &b) { return a.x < b.x; });
    say(QStringLiteral("screen: %1|%2|%3|%4|%5,%6 %7x%8")
            .arg(right.name, right.manufacturer, right.model, right.serialNumber)
            .arg(right.x)
            .arg(right.y)
            .arg(right.width)
            .arg(right.height));

    // No such frame is plugged in here: the mapping is GNOME's setting, which holds for a frame to come.
    const FrameDevice frame{QStringLiteral("/dev/hidraw-none#0"), 0x3C5A, 0x7D12, {}};
    const int alike = int(args.indexOf(QStringLiteral("--alike")));
    FrameMappingResult result;
    if (alike > 0 && alike + 1 < args.size()) {
        result = gnome::mapFrame(frame, right, screens, args.at(alike + 1).toInt());
    } else {
        LinuxPlatform platform;
        result = platform.mapFrameToScreen(frame, right, screens);
    }
    say(QStringLiteral("outcome: ") + outcomeName(result.outcome));
    say(QStringLiteral("reason: ") + result.reason);
    return 0;
}
