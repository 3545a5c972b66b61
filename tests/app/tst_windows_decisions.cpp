/*
 * Runs tables of made-up system answers through four decisions of the platform layer: who can
 * change a folder, which Run key takes the autostart value, what a mutex attempt means, and how a
 * restart request ends. Qt Test calls each slot once per row of the table filled by the slot of
 * the same name with _data added. The answers come in as plain values, as an in-memory set of Run
 * keys or as lambdas, so no registry is written and no restart is asked for. Where the order of
 * calls matters, the fakes note each call and the slot compares that list and the captured log
 * lines with the row.
 */
#include "LogCapture.h"

#include "platform/InstanceGuard.h"
#include "platform/stores/RunValue.h"
#include "platform/WindowsRestart.h"

#include <QTest>

#include <map>

namespace {

using platform::AccessEntry;
using platform::RunHive;

// Accounts are SIDs in text form because the expected reasons quote them: a row with Users expects
// "S-1-5-32-545 may change it". A changed SID here must be changed in those texts too.
const QString System = QStringLiteral("S-1-5-18");
const QString Admins = QStringLiteral("S-1-5-32-544");
const QString Installer = QStringLiteral("S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464");
const QString Users = QStringLiteral("S-1-5-32-545");
const QString AuthenticatedUsers = QStringLiteral("S-1-5-11");
const QString SomeUser = QStringLiteral("S-1-5-21-1-2-3-1001");

// ReadExecute holds no right to change anything. Modify is ReadExecute with 0x10116 added, which
// brings delete (0x10000), write attributes (0x100), write extended attributes (0x10), append
// (0x4) and write (0x2).
constexpr quint32 ReadExecute = 0x1200a9;
constexpr quint32 Modify = 0x1301bf;
constexpr quint32 FullControl = 0x1f01ff;
constexpr quint32 GenericAll = 0x10000000;

// The Run keys of both hives in memory; a hive may refuse every write.
struct FakeRunKeys : platform::RunKeys {
    // A hive missing from either map reads as an empty value or as "does not refuse", since
    // operator[] adds a default entry. A test sets just what differs from a bare system.
    std::map<RunHive, QString> values;
    std::map<RunHive, bool> refuses;
    // Attempts in call order, refused ones included, as "HKLM=value" or "HKCU=value".
    QStringList writes;

    // The attempt is noted before the refusal is looked up, so a test can see that a hive was
    // tried and turned down. A refused write leaves the old value standing.
    bool write(RunHive hive, const QString &value) override
    {
        writes << QStringLiteral("%1=%2").arg(hive == RunHive::Machine ? "HKLM" : "HKCU", value);
        if (refuses[hive])
            return false;
        values[hive] = value;
        return true;
    }
    // An emptied value and one never written look the same here: neither starts anything. This is
    // why turning tray mode off can be a write of an empty string.
    bool startsSomething(RunHive hive) override { return !values[hive].isEmpty(); }
};

} // namespace

// Lets addColumn and QFETCH carry the struct through a QVariant-like table. The macro specializes
// a Qt template, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(platform::ObjectSecurity)

