// The application object over Win32: a hidden top-level window that carries
// the program's title, the pump, and the last-resort error box.
#include <windows.h>

#include "Application.h"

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

void ProcessMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

static void ShowError(const char* text)
{
    MessageBoxA(nullptr, text, "TAMBLO", MB_OK | MB_ICONERROR | MB_TASKMODAL);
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
