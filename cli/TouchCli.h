#pragma once

#include <QStringList>

class QTextStream;

namespace platform {
class Platform;
}

// velmira-touch: the window's controller commands from a shell, on the same controller code.
namespace cli {

inline constexpr int ExitOk = 0;
inline constexpr int ExitUnreachable = 1; // no controller, or a write failed
inline constexpr int ExitFailed = 1;      // standard output could not be written
inline constexpr int ExitUsage = 2;       // a command line or a map that is not accepted

// Runs one command line (arguments[0] is the program) against host; what it prints goes to out and
// err, the controller's diagnostics to the logging category of the controller. Returns the exit code.
int runTouchCli(const QStringList &arguments, platform::Platform &host, QTextStream &out, QTextStream &err);

} // namespace cli
