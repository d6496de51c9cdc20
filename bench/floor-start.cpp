// floor-start: the least that starting a phone and making one call to it
// takes, as the floor that tamblo's cold start is measured against: start
// the phone with the parameters and folder that tamblo gives it, wait until
// its window is up, send it one 258-byte call record asking for a reply, and
// end when the reply is there. The phone runs on.
//
//   floor-start PHONE_EXE
//
// Exit code 1 when the phone did not start, 2 when its window did not come
// up within 10 s, 3 when it did not reply.
#include <windows.h>

#include <string>

namespace {
bool Replied = false;

LRESULT CALLBACK FloorWndProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_COPYDATA) {
        Replied = true;
        return 0;
    }
    return DefWindowProcA(window, msg, wParam, lParam);
}
}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    if (__argc < 2) return 1;
    const std::string exe = __argv[1];
    std::string cmd = "\"" + exe + "\" /nosplash";
    const std::string dir = exe.substr(0, exe.find_last_of('\\'));
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION pi = {};
    const DWORD flags = CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | CREATE_DEFAULT_ERROR_MODE;  // as tamblo does
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, flags, nullptr, dir.c_str(), &si, &pi)) return 1;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);

    WNDCLASSA wc = {};
    wc.lpfnWndProc = FloorWndProc;
    wc.hInstance = instance;
    wc.lpszClassName = "FloorStarter";
    RegisterClassA(&wc);
    HWND self = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                instance, nullptr);

    HWND phone = nullptr;
    const DWORD start = GetTickCount();
    while (!(phone = FindWindowA(nullptr, "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3"))) {
        if (GetTickCount() - start > 10000) return 2;
        Sleep(1);
    }
    unsigned char record[258] = {0, 3, '1', '2', '3'};  // call, text "123"
    COPYDATASTRUCT cds = {reinterpret_cast<ULONG_PTR>(self), sizeof record, record};
    SendMessageA(phone, WM_COPYDATA, reinterpret_cast<WPARAM>(self), reinterpret_cast<LPARAM>(&cds));
    const DWORD sent = GetTickCount();
    MSG msg;
    while (!Replied && GetTickCount() - sent < 5000) {
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        if (!Replied) Sleep(1);
    }
    return Replied ? 0 : 3;
}
