/*
 * Runs the double-click button of the real form against the registry of the current user. Each
 * case writes three starting values, clicks the button, then compares the values left behind and
 * the message shown. Text such as "sz:100" stands for a registry value throughout: parse turns it
 * into one for the setup, and describe turns what is read back into text for the comparison.
 */
#include "FakeDesktopShell.h"
#include "FakePlatform.h"
#include "ModalBoxes.h"
#include "WindowsRegistry.h"

#include "mainwindow/Form.h"
#include "mainwindow/ProgramState.h"
#include "platform/WindowsPlatform.h"

#include <QTest>

namespace {

const wchar_t *const MouseKey = L"Control Panel\\Mouse";
// The order ties each name to its place in the test rows: height, width, speed.
const wchar_t *const Names[] = {L"DoubleClickHeight", L"DoubleClickWidth", L"DoubleClickSpeed"};

// The fake system, but with the user's real mouse settings in the registry.
class RegistryMousePlatform : public platform::FakePlatform {
public:
    // Only the stores come from the Windows platform. Restarts stay with the fake, which counts
    // them in restartsStarted.
    std::vector<std::unique_ptr<platform::DoubleClickStore>>
    doubleClickStores(const platform::DoubleClickTargets &targets) override
    {
        return m_windows.doubleClickStores(targets);
    }

private:
    platform::WindowsPlatform m_windows;
};

// "sz:text", "dword:n" or "missing", both ways.
std::optional<registry::Value> parse(const QString &text)
{
    // The text after the prefix is kept as it stands, so "sz:100px" stores "100px" and malformed
    // numbers can be tested.
    if (text.startsWith(QLatin1String("sz:")))
        return registry::Value{REG_SZ, text.mid(3), 0};
    if (text.startsWith(QLatin1String("dword:")))
        return registry::Value{REG_DWORD, QString(), text.mid(6).toULong()};
    return std::nullopt;
}

QString describe(const std::optional<registry::Value> &value)
{
    if (!value)
        return QStringLiteral("missing");
    if (value->type == REG_SZ)
        return QStringLiteral("sz:") + value->text;
    if (value->type == REG_DWORD)
        return QStringLiteral("dword:%1").arg(value->number);
    // Another type still gets a text of its own, so a comparison fails showing the type number
    // instead of passing as missing.
    return QStringLiteral("type %1").arg(value->type);
}

} // namespace

// "Optimize Double-Click" against HKEY_CURRENT_USER\Control Panel\Mouse itself: what it reads as a
// number, and that it writes REG_SZ strings. The values are put back after each case.
class TestDoubleClickWindows : public QObject {
    Q_OBJECT

private slots:
    void registryValues_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<bool>("writes");
        QTest::newRow("strings 4, 4, 500") << QStringList{"sz:4", "sz:4", "sz:500"} << true;
        QTest::newRow("strings 100, 100, 500") << QStringList{"sz:100", "sz:100", "sz:500"} << false;
        QTest::newRow("numbers 100, 100, 500") << QStringList{"dword:100", "dword:100", "dword:500"} << false;
        QTest::newRow("all missing") << QStringList{"missing", "missing", "missing"} << true;
        QTest::newRow("100px") << QStringList{"sz:100px", "sz:100", "sz:500"} << true;
        // 4294967396 cut to 32 bits would be 100, so this row fails if the reading wraps instead
        // of rejecting the value.
        QTest::newRow("2^32 + 100 is no 100") << QStringList{"sz:4294967396", "sz:100", "sz:500"} << true;
        QTest::newRow("speed as a number 400") << QStringList{"sz:100", "sz:100", "dword:400"} << true;
    }
    void registryValues()
    {
        QFETCH(QStringList, before);
        QFETCH(bool, writes);
        // Must come before the loop, which overwrites or removes the user's own values.
        registry::Saved saved[] = {{HKEY_CURRENT_USER, MouseKey, Names[0]},
                                   {HKEY_CURRENT_USER, MouseKey, Names[1]},
                                   {HKEY_CURRENT_USER, MouseKey, Names[2]}};
        for (int i = 0; i < 3; ++i) {
            if (const std::optional<registry::Value> value = parse(before[i]))
                QVERIFY(registry::write(HKEY_CURRENT_USER, MouseKey, Names[i], *value));
            else
                registry::remove(HKEY_CURRENT_USER, MouseKey, Names[i]);
            // Reading back proves the starting state, including a removal, whose result is not
            // checked above.
            QCOMPARE(describe(registry::read(HKEY_CURRENT_USER, MouseKey, Names[i])), before[i]);
        }

        RegistryMousePlatform host;
        FakeDesktopShell shell;
        ProgramState state;
        Form form(host, shell, state);
        ModalBoxes boxes;
        // Set before the click, because a modal box opened by the click holds up mouseClick until
        // it is answered.
        boxes.answerNext("Restart later");
        QTest::mouseClick(form.findChild<QPushButton *>("pushButton_DblClick"), Qt::LeftButton);

        QStringList after;
        for (const wchar_t *name : Names)
            after << describe(registry::read(HKEY_CURRENT_USER, MouseKey, name));
        // Without a write the types must survive too: "dword:100" stays a number. With one, all
        // three end as strings, even those that already matched.
        QCOMPARE(after, (writes ? QStringList{"sz:100", "sz:100", "sz:500"} : before));
        QCOMPARE(boxes.texts(), QStringList{writes ? "Double click optimistion ok, please restart computer."
                                                   : "Optimization finished, no need to repeat optimization."});
        QCOMPARE(host.restartsStarted, 0);
    }
};

QTEST_MAIN(TestDoubleClickWindows)
#include "tst_doubleclick_windows.moc"
