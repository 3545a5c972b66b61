#pragma once

#include <QList>
#include <QPoint>
#include <QSize>
#include <QtGlobal>

#include <optional>

// One screen's full rectangle in virtual-desktop pixels.
struct ScreenRect {
    qint32 x = 0;
    qint32 y = 0;
    qint32 width = 0;
    qint32 height = 0;
    friend bool operator==(const ScreenRect &a, const ScreenRect &b)
    {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }
};

namespace placement {

// Centred horizontally, 0.382 of the free height below the top; both truncated toward zero.
QPoint spotOnScreen(const ScreenRect &screen, QSize window);

// First screen whose interior strictly contains the point; a point on a left or top edge is outside.
std::optional<int> screenContaining(const QList<ScreenRect> &screens, QPoint point);

// The screen after current, wrapping to 0; 0 also when the window is on no screen. count must be > 0.
int nextScreen(std::optional<int> current, int count);

} // namespace placement
