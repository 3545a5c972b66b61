// Stands in for Windows' touch screen set-up: writes the command line it was started with to
// started.txt beside itself, so a test can see that it ran, which copy and with what.
#include <windows.h>

#include <string>

int main()
{
    wchar_t self[MAX_PATH + 1] = {};
    const DWORD length = ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 2;
    std::wstring report(self, length);
    report.erase(report.find_last_of(L'\\') + 1);
    report += L"started.txt";
    const HANDLE file = ::CreateFileW(report.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 3;
    const std::wstring line = ::GetCommandLineW();
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0)
        ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), int(line.size()), utf8.data(), bytes, nullptr, nullptr);
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, utf8.data(), DWORD(utf8.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok ? 0 : 4;
}
