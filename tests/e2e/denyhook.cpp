// denyhook.dll: a window-creation hook that another program sets for the
// whole desktop, as a security tool or an automation tool may. It refuses
// every "TMyUtilWindow" of a process whose executable lies in a folder named
// no-reply-window-*, and leaves every other window and process alone.
#include <windows.h>

#include <cstring>

namespace {
bool InDeniedFolder()
{
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    CharLowerA(path);
    return std::strstr(path, "\\no-reply-window-") != nullptr;
}
}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK DenyUtilWindows(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const char* name = reinterpret_cast<CBT_CREATEWNDA*>(lParam)->lpcs->lpszClass;
        // A class given by its atom is none of ours.
        if (!IS_INTRESOURCE(name) && lstrcmpiA(name, "TMyUtilWindow") == 0 && InDeniedFolder()) return 1;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
