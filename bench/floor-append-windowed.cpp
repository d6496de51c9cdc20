// floor-append-windowed: the least that a run of tamblo's file command
// takes. First what every run does before any file work: the hidden
// application window with the program's caption, which other programs may
// look for. Then the least an append needs: open the file, seek to its end,
// write the line and CR LF, end.
//
//   floor-append-windowed PATH LINE
//
// Exit code 1 when the window cannot be made or the file cannot be written.
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    if (__argc != 3) return 1;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = "TFloorApplication";
    RegisterClassA(&wc);
    HWND window = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  instance, nullptr);
    if (!window) return 1;
    SetWindowTextA(window, "TAMBLO");

    const char* line = __argv[2];
    HANDLE out = CreateFileA(__argv[1], GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 1;
    DWORD put1 = 0, put2 = 0;
    const DWORD length = static_cast<DWORD>(std::strlen(line));
    BOOL ok = SetFilePointer(out, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
              WriteFile(out, line, length, &put1, nullptr) && WriteFile(out, "\r\n", 2, &put2, nullptr) &&
              put1 == length && put2 == 2;
    CloseHandle(out);
    return ok ? 0 : 1;
}
