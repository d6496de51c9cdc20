// File tests and whole-file reading over Win32 file handles.
#include <windows.h>

#include <stdexcept>

#include "Files.h"
#include "Handle_win.h"
#include "Text.h"

// Every change of code page in the program is one of these two.
TWidePath WidePath(const std::string& path, TTextCode code)
{
    const UINT page = code == TTextCode::Ansi ? CP_ACP : CP_UTF8;
    const int size = static_cast<int>(path.size());
    const int n = size ? MultiByteToWideChar(page, 0, path.data(), size, nullptr, 0) : 0;
    TWidePath wide;
    wide.Chars.assign(n > 0 ? n + 1 : 1, L'\0');
    if (n > 0) MultiByteToWideChar(page, 0, path.data(), size, wide.Chars.data(), n);
    return wide;
}

std::string NarrowText(const wchar_t* text, size_t length, TTextCode code)
{
    const UINT page = code == TTextCode::Utf8 ? CP_UTF8 : CP_ACP;
    const int size = static_cast<int>(length);
    const int n = size ? WideCharToMultiByte(page, 0, text, size, nullptr, 0, nullptr, nullptr) : 0;
    std::string narrow(n > 0 ? n : 0, '\0');
    if (n > 0) WideCharToMultiByte(page, 0, text, size, &narrow[0], n, nullptr, nullptr);
    return narrow;
}

std::string Utf8OfAnsi(const std::string& text)
{
    const TWidePath wide = WidePath(text);
    return NarrowText(wide.c_str(), wide.size(), TTextCode::Utf8);
}

std::string OwnPath(TTextCode code)
{
    // 32768 characters hold the longest path the system has; a path that
    // fills them was cut and names no file.
    std::vector<wchar_t> path(32768);
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return n < path.size() ? NarrowText(path.data(), n, code) : std::string();
}

std::string FullLongPath(const std::string& path)
{
    const TWidePath wide = WidePath(path);
    std::vector<wchar_t> full(LongestFilePath + 1), longer(LongestFilePath + 1);
    const DWORD n = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0 || n >= full.size()) return path;
    const DWORD m = GetLongPathNameW(full.data(), longer.data(), static_cast<DWORD>(longer.size()));
    return m > 0 && m < longer.size() ? NarrowText(longer.data(), m, TTextCode::Ansi)
                                      : NarrowText(full.data(), n, TTextCode::Ansi);
}

bool FileExists(const std::string& path, TTextCode code)
{
    DWORD attr = GetFileAttributesW(WidePath(path, code).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path, TTextCode code)
{
    DWORD attr = GetFileAttributesW(WidePath(path, code).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string SystemErrorText(unsigned long code)
{
    char buf[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                             sizeof buf, nullptr);
    return n ? Trim(std::string(buf, n)) : "System error " + std::to_string(code) + ".";
}

std::string ReadWholeFile(const std::string& path, TTextCode textCode)
{
    const TWidePath wide = WidePath(path, textCode);
    const THandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    const HANDLE h = file.Get();
    const char* failed = file.IsOpen() ? nullptr : "open";
    DWORD code = failed ? GetLastError() : 0;
    // One block the file's size (and a byte to see its end), read straight
    // into the text; a file that grows meanwhile is still read whole.
    LARGE_INTEGER size = {};
    std::string text(!failed && GetFileSizeEx(h, &size) && size.QuadPart < 0x40000000 ? size_t(size.QuadPart) + 1 : 1,
                     '\0');
    size_t have = 0;
    DWORD got = 0;
    while (!failed) {
        if (have == text.size()) text.resize(have + 65536);
        if (!ReadFile(h, &text[have], static_cast<DWORD>(text.size() - have), &got, nullptr)) {
            failed = "read";
            code = GetLastError();
        }
        if (failed || got == 0) break;
        have += got;
    }
    if (failed) {
        // The error names the file in ANSI, the text of the error box.
        std::string why = "Cannot ";
        why.append(failed).append(" file \"").append(NarrowText(wide.c_str(), wide.size(), TTextCode::Ansi));
        throw TFileError(why.append("\". ").append(SystemErrorText(code)), code);
    }
    text.resize(have);
    return text;
}

bool IsBusyError(unsigned long code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }
