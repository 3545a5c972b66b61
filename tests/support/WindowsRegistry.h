#pragma once

#include <QString>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <windows.h>

// Whether the tests run under Wine, in a prefix of their own rather than on a real machine: only there
// may a test write machine-wide values, or set the Windows version a program is told.
inline bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

// Registry values read and written with the system's own calls rather than through Qt, so a test sees
// what any other Windows program would.
namespace registry {

struct Value {
    DWORD type = REG_NONE;
    QString text;     // REG_SZ
    DWORD number = 0; // REG_DWORD
};

inline std::optional<Value> read(HKEY root, const wchar_t *key, const wchar_t *name)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &handle) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD type = REG_NONE;
    DWORD size = 0;
    std::optional<Value> result;
    if (RegQueryValueExW(handle, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
        std::vector<BYTE> data(size + sizeof(wchar_t));
        if (RegQueryValueExW(handle, name, nullptr, &type, data.data(), &size) == ERROR_SUCCESS) {
            Value value;
            value.type = type;
            if (type == REG_SZ) {
                std::wstring text(reinterpret_cast<const wchar_t *>(data.data()), size / sizeof(wchar_t));
                while (!text.empty() && text.back() == L'\0')
                    text.pop_back();
                value.text = QString::fromStdWString(text);
            } else if (type == REG_DWORD && size == sizeof(DWORD)) {
                std::memcpy(&value.number, data.data(), sizeof(DWORD));
            }
            result = value;
        }
    }
    RegCloseKey(handle);
    return result;
}

// Writes a REG_SZ or, for a REG_DWORD value, its number; creates the key when needed.
inline bool write(HKEY root, const wchar_t *key, const wchar_t *name, const Value &value)
{
    HKEY handle = nullptr;
    if (RegCreateKeyExW(root, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr) != ERROR_SUCCESS)
        return false;
    LONG status;
    if (value.type == REG_DWORD) {
        status = RegSetValueExW(handle, name, 0, REG_DWORD, reinterpret_cast<const BYTE *>(&value.number),
                                sizeof(DWORD));
    } else {
        const std::wstring text = value.text.toStdWString();
        status = RegSetValueExW(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE *>(text.c_str()),
                                DWORD((text.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(handle);
    return status == ERROR_SUCCESS;
}

inline void remove(HKEY root, const wchar_t *key, const wchar_t *name)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, key, 0, KEY_SET_VALUE, &handle) != ERROR_SUCCESS)
        return;
    RegDeleteValueW(handle, name);
    RegCloseKey(handle);
}

// Puts a value back as it was before a test, or removes it when it was not there.
struct Saved {
    HKEY root;
    const wchar_t *key;
    const wchar_t *name;
    std::optional<Value> before;

    Saved(HKEY r, const wchar_t *k, const wchar_t *n) : root(r), key(k), name(n), before(read(r, k, n)) {}
    ~Saved()
    {
        if (before)
            write(root, key, name, *before);
        else
            remove(root, key, name);
    }
    Saved(const Saved &) = delete;
    Saved &operator=(const Saved &) = delete;
};

} // namespace registry
