// queueholder: holds the queue of one file the way a long run of tamblo
// does, so that a scene can show who waits behind it.
//   queueholder.exe <marker file> <path of the file>
// Takes the turn on the file's queue (at most 60 s), creates the marker file
// once it holds it, and holds it until the marker is deleted (at most 3
// minutes more, longer than a run waits for its turn). Exit code 0 when it held the turn, 1 when it got none, 2 on usage.
#include <windows.h>

#include <string>

#include "driver/FileQueue_win.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (__argc != 3) return 2;
    const std::string marker = __argv[1];
    const TQueue queue(QueueKey(__argv[2]), 60000);
    if (!queue.Reached()) return 1;
    if (!THandle(CreateFileA(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr)).IsOpen()) return 1;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 180000 && GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES) Sleep(20);
    return 0;
}
