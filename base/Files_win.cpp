// Whole-file reading and writing over Win32 file handles.
#include <windows.h>

#include <stdexcept>

#include "Files.h"
#include "Text.h"

bool FileExists(const std::string& path)
{
    DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && !(attr & FILE_ATTRIBUTE_DIRECTORY);
}

bool FolderExists(const std::string& path)
{
    DWORD attr = GetFileAttributesA(path.c_str());
    return attr != INVALID_FILE_ATTRIBUTES && (attr & FILE_ATTRIBUTE_DIRECTORY);
}

static std::string ErrorText(DWORD code)
{
    char buf[512] = {};
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, buf,
                             sizeof buf, nullptr);
    return n ? Trim(std::string(buf, n)) : "System error " + std::to_string(code) + ".";
}

std::string ReadWholeFile(const std::string& path)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD code = GetLastError();
        throw TFileError("Cannot open file \"" + path + "\". " + ErrorText(code), code);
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
    DWORD code = ok ? 0 : GetLastError();
    CloseHandle(h);
    if (!ok) throw TFileError("Cannot read file \"" + path + "\". " + ErrorText(code), code);
    return text;
}

unsigned long WriteWholeFile(const std::string& path, const std::string& text)
{
    HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    DWORD put = 0;
    DWORD code = 0;
    if (!text.empty() && !WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &put, nullptr))
        code = GetLastError();
    else if (put != text.size())
        code = ERROR_DISK_FULL;
    CloseHandle(h);
    return code;
}

bool IsBusyError(unsigned long code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION; }
