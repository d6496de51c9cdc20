// floor-send: the least that any sender of one call must do, as the floor
// that tamblo's delivery is measured against: register a window class, make
// one window (the reply address a sender needs), find the phone's window by
// its title, send it one 258-byte command record with WM_COPYDATA, and end.
// Exit code 1 when no phone window was found.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = instance;
    wc.lpszClassName = "FloorSender";
    RegisterClassA(&wc);
    HWND self = CreateWindowExA(WS_EX_TOOLWINDOW, wc.lpszClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                instance, nullptr);
    HWND phone = FindWindowA(nullptr, "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3");
    if (!phone) return 1;
    unsigned char record[258] = {0, 3, '1', '2', '3'};  // call, text "123"
    COPYDATASTRUCT cds = {0, sizeof record, record};
    SendMessageA(phone, WM_COPYDATA, reinterpret_cast<WPARAM>(self), reinterpret_cast<LPARAM>(&cds));
    return 0;
}
