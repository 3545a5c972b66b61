#include "mainwindow/Placement.h"

namespace placement {

QPoint spotOnScreen(const ScreenRect &screen, QSize window)
{
    const int x = screen.x + (screen.width - window.width()) / 2;
    // The truncation applies to the sum: -1080 + 212.392 gives -867, not -868.
    const int y = static_cast<int>(screen.y + static_cast<double>(screen.height - window.height()) * 0.382);
    return {x, y};
}

std::optional<int> screenContaining(const QList<ScreenRect> &screens, QPoint point)
{
    for (int i = 0; i < screens.size(); ++i) {
        const ScreenRect &s = screens[i];
        // 64-bit sums: a hostile geometry near INT_MAX must not overflow.
        const qint64 right = qint64(s.x) + s.width;
        const qint64 bottom = qint64(s.y) + s.height;
        if (s.x < point.x() && point.x() < right && s.y < point.y() && point.y() < bottom)
            return i;
    }
    return std::nullopt;
}

int nextScreen(std::optional<int> current, int count)
{
    if (current && *current + 1 < count)
        return *current + 1;
    return 0;
}

} // namespace placement