// What the Windows program decides from what the system tells it, where Wine tells only one answer:
// no elevation, no access lists of any weight, no refused restart.
class TestWindowsDecisions : public QObject {
    Q_OBJECT

private slots:
    // Program Files as Windows sets it up is administrators' alone; anything a user can write to,
    // take over or rename is not.
    void accessLists_data()
    {
        QTest::addColumn<platform::ObjectSecurity>("object");
        QTest::addColumn<bool>("protectedOnly");
        QTest::addColumn<QString>("why");
        // The rows share one path because accessLists puts it before the expected reason; a row
        // gives just the part after the colon.
        const auto object = [](const QString &owner, std::vector<AccessEntry> entries) {
            platform::ObjectSecurity o;
            o.path = QStringLiteral("C:\\Program Files\\Velmira Calibration");
            o.owner = owner;
            o.entries = std::move(entries);
            return o;
        };
        const AccessEntry systemFull{AccessEntry::Kind::Allow, System, FullControl, false};
        const AccessEntry adminsFull{AccessEntry::Kind::Allow, Admins, FullControl, false};
        const AccessEntry usersRead{AccessEntry::Kind::Allow, Users, ReadExecute, false};
        // The owner here is neither SYSTEM nor the administrators group but the installer's
        // service SID, which must count as an administrator both as owner and in the list.
        QTest::newRow("Program Files: installer, system, administrators, users read")
            << object(Installer, {{AccessEntry::Kind::Allow, Installer, FullControl, false}, systemFull, adminsFull,
                                  usersRead})
            << true << QString();
        // GenericAll to an unknown SID would normally fail the check. The last field, true in this
        // row alone, marks the entry as one handed down to children, so it grants nothing on the
        // folder itself.
        QTest::newRow("a creator-owner entry for children only")
            << object(Admins, {systemFull, adminsFull, usersRead,
                               {AccessEntry::Kind::Allow, QStringLiteral("S-1-3-0"), GenericAll, true}})
            << true << QString();
        QTest::newRow("users may modify: a Downloads-like folder")
            << object(Admins, {systemFull, adminsFull, {AccessEntry::Kind::Allow, Users, Modify, false}})
            << false << "S-1-5-32-545 may change it (rights 0x1301bf)";
        // One bit is enough: 0x2 on a folder lets its holder put new files beside the program. A
        // check that compared with the whole Modify mask would miss it.
        QTest::newRow("authenticated users may add files (0x2 alone)")
            << object(Admins, {systemFull, adminsFull, {AccessEntry::Kind::Allow, AuthenticatedUsers, 0x2, false}})
            << false << "S-1-5-11 may change it (rights 0x2)";
        // No write bit is set, but an owner can rewrite the access list and then grant himself the
        // rest.
        QTest::newRow("a user may take ownership (0x80000 alone)")
            << object(Admins, {adminsFull, {AccessEntry::Kind::Allow, SomeUser, 0x80000, false}})
            << false << "S-1-5-21-1-2-3-1001 may change it (rights 0x80000)";
        // The list alone would pass. The owner has to be judged separately, because Windows lets
        // an owner change the access list without any entry for him.
        QTest::newRow("owned by a user, the list as Program Files'")
            << object(SomeUser, {systemFull, adminsFull, usersRead}) << false << "owned by S-1-5-21-1-2-3-1001";
        // Deny entries are not subtracted from what an allow entry grants. The expected text is
        // therefore the same, full mask included, as in the Modify row without a deny.
        QTest::newRow("a deny entry does not make a user's write right safe")
            << object(Admins, {{AccessEntry::Kind::Deny, Users, Modify, false},
                               {AccessEntry::Kind::Allow, Users, Modify, false}})
            << false << "S-1-5-32-545 may change it (rights 0x1301bf)";
        // The entry carries rights 0, yet the reason names 0x500d0056, so an unread kind is judged
        // by an assumed mask and not by its own. That mask includes 0x2, 0x80000 and GenericAll,
        // and shares no bit with ReadExecute.
        QTest::newRow("an entry of a kind not read")
            << object(Admins, {adminsFull, {AccessEntry::Kind::Other, QStringLiteral("an entry of type 11"), 0, false}})
            << false << "an entry of type 11 may change it (rights 0x500d0056)";
        // A missing list and an empty one both leave entries empty but mean opposite things in
        // Windows: the first lets everyone in, the second nobody. Only noList tells them apart.
        platform::ObjectSecurity open = object(Admins, {});
        open.noList = true;
        QTest::newRow("no access list at all") << open << false << "no access list, everyone may change it";
    }
    void accessLists()
    {
        QFETCH(platform::ObjectSecurity, object);
        QFETCH(bool, protectedOnly);
        QFETCH(QString, why);
        QString reason;
        // The reason starts out empty and must stay so when the answer is true. On false it reads
        // path, colon, cause, the same form that runValue hands on as whyNotProtected.
        QCOMPARE(platform::onlyAdministratorsChange(object, &reason), protectedOnly);
        QCOMPARE(reason, why.isEmpty() ? QString() : object.path + ": " + why);
    }

