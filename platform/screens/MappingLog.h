#pragma once

#include <QLoggingCategory>

// What the program did to the desktop's mapping of a frame onto a screen, and why not.
Q_DECLARE_LOGGING_CATEGORY(lcMapping)
