#pragma once

#include <QIcon>

// The program's icon, the one the icon theme gets on install, built into the program so the window
// and the tray show it wherever the program runs from.
QIcon programIcon();
