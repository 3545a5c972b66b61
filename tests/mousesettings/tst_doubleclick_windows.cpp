#include "FakeDesktopShell.h"
#include "FakePlatform.h"
#include "ModalBoxes.h"
#include "WindowsRegistry.h"

#include "mainwindow/Form.h"
#include "mainwindow/ProgramState.h"
#include "platform/WindowsPlatform.h"

#include <QScopeGuard>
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

// The values Windows uses now, read as any program reads them.
QList<int> inForce()
{
    return {GetSystemMetrics(SM_CYDOUBLECLK), GetSystemMetrics(SM_CXDOUBLECLK), int(GetDoubleClickTime())};
}

// Puts values in force without storing them, as a value set since the last logon is.
bool putInForce(const QList<int> &values)
{
    return SystemParametersInfoW(SPI_SETDOUBLECLKHEIGHT, UINT(values[0]), nullptr, 0) &&
           SystemParametersInfoW(SPI_SETDOUBLECLKWIDTH, UINT(values[1]), nullptr, 0) &&
           SystemParametersInfoW(SPI_SETDOUBLECLICKTIME, UINT(values[2]), nullptr, 0);
}

} // namespace

// "Optimize Double-Click" against Windows' own mouse values: those in force and those stored under
// HKEY_CURRENT_USER\Control Panel\Mouse. What it reads as a number, that both must hold the targets
// before it calls them set, and that the tuning puts them in force at once and stores them as REG_SZ
// strings. The values are put back after each case.
class TestDoubleClickWindows : public QObject {
    Q_OBJECT

private slots:
    void registryValues_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QList<int>>("applied"); // height, width and time in force before
        QTest::addColumn<bool>("writes");
        const QList<int> tuned{100, 100, 500};
        const QList<int> narrow{4, 4, 500};
        QTest::newRow("strings 4, 4, 500") << QStringList{"sz:4", "sz:4", "sz:500"} << narrow << true;
        QTest::newRow("strings 100, 100, 500") << QStringList{"sz:100", "sz:100", "sz:500"} << tuned << false;
        QTest::newRow("numbers 100, 100, 500") << QStringList{"dword:100", "dword:100", "dword:500"} << tuned << false;
        // Stored since the last logon but not in force: set them, as a restart would.
        QTest::newRow("stored 100, 100, 500, in force 4, 4, 500")
            << QStringList{"sz:100", "sz:100", "sz:500"} << narrow << true;
        QTest::newRow("in force 100, 100, 500, stored 4, 4, 500")
            << QStringList{"sz:4", "sz:4", "sz:500"} << tuned << true;
        QTest::newRow("in force, time 400") << QStringList{"sz:100", "sz:100", "sz:500"} << QList<int>{100, 100, 400}
                                            << true;
        QTest::newRow("all missing") << QStringList{"missing", "missing", "missing"} << tuned << true;
        QTest::newRow("100px") << QStringList{"sz:100px", "sz:100", "sz:500"} << tuned << true;
        QTest::newRow("2^32 + 100 is no 100") << QStringList{"sz:4294967396", "sz:100", "sz:500"} << tuned << true;
        QTest::newRow("speed as a number 400") << QStringList{"sz:100", "sz:100", "dword:400"} << tuned << true;
    }
    void registryValues()
    {
        QFETCH(QStringList, before);
        QFETCH(QList<int>, applied);
        QFETCH(bool, writes);
        registry::Saved saved[] = {{HKEY_CURRENT_USER, MouseKey, Names[0]},
                                   {HKEY_CURRENT_USER, MouseKey, Names[1]},
                                   {HKEY_CURRENT_USER, MouseKey, Names[2]}};
        const QList<int> wereInForce = inForce();
        const auto putBack = qScopeGuard([&] { putInForce(wereInForce); });
        QVERIFY(putInForce(applied));
        QCOMPARE(inForce(), applied);
        for (int i = 0; i < 3; ++i) {
            if (const std::optional<registry::Value> value = parse(before[i]))
                QVERIFY(registry::write(HKEY_CURRENT_USER, MouseKey, Names[i], *value));
            else
                registry::remove(HKEY_CURRENT_USER, MouseKey, Names[i]);
            QCOMPARE(describe(registry::read(HKEY_CURRENT_USER, MouseKey, Names[i])), before[i]);
        }

        RegistryMousePlatform host;
        FakeDesktopShell shell;
        ProgramState state;
        Form form(host, shell, state);
        ModalBoxes boxes;
        boxes.answerNext("Restart later");
        QTest::mouseClick(form.findChild<QPushButton *>("pushButton_DblClick"), Qt::LeftButton);

        QStringList after;
        for (const wchar_t *name : Names)
            after << describe(registry::read(HKEY_CURRENT_USER, MouseKey, name));
        QCOMPARE(after, (writes ? QStringList{"sz:100", "sz:100", "sz:500"} : before));
        // In force at once, without a restart: what a double-click is measured against now.
        QCOMPARE(inForce(), (writes ? QList<int>{100, 100, 500} : applied));
        QCOMPARE(boxes.texts(), QStringList{writes ? "Double click optimistion ok, please restart computer."
                                                   : "Optimization finished, no need to repeat optimization."});
        QCOMPARE(host.restartsStarted, 0);
    }
};

QTEST_MAIN(TestDoubleClickWindows)
#include "tst_doubleclick_windows.moc"
