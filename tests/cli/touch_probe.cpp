// velmira-touch's own code on the fake system with the real hidraw backend, against the temporary
// sysfs tree in PROBE_SYS and PROBE_DEV. PROBE_AS_USER=1 lets file permissions refuse it even as root.
#include "FakeSysfs.h"

#include "cli/TouchCli.h"

#include <QCoreApplication>
#include <QTextStream>

#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    HidrawPlatform host(qEnvironmentVariable("PROBE_SYS"), qEnvironmentVariable("PROBE_DEV"));
    std::unique_ptr<ScopedPermissionChecks> asUser;
    if (qEnvironmentVariable("PROBE_AS_USER") == QLatin1String("1"))
        asUser = std::make_unique<ScopedPermissionChecks>();
    QTextStream out(stdout);
    QTextStream err(stderr);
    return cli::runTouchCli(QCoreApplication::arguments(), host, out, err);
}
