// The application object over Win32: a hidden top-level window that carries
// the program's title, the pump, and the last-resort error box.
#include <windows.h>

#include "Application.h"
#include "Bounds.h"

namespace {
HWND AppWindow = nullptr;
const char AppClassName[] = "TTambloApplication";
}  // namespace

namespace Application {

void Initialize()
{
    if (AppWindow) return;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = AppClassName;
    RegisterClassA(&wc);
    AppWindow = CreateWindowExA(WS_EX_TOOLWINDOW, AppClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                wc.hInstance, nullptr);
}

void SetTitle(const std::string& title)
{
    if (AppWindow) SetWindowTextA(AppWindow, title.c_str());
}

// A program that posts to our windows without pause would otherwise keep a
// pass going for ever, and the wait around it would never look at its clock.
const int MaxMessagesPerPass = 256;

void ProcessMessages()
{
    const DWORD passStart = GetTickCount();
    MSG msg;
    for (int n = 0; n < MaxMessagesPerPass && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++n) {
        if (msg.message != WM_QUIT) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        // What was posted after the pass began waits for the next pass.
        if (static_cast<LONG>(msg.time - passStart) > 0) break;
    }
}

// The error box of this thread, if one is up.
static BOOL CALLBACK CloseErrorBox(HWND window, LPARAM)
{
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (lstrcmpA(name, "#32770") != 0) return TRUE;
    EndDialog(window, IDOK);
    return FALSE;
}

// A thread timer: the box's own modal loop dispatches it, on this one thread.
static void CALLBACK ErrorBoxTimeUp(HWND, UINT, UINT_PTR, DWORD)
{
    EnumThreadWindows(GetCurrentThreadId(), CloseErrorBox, 0);
}

// Nobody may be there to close it: the box closes itself after a while, so
// that every run ends by itself.
static void ShowError(const char* text)
{
    const UINT_PTR timer = SetTimer(nullptr, 0, ErrorBoxBound, ErrorBoxTimeUp);
    MessageBoxA(nullptr, text, "TAMBLO", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    if (timer) KillTimer(nullptr, timer);
}

int Run(void (*body)())
{
    try {
        body();
        return 0;
    } catch (const std::exception& e) {
        ShowError(e.what());
    } catch (...) {
        ShowError("Unexpected error.");
    }
    return 1;
}

}  // namespace Application
