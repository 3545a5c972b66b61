#pragma once

#include <QString>

#include <optional>
#include <vector>

// Where the Windows program's "start at logon" value goes, as rules that build and are tested on every
// system; WindowsPlatform gathers the facts and carries out the writes.
namespace platform {

// One entry of a file's or folder's access list, the SID as a string ("S-1-5-32-544").
struct AccessEntry {
    enum class Kind { Allow, Deny, Other };
    Kind kind = Kind::Allow;
    QString sid;
    quint32 mask = 0;
    bool inheritOnly = false; // applies to the children only, not to the object itself
};

// The owner and access list of one file or folder. noList: a null access list, which lets everyone in.
struct ObjectSecurity {
    QString path;
    QString owner;
    bool noList = false;
    std::vector<AccessEntry> entries;
};

// Whether only administrators (and the system's own accounts) can change the object: its owner is one
// of them and no one else is allowed anything that changes its contents, its access list or owner, or
// removes or renames it. Deny entries are not weighed, so an unusual list errs on the side of "others
// may change it". Otherwise why not, for the log.
bool onlyAdministratorsChange(const ObjectSecurity &object, QString *why);

enum class RunHive { Machine, User };

// What the Run value of this start needs to know of the process and of its program.
struct RunFacts {
    bool elevated = false;
    // The program file and its folder each only changeable by administrators; else why not.
    bool programProtected = false;
    QString whyNotProtected;
};

// The Run key of one hive. write() and clear() give the registry's status.
class RunKeys {
public:
    virtual ~RunKeys() = default;
    virtual bool write(RunHive hive, const QString &value) = 0;
    // Whether the hive holds a value that starts something (a non-empty one).
    virtual bool startsSomething(RunHive hive) = 0;
};

// The machine's value runs for every user at logon, so it only names a program none of them can
// replace, and only an elevated process can write it: the machine's value then, else the user's own.
// Tray mode off writes an empty value there. When the machine's is written, a user's own value that
// would start a second copy is emptied. A refused machine write falls back to the user's. The choice and
// every refusal are logged on velmira.autostart. Returns the hive that holds the value, or nothing when
// every write was refused.
std::optional<RunHive> writeRunValue(RunKeys &keys, const RunFacts &facts, bool enabled, const QString &programPath);

} // namespace platform
