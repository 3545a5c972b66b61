#include "platform/stores/RunValue.h"

#include "platform/WindowsPlatform.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRunValue, "velmira.autostart")

namespace platform {

namespace {

// The accounts that may change what every user's logon runs: the system, the administrators and the
// installer service.
bool trusted(const QString &sid)
{
    return sid == QLatin1String("S-1-5-18") || sid == QLatin1String("S-1-5-32-544") ||
           sid == QLatin1String("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
}

// Rights that change a file's contents, a folder's files, the access list or the owner, or remove or
// rename the object: write data or add a file (0x2), append or add a folder (0x4), extended attributes
// (0x10), delete a child (0x40), delete (0x10000), write the access list (0x40000), take ownership
// (0x80000), generic all (0x10000000) and generic write (0x40000000).
constexpr quint32 ChangingRights = 0x2 | 0x4 | 0x10 | 0x40 | 0x10000 | 0x40000 | 0x80000 | 0x10000000 | 0x40000000;

QString hiveName(RunHive hive) { return hive == RunHive::Machine ? QStringLiteral("HKLM") : QStringLiteral("HKCU"); }

} // namespace

bool onlyAdministratorsChange(const ObjectSecurity &object, QString *why)
{
    const auto refuse = [&](const QString &reason) {
        if (why)
            *why = object.path + QStringLiteral(": ") + reason;
        return false;
    };
    if (object.noList)
        return refuse(QStringLiteral("no access list, everyone may change it"));
    for (const AccessEntry &entry : object.entries) {
        if (entry.kind == AccessEntry::Kind::Deny || entry.inheritOnly)
            continue;
        // An entry of a kind not read here may grant anything.
        const quint32 mask = entry.kind == AccessEntry::Kind::Other ? ChangingRights : entry.mask;
        if ((mask & ChangingRights) && !trusted(entry.sid))
            return refuse(QStringLiteral("%1 may change it (rights 0x%2)").arg(entry.sid).arg(mask, 0, 16));
    }
    // The owner may rewrite the list at any time.
    if (!trusted(object.owner))
        return refuse(QStringLiteral("owned by %1").arg(object.owner.isEmpty() ? QStringLiteral("nobody") : object.owner));
    return true;
}

std::optional<RunHive> writeRunValue(RunKeys &keys, const RunFacts &facts, bool enabled, const QString &programPath)
{
    const QString value = enabled ? windowsRunCommand(programPath) : QString();
    if (facts.elevated && facts.programProtected) {
        qCInfo(lcRunValue).noquote() << "the Run value goes to HKLM: an elevated start of" << programPath
                                     << "which only administrators can change";
        if (keys.write(RunHive::Machine, value)) {
            // A user's own value beside it would start a second copy at logon, which the first refuses.
            if (keys.startsSomething(RunHive::User) && !keys.write(RunHive::User, QString()))
                qCWarning(lcRunValue).noquote() << "the user's own Run value could not be emptied";
            return RunHive::Machine;
        }
        qCWarning(lcRunValue).noquote() << "writing the Run value to HKLM was refused; it goes to HKCU";
    } else if (!facts.elevated) {
        qCInfo(lcRunValue).noquote() << "the Run value goes to HKCU: this start is not elevated";
    } else {
        qCInfo(lcRunValue).noquote() << "the Run value goes to HKCU, not to every user's logon:" << facts.whyNotProtected;
    }
    if (keys.write(RunHive::User, value)) {
        if (keys.startsSomething(RunHive::Machine))
            qCInfo(lcRunValue).noquote() << "HKLM holds a Run value of an earlier elevated start too; only an elevated "
                                            "start of the protected copy can change it";
        return RunHive::User;
    }
    qCWarning(lcRunValue).noquote() << "writing the Run value to" << hiveName(RunHive::User)
                                    << "was refused: the program does not start at logon";
    return std::nullopt;
}

} // namespace platform
