// windowdenier: sets denyhook.dll's hook for the whole desktop and keeps it
// until it is ended (by its id).
//   windowdenier.exe <denyhook.dll> <ready file>   the file is made once the hook is set
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (__argc < 3) return 1;
    HMODULE dll = LoadLibraryA(__argv[1]);
    HOOKPROC deny = dll ? reinterpret_cast<HOOKPROC>(GetProcAddress(dll, "DenyUtilWindows")) : nullptr;
    if (!deny || !SetWindowsHookExA(WH_CBT, deny, dll, 0)) return 2;
    HANDLE ready = CreateFileA(__argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    return 0;
}
