// The console lines: the standard handles, else the parent's console.
#include <windows.h>

#include "Console_win.h"

namespace {
// A windowless program has no console of its own: it attaches to the
// parent's first.
HANDLE OutputFor(DWORD which)
{
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN) return h;
    static HANDLE console = nullptr;
    if (!console && AttachConsole(ATTACH_PARENT_PROCESS))
        console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    return console == INVALID_HANDLE_VALUE ? nullptr : console;
}
}  // namespace

void WriteConsoleLine(const std::string& line, TTextCode code, bool error)
{
    HANDLE h = OutputFor(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (!h) return;
    const TWidePath wide = WidePath(line + "\r\n", code);
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(h, &mode)) {
        WriteConsoleW(h, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        const std::string text = NarrowText(wide.c_str(), wide.size(), TTextCode::Ansi);
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}
