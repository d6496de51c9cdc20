// holddesktop: keeps the Wine desktop up through a whole test run.
//
// Wine closes its desktop a second after the last process on it ends; the
// next window then brings up a new desktop process, which inherits the
// standard error of the process that made the window. Made by a scene, that
// is the scene's output pipe, and ctest waits for the desktop to end before
// it counts the scene done. Started on /dev/null before the tests and ended
// by its id after them, this program stays on the desktop, so the desktop
// lives as long as the run.
//   holddesktop.exe [READY FILE]   the file is made once the desktop is up
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    GetDesktopWindow();  // joins the desktop, and waits for it to be up when it is not
    if (*commandLine) {
        HANDLE ready = CreateFileA(commandLine, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
    }
    Sleep(INFINITE);
    return 0;
}
