#pragma once

#include <QString>

// The window program's log file: where a desktop program's standard error reaches no one (Windows),
// its velmira.* lines and its notices are kept in a file as well.
namespace programlog {

// From now on every velmira.* message is also appended to the file at path, with its time; every
// message still goes on to the handler before. An empty path installs nothing.
void install(const QString &path);

// A notice of the start-up, "velmira-calibration: " and the text: on standard error, and in the log
// file when one is installed.
void notice(const QString &text);

} // namespace programlog
