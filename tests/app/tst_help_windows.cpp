#include "StartupProbe.h"

#include <QTest>

#include <string>

#include <windows.h>

namespace {

struct Started {
    HANDLE process = nullptr;
    DWORD id = 0;
};

enum class From {
    Console,          // a console program's child: standard handles and console as the system gives them
    ConsoleNoHandles, // the same, its standard handles set to none
    Explorer,         // detached: no console to attach to
};

// Starts the program as cmd.exe or Explorer starts a desktop program: no standard handles of ours.
Started startProgram(const QString &argument, From from, const char *name = "velmira-calibration.exe")
{
    const QString program = QDir::toNativeSeparators(StartupProbe::binary(name));
    std::wstring command = (QLatin1Char('"') + program + QStringLiteral("\" ") + argument).toStdWString();
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    if (from == From::ConsoleNoHandles)
        startup.dwFlags = STARTF_USESTDHANDLES; // and every handle null
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                          from == From::Explorer ? DETACHED_PROCESS : 0, nullptr, nullptr, &startup, &info))
        return {};
    ::CloseHandle(info.hThread);
    return {info.hProcess, info.dwProcessId};
}

// The exit code once the process has ended within the time, else -1 (and the process is ended).
long finish(Started &started, DWORD ms)
{
    DWORD code = 0;
    const bool ended = ::WaitForSingleObject(started.process, ms) == WAIT_OBJECT_0;
    if (!ended)
        ::TerminateProcess(started.process, 99);
    ::GetExitCodeProcess(started.process, &code);
    ::CloseHandle(started.process);
    started.process = nullptr;
    return ended ? long(code) : -1;
}

// The rows of this process's console that hold text, trailing blanks cut.
QStringList consoleRows()
{
    const HANDLE conout = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    if (conout == INVALID_HANDLE_VALUE)
        return {QStringLiteral("no console")};
    CONSOLE_SCREEN_BUFFER_INFO info = {};
    QStringList rows;
    if (::GetConsoleScreenBufferInfo(conout, &info)) {
        const int width = info.dwSize.X;
        std::wstring row(size_t(width), L' ');
        for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
            DWORD read = 0;
            if (::ReadConsoleOutputCharacterW(conout, row.data(), DWORD(width), COORD{0, y}, &read)) {
                const QString text = QString::fromWCharArray(row.data(), int(read)).trimmed();
                if (!text.isEmpty())
                    rows << text;
            }
        }
    }
    ::CloseHandle(conout);
    return rows;
}

struct Box {
    HWND window = nullptr;
    DWORD process = 0;
};

BOOL CALLBACK findBox(HWND window, LPARAM param)
{
    auto *box = reinterpret_cast<Box *>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    wchar_t title[64] = {};
    ::GetWindowTextW(window, title, 64);
    if (owner == box->process && std::wstring(title) == L"Velmira Calibration" && ::IsWindowVisible(window)) {
        box->window = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

// --help and --version of the desktop program as Windows users start it, which gives it no standard
// output: from a console, the text goes to that console; from Explorer, it comes in a message box.
// (Redirected to a file or a pipe, it goes there, as tst_startup checks.) Runs on a private X display,
// on which Wine draws the console and the box.
class TestHelpWindows : public QObject {
    Q_OBJECT

private slots:
    // Windows attaches no GUI program to a console, so the program attaches to its parent's. Wine
    // hands a GUI child its parent's console itself, with or without standard handles: the second
    // pair of rows is the one that needs the program to find that console without them.
    void fromAConsole_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("handles");
        QTest::addColumn<QStringList>("rows");
        for (const bool handles : {true, false}) {
            const QByteArray tag = handles ? "" : ", no standard handles";
            QTest::newRow("--version" + tag) << "--version" << handles << QStringList{"velmira-calibration 2.31"};
            QTest::newRow("--help" + tag) << "--help" << handles << QStringList{"Usage: velmira-calibration [-bg]"};
        }
    }
    void fromAConsole()
    {
        QFETCH(QString, argument);
        QFETCH(bool, handles);
        QFETCH(QStringList, rows);
        // A console of the test's own, empty, as a cmd.exe window is the program's parent's.
        ::FreeConsole();
        QVERIFY(::AllocConsole());
        Started started = startProgram(argument, handles ? From::Console : From::ConsoleNoHandles);
        QVERIFY(started.process);
        // It ends by itself: a message box would wait for the user.
        const long code = finish(started, 20000);
        const QStringList shown = consoleRows();
        ::FreeConsole();
        QCOMPARE(code, 0L);
        QCOMPARE(shown.mid(0, rows.size()), rows);
        if (argument == "--version")
            QCOMPARE(shown, rows);
        else
            QVERIFY2(shown.join(' ').contains("--version"), qPrintable(shown.join('\n')));
    }

    // velmira-touch in a console, whose code page is not UTF-8: its text, here the error that names a
    // command with letters beyond ASCII, must read in the console as it was meant.
    void touchTextInAConsole()
    {
        ::FreeConsole();
        QVERIFY(::AllocConsole());
        Started started = startProgram(QStringLiteral("Zürich-Ærø"), From::Console, "velmira-touch.exe");
        QVERIFY(started.process);
        const long code = finish(started, 20000);
        const QStringList shown = consoleRows();
        ::FreeConsole();
        QCOMPARE(code, 2L);
        QVERIFY2(shown.contains(QStringLiteral("velmira-touch: unknown command: Zürich-Ærø")),
                 qPrintable(shown.join('\n')));
    }

    void fromExplorer_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("start");
        QTest::newRow("--version") << "--version" << "velmira-calibration 2.31";
        QTest::newRow("--help") << "--help" << "Usage: velmira-calibration [-bg]\n";
    }
    void fromExplorer()
    {
        QFETCH(QString, argument);
        QFETCH(QString, start);
        Started started = startProgram(argument, From::Explorer);
        QVERIFY(started.process);
        Box box{nullptr, started.id};
        for (int i = 0; i < 400 && !box.window; ++i) {
            ::EnumWindows(findBox, reinterpret_cast<LPARAM>(&box));
            if (!box.window)
                QTest::qWait(50);
        }
        QString text;
        bool waiting = false;
        if (box.window) {
            wchar_t buffer[4096] = {};
            ::GetDlgItemTextW(box.window, 0xFFFF, buffer, 4096); // the box's text
            text = QString::fromWCharArray(buffer);
            waiting = ::WaitForSingleObject(started.process, 0) == WAIT_TIMEOUT;
            ::PostMessageW(box.window, WM_COMMAND, IDOK, 0);
        }
        const long code = finish(started, 20000);
        QVERIFY2(box.window, "no message box titled \"Velmira Calibration\"");
        QVERIFY(waiting); // until the user has read it
        QVERIFY2(text.startsWith(start), qPrintable(text));
        if (argument == "--version")
            QCOMPARE(text.trimmed(), start);
        else
            QVERIFY2(text.contains("  --version   show the version and exit"), qPrintable(text));
        QCOMPARE(code, 0L);
    }
};

QTEST_GUILESS_MAIN(TestHelpWindows)
#include "tst_help_windows.moc"
