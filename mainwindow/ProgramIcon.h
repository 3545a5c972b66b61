#pragma once

#include <QIcon>
#include <QList>

// The program's icon, the one the icon theme gets on install, built into the program so the window
// and the tray show it wherever the program runs from.
QIcon programIcon();

// The bitmap sizes the icon comes in (square, pixels).
QList<int> programIconSizes();
