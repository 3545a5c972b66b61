#pragma once

#include <QPoint>
#include <QRect>

// Where the dialog puts its text and buttons for a given size: the label centred, 600 pixels wide,
// above 0.382 of the height, and the two buttons stacked 70 pixels apart from that height down.
namespace calibration {

struct DialogLayout {
    QRect label;
    QPoint save;
    QPoint notSave;
};

// buttonWidth is the current width of the buttons; they are centred on half of it.
DialogLayout dialogLayout(int width, int height, int buttonWidth);

} // namespace calibration