    // Where the Run value goes and what is logged: the machine's only from an elevated start of a copy
    // only administrators can change; a refusal anywhere is said, and tray mode off empties the value
    // where it would go.
    void runValue_data()
    {
        QTest::addColumn<bool>("elevated");
        QTest::addColumn<bool>("programProtected");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QStringList>("before");  // "HKLM=..." or "HKCU=..." already there
        QTest::addColumn<QStringList>("refused"); // hives that refuse writes
        QTest::addColumn<QStringList>("writes");
        QTest::addColumn<QString>("holds"); // the hive writeRunValue names, or "none"
        QTest::addColumn<QStringList>("logged");
        // runValue passes the program with forward slashes, while the stored command has
        // backslashes, quotes around the path because of its spaces, and the -bg argument. The log
        // lines keep the forward slashes.
        const QString run = "\"C:\\Program Files\\Velmira Calibration\\velmira-calibration.exe\" -bg";
        const QString elevatedLine = "velmira.autostart: the Run value goes to HKLM: an elevated start of "
                                     "C:/Program Files/Velmira Calibration/velmira-calibration.exe which only "
                                     "administrators can change";
        const QString plainLine = "velmira.autostart: the Run value goes to HKCU: this start is not elevated";
        QTest::newRow("an ordinary start: the user's own")
            << false << true << true << QStringList{} << QStringList{} << QStringList{"HKCU=" + run} << "HKCU"
            << QStringList{plainLine};
        QTest::newRow("elevated, the installed copy: the machine's")
            << true << true << true << QStringList{} << QStringList{} << QStringList{"HKLM=" + run} << "HKLM"
            << QStringList{elevatedLine};
        // Windows runs the values of both hives at logon, so a leftover user value would start the
        // program a second time. It is emptied after the machine's write; in the row above, where
        // HKCU holds nothing, no such write is made.
        QTest::newRow("elevated, the installed copy, a user's value emptied")
            << true << true << true << QStringList{"HKCU=" + run} << QStringList{}
            << QStringList{"HKLM=" + run, "HKCU="} << "HKLM" << QStringList{elevatedLine};
        // Elevation alone is not enough. A machine value naming a file that a user can replace
        // would run that user's file at every other user's logon, administrators' included.
        QTest::newRow("elevated from a folder users can change: the user's own")
            << true << false << true << QStringList{} << QStringList{} << QStringList{"HKCU=" + run} << "HKCU"
            << QStringList{"velmira.autostart: the Run value goes to HKCU, not to every user's logon: "
                           "C:\\Users\\a\\Downloads: S-1-5-32-545 may change it (rights 0x1301bf)"};
        QTest::newRow("tray mode off, an ordinary start: the user's value emptied")
            << false << true << false << QStringList{"HKCU=" + run} << QStringList{} << QStringList{"HKCU="}
            << "HKCU" << QStringList{plainLine};
        // The hive is chosen the same way whether the value is set or emptied. HKCU holds nothing
        // here and gets no write.
        QTest::newRow("tray mode off, elevated installed copy: the machine's emptied")
            << true << true << false << QStringList{"HKLM=" + run} << QStringList{} << QStringList{"HKLM="}
            << "HKLM" << QStringList{elevatedLine};
        // Both attempts appear in writes, in this order, because the fake notes a refused one too.
        // The result names HKCU, where the value ended up, not HKLM, which was chosen first.
        QTest::newRow("the machine's refused: the user's instead")
            << true << true << true << QStringList{} << QStringList{"HKLM"} << QStringList{"HKLM=" + run, "HKCU=" + run}
            << "HKCU"
            << QStringList{elevatedLine, "velmira.autostart: writing the Run value to HKLM was refused; it goes to HKCU"};
        // There is no further hive to fall back on, so the result is an empty optional, shown as
        // "none", and HKLM is not tried.
        QTest::newRow("the user's refused: said, not ignored")
            << false << true << true << QStringList{} << QStringList{"HKCU"} << QStringList{"HKCU=" + run} << "none"
            << QStringList{plainLine, "velmira.autostart: writing the Run value to HKCU was refused: the program "
                                      "does not start at logon"};
        // The HKLM value stays, and writes shows no attempt on it from a start that is not
        // elevated. HKCU is written all the same, so the log has to mention that both now exist.
        QTest::newRow("an earlier elevated start's machine value: said")
            << false << true << true << QStringList{"HKLM=" + run} << QStringList{} << QStringList{"HKCU=" + run}
            << "HKCU"
            << QStringList{plainLine, "velmira.autostart: HKLM holds a Run value of an earlier elevated start too; "
                                      "only an elevated start of the protected copy can change it"};
    }
    void runValue()
    {
        QFETCH(bool, elevated);
        QFETCH(bool, programProtected);
        QFETCH(bool, enabled);
        QFETCH(QStringList, before);
        QFETCH(QStringList, refused);
        QFETCH(QStringList, writes);
        QFETCH(QString, holds);
        QFETCH(QStringList, logged);
        FakeRunKeys keys;
        // The map is filled directly, not through write, so that this setup does not show up in
        // keys.writes. section('=', 1) keeps everything after the first equals sign, even if the
        // value has more of them.
        for (const QString &value : before)
            keys.values[value.startsWith("HKLM") ? RunHive::Machine : RunHive::User] = value.section('=', 1);
        for (const QString &hive : refused)
            keys.refuses[hive == "HKLM" ? RunHive::Machine : RunHive::User] = true;
        platform::RunFacts facts;
        facts.elevated = elevated;
        facts.programProtected = programProtected;
        // The text must match the log line expected by the one row that has programProtected
        // false.
        if (!programProtected)
            facts.whyNotProtected = "C:\\Users\\a\\Downloads: S-1-5-32-545 may change it (rights 0x1301bf)";
        // The capture has to exist before writeRunValue runs, or its lines would be missed.
        LogCapture log("velmira.autostart");
        const std::optional<RunHive> result = platform::writeRunValue(
            keys, facts, enabled, "C:/Program Files/Velmira Calibration/velmira-calibration.exe");
        QCOMPARE(keys.writes, writes);
        QCOMPARE(result ? QString(*result == RunHive::Machine ? "HKLM" : "HKCU") : QString("none"), holds);
        QCOMPARE(log.lines, logged);
    }

