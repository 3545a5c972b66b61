#include "mainwindow/ProgramIcon.h"

QIcon programIcon()
{
    // Bitmaps rather than the SVG: Qt's SVG icon engine is a plugin that need not be there.
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/velmira-calibration-%1.png").arg(size), QSize(size, size));
    return icon;
}
