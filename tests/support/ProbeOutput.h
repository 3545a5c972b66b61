#pragma once

#include <QString>

#include <cstdio>

// One line of a probe's report on standard output, in UTF-8 as the tests read it, flushed at once so
// that a test sees it even when the program under the probe is then killed or crashes.
inline void say(const QString &line)
{
    std::fprintf(stdout, "%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}