    // The guard's named mutex: an instance at another elevation keeps this one out of its mutex,
    // which Windows answers as access denied; that is a running instance, not a missing guard.
    void guardMutex_data()
    {
        QTest::addColumn<bool>("handleMade");
        QTest::addColumn<quint32>("lastError");
        QTest::addColumn<platform::InstanceGuard::Claim>("claim");
        using Claim = platform::InstanceGuard::Claim;
        // Creating a named mutex that already exists still gives a handle, so the handle alone
        // does not prove a first instance; error 183 does the telling. Without a handle, 5 still
        // means somebody holds the name, while 6 leaves the question open.
        QTest::newRow("made anew") << true << quint32(0) << Claim::Acquired;
        QTest::newRow("there already, same elevation") << true << quint32(183) << Claim::HeldElsewhere;
        QTest::newRow("access denied: an elevated instance's") << false << quint32(5) << Claim::HeldElsewhere;
        QTest::newRow("the name taken by another kind of object") << false << quint32(6) << Claim::Unavailable;
    }
    void guardMutex()
    {
        QFETCH(bool, handleMade);
        QFETCH(quint32, lastError);
        QFETCH(platform::InstanceGuard::Claim, claim);
        QCOMPARE(platform::InstanceGuard::mutexClaim(handleMade, lastError), claim);
    }

    // The restart: a user without the shutdown right is told why, and nothing more is asked of the
    // system; a refused request gives the system's own reason.
    void restart_data()
    {
        QTest::addColumn<quint32>("privilege");
        QTest::addColumn<quint32>("initiate");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("logged");
        // With both codes 0 nothing is described: describe is called for a failure alone, and the
        // reason stays empty.
        QTest::newRow("granted") << quint32(0) << quint32(0) << true << QString() << QStringList{"privilege", "initiate"}
                                 << QStringList{"velmira.restart: the restart has begun"};
        // The initiate column would report success, so it is the calls list that proves the
        // restart was never requested after the privilege failed.
        QTest::newRow("no shutdown right") << quint32(1300) << quint32(0) << false << "text of 1300"
                                           << QStringList{"privilege", "describe 1300"}
                                           << QStringList{"velmira.restart: enabling the shutdown privilege was "
                                                          "refused: error 1300 text of 1300"};
        QTest::newRow("the request refused") << quint32(0) << quint32(5) << false << "text of 5"
                                             << QStringList{"privilege", "initiate", "describe 5"}
                                             << QStringList{"velmira.restart: the restart was refused: error 5 text of 5"};
        // A shutdown that is already scheduled still counts as not started by this request, and is
        // reported like any other refusal.
        QTest::newRow("a shutdown already under way") << quint32(0) << quint32(1190) << false << "text of 1190"
                                                      << QStringList{"privilege", "initiate", "describe 1190"}
                                                      << QStringList{"velmira.restart: the restart was refused: "
                                                                     "error 1190 text of 1190"};
    }
    void restart()
    {
        QFETCH(quint32, privilege);
        QFETCH(quint32, initiate);
        QFETCH(bool, ok);
        QFETCH(QString, reason);
        QFETCH(QStringList, calls);
        QFETCH(QStringList, logged);
        QStringList made;
        platform::RestartCalls system;
        // The lambdas capture the row's values and the made list by reference, so system must not
        // be used after this slot returns.
        system.enablePrivilege = [&] { made << "privilege"; return privilege; };
        system.initiate = [&] { made << "initiate"; return initiate; };
        // The made-up text repeats its code, which shows that the reason came from describing that
        // very error: 5 gives "text of 5".
        system.describe = [&](quint32 code) {
            made << QStringLiteral("describe %1").arg(code);
            return QStringLiteral("text of %1").arg(code);
        };
        LogCapture log("velmira.restart");
        const platform::RestartResult result = platform::restartThrough(system);
        QCOMPARE(result.started, ok);
        QCOMPARE(result.reason, reason);
        QCOMPARE(made, calls);
        QCOMPARE(log.lines, logged);
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display. The moc include below
// it is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestWindowsDecisions)
#include "tst_windows_decisions.moc"
