// File tests and whole-file reading over Win32 file handles.
#include <windows.h>

#include <stdexcept>

#include "Files.h"
#include "Handle_win.h"
#include "Text.h"

TWidePath WidePath(const std::string& path)
{
    const int size = static_cast<int>(path.size());
    const int n = size ? MultiByteToWideChar(CP_ACP, 0, path.data(), size, nullptr, 0) : 0;
    TWidePath wide;
    wide.Chars.assign(n > 0 ? n + 1 : 1, L'\0');
    if (n > 0) MultiByteToWideChar(CP_ACP, 0, path.data(), size, wide.Chars.data(), n);
    return wide;
}

bool FileExists(const std::string& path)
{
    DWORD attr = GetFileAttributesW(WidePath(path).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path)
{
    DWORD attr = GetFileAttributesW(WidePath(path).c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

std::string SystemErrorText(unsigned long code)
{
    char buf[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                             sizeof buf, nullptr);
    return n ? Trim(std::string(buf, n)) : "System error " + std::to_string(code) + ".";
}

std::string ReadWholeFile(const std::string& path)
{
    const THandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    const HANDLE h = file.Get();
    if (!file.IsOpen()) {
        DWORD code = GetLastError();
        throw TFileError("Cannot open file \"" + path + "\". " + SystemErrorText(code), code);
    }
    // One block the file's size (and a byte to see its end), read straight
    // into the text; a file that grows meanwhile is still read whole.
    LARGE_INTEGER size = {};
    std::string text(GetFileSizeEx(h, &size) && size.QuadPart < 0x40000000 ? size_t(size.QuadPart) + 1 : 1, '\0');
    size_t have = 0;
    DWORD got = 0;
    BOOL ok = TRUE;
    for (;;) {
        if (have == text.size()) text.resize(have + 65536);
        ok = ReadFile(h, &text[have], static_cast<DWORD>(text.size() - have), &got, nullptr);
        if (!ok || got == 0) break;
        have += got;
    }
    text.resize(have);
    const DWORD code = ok ? 0 : GetLastError();
    if (!ok) throw TFileError("Cannot read file \"" + path + "\". " + SystemErrorText(code), code);
    return text;
}

bool IsBusyError(unsigned long code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }
