// Finds the Linux desktop stores of the real system as the program does in this environment, writes
// each in turn and prints "stores=N", then one "wrote=0|1 holds=0|1" line for each store (and on standard
// error the name and reason of each store not written): for the choices made once per process (GLib's
// folders, GIO's settings backend), which a test makes in a process started for them.
#include "platform/LinuxPlatform.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    platform::LinuxPlatform system;
    const std::vector<std::unique_ptr<platform::DoubleClickStore>> stores =
        system.doubleClickStores({100, 100, 500});
    std::printf("stores=%zu\n", stores.size());
    for (const std::unique_ptr<platform::DoubleClickStore> &store : stores) {
        const bool wrote = store->writeTargets();
        // As the button's tuning says it, so a test can see which store refused and why.
        if (!wrote)
            std::fprintf(stderr, "velmira.doubleclick: %s: not saved: %s\n", qUtf8Printable(store->name()),
                         qUtf8Printable(store->failure()));
        std::printf("wrote=%d holds=%d\n", int(wrote), int(store->holdsTargets()));
    }
    return 0;
}
