// lockholder: holds the registration's lock of one scope the way a long run
// of the registration does, so that a scene can show who waits behind it.
//   lockholder.exe <marker file> user|all
// Takes the lock (waiting at most its own bound), creates the marker file
// once it holds it, and holds it until the marker is deleted (at most 3
// minutes). Exit code 0 when it held the lock, 1 when it got none, 2 on usage.
#include <windows.h>

#include <string>

#include "base/RegistrationLock_win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (__argc != 3 || (std::string(__argv[2]) != "user" && std::string(__argv[2]) != "all")) return 2;
    const std::string marker = __argv[1];
    TRegistrationLock lock;
    std::string failure;
    if (!TakeRegistrationLock(lock, std::string(__argv[2]) == "all" ? 'M' : 'U', failure)) return 1;
    if (!THandle(CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)).IsOpen()) return 1;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 180000 && GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(20);
    return 0;
}
