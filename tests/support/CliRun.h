#pragma once

#include "cli/TouchCli.h"
#include "platform/Platform.h"

#include "Reports.h"

#include <QByteArray>
#include <QStringList>
#include <QTextStream>

#include <vector>

// One run of velmira-touch and what it left.
struct CliRun {
    int code = -1;
    QString out;
    QString err;
};

// The program's code in this process, on the given system.
inline CliRun runCli(platform::Platform &host, const QStringList &arguments)
{
    CliRun run;
    QTextStream out(&run.out);
    QTextStream err(&run.err);
    run.code = cli::runTouchCli(QStringList{"velmira-touch"} + arguments, host, out, err);
    return run;
}

inline QStringList hexReports(const std::vector<QByteArray> &reports)
{
    QStringList list;
    for (const QByteArray &r : reports)
        list << QString::fromLatin1(r.toHex(' '));
    return list;
}
