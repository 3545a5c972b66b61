// The KDE Plasma backend of the frame's mapping, run as the program runs it, inside the kernel stage's
// guest against the real KWin: maps the frame behind a hidraw node onto an output and prints
// "OUTCOME|reason" (Mapped, Unsupported, Failed, Elsewhere).
//
//     kde_mapping_probe /dev/hidrawN OUTPUT
#include "platform/screens/KdeMapping.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: kde_mapping_probe /dev/hidrawN OUTPUT\n");
        return 2;
    }
    platform::FrameDevice frame;
    frame.path = QString::fromLocal8Bit(argv[1]);
    platform::DesktopScreen screen;
    screen.name = QString::fromLocal8Bit(argv[2]);
    const platform::FrameMappingResult result = platform::kde::mapFrame(frame, screen, {screen});
    using Outcome = platform::FrameMappingResult::Outcome;
    const char *outcome = result.outcome == Outcome::Mapped        ? "Mapped"
                          : result.outcome == Outcome::Unsupported ? "Unsupported"
                          : result.outcome == Outcome::Failed      ? "Failed"
                                                                   : "Elsewhere";
    std::printf("%s|%s\n", outcome, qPrintable(result.reason));
    return 0;
}
