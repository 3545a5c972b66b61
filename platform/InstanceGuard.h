#pragma once

#include <QString>

#include <memory>

namespace platform {

// Excludes a second running instance of the program. The claim belongs to the process: when the process
// ends in any way, a crash or SIGKILL included, the system drops it, so a dead instance never blocks the
// next start.
class InstanceGuard {
public:
    // lockDirectory is where the lock lives on Linux; empty means the user's runtime folder.
    explicit InstanceGuard(const QString &key, const QString &lockDirectory = QString());
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    // True when this object now holds the claim; false when another process holds it or the system
    // refuses it.
    bool tryAcquire();

    // The folder the Linux lock goes to when none is given: $XDG_RUNTIME_DIR, else the temp folder.
    static QString defaultLockDirectory();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
