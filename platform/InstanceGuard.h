#pragma once

#include <QString>
#include <QtGlobal>

#include <memory>

namespace platform {

// Excludes a second running instance of the program. The claim belongs to the process: when the process
// ends in any way, a crash or SIGKILL included, the system drops it, so a dead instance never blocks the
// next start.
class InstanceGuard {
public:
    enum class Claim {
        Acquired,      // this object now holds the claim
        HeldElsewhere, // another process holds it: another instance runs
        Unavailable,   // the system would not let us make the claim at all; failure() says why
    };

    // lockDirectory is where the lock lives on Linux; empty means the user's runtime folder, or, without
    // one, the user's private folder in the temporary folder (made and checked by tryAcquire).
    explicit InstanceGuard(const QString &key, const QString &lockDirectory = QString());
    ~InstanceGuard();
    InstanceGuard(const InstanceGuard &) = delete;
    InstanceGuard &operator=(const InstanceGuard &) = delete;

    Claim tryAcquire();
    // Why the last tryAcquire gave Unavailable, for the user; empty otherwise.
    QString failure() const;
    // Where the last tryAcquire put the lock instead of the session's runtime folder, and why, for the
    // user; empty when it went where it belongs.
    QString notice() const;

    // How Windows' answer to creating the guard's named mutex reads: made (handleMade) and new, made but
    // there before (ERROR_ALREADY_EXISTS, 183), or refused. A refusal for lack of access (5) is a mutex
    // an instance at another elevation made, whose access list keeps this one out: it runs.
    static Claim mutexClaim(bool handleMade, quint32 lastError);

    // The folder the Linux lock goes to when none is given: $XDG_RUNTIME_DIR when it is an absolute
    // path to a folder of this user's that no one else may enter, else privateLockDirectory().
    static QString defaultLockDirectory();
    // The user's own folder for the lock in the shared temporary folder ($TMPDIR when it is an absolute
    // path to a folder, else /tmp), named after the user id.
    static QString privateLockDirectory();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace platform
