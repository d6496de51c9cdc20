// flooder: a hostile local program for the scenes. Four threads throw
// messages at the windows of one process, without pause, until that process
// has ended (or a minute has passed).
//
//   flooder <pid> <util|app> <post|send> [<count file>]
//
//   util   the windows of class "TMyUtilWindow" that pid owns, found afresh
//          as they come and go
//   app    its window captioned "TAMBLO"
//   post   PostMessageA, as fast as the queue takes them
//   send   SendMessageTimeoutA, each waiting for the answer (1 s at most)
//
// Once a thousand messages went out it creates <count file>.flowing; when it
// ends it writes the number of messages that went out to the count file, and
// prints it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const int Threads = 4;
const DWORD Lifetime = 60000;
const UINT FloodMessage = WM_USER + 13;

DWORD TargetPid = 0;
const char* ClassName = nullptr;
const char* Title = nullptr;
bool Send = false;
volatile HWND Target = nullptr;
volatile bool Done = false;
volatile LONG Count = 0;
const char* Flowing = nullptr;  // made after the first thousand

BOOL CALLBACK Visit(HWND w, LPARAM found)
{
    DWORD owner = 0;
    GetWindowThreadProcessId(w, &owner);
    if (owner != TargetPid) return TRUE;
    char text[256] = {};
    if (ClassName) GetClassNameA(w, text, sizeof text);
    else GetWindowTextA(w, text, sizeof text);
    if (std::strcmp(text, ClassName ? ClassName : Title) != 0) return TRUE;
    *reinterpret_cast<HWND*>(found) = w;
    return FALSE;
}

DWORD WINAPI Flood(void*)
{
    while (!Done) {
        HWND w = Target;
        if (!w) {
            Sleep(1);
            continue;
        }
        bool ok;
        if (Send) {
            DWORD_PTR answer = 0;
            ok = SendMessageTimeoutA(w, FloodMessage, 0, 0, SMTO_NORMAL, 1000, &answer) != 0;
        } else {
            ok = PostMessageA(w, FloodMessage, 0, 0) != 0;
        }
        if (ok && InterlockedIncrement(&Count) == 1000 && Flowing) {
            HANDLE f = CreateFileA(Flowing, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
        }
        else Sleep(0);  // gone, or its queue is full
    }
    return 0;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: flooder <pid> <util|app> <post|send> [<count file>]\n");
        return 2;
    }
    TargetPid = std::strtoul(argv[1], nullptr, 10);
    if (std::strcmp(argv[2], "util") == 0) ClassName = "TMyUtilWindow";
    else Title = "TAMBLO";
    Send = std::strcmp(argv[3], "send") == 0;
    std::string flowing = argc > 4 ? std::string(argv[4]) + ".flowing" : std::string();
    if (!flowing.empty()) Flowing = flowing.c_str();
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, TargetPid);
    if (!process) return 3;

    HANDLE threads[Threads];
    for (HANDLE& t : threads) t = CreateThread(nullptr, 0, Flood, nullptr, 0, nullptr);
    const DWORD start = GetTickCount();
    // The target windows come and go: look for them again every few ms.
    while (WaitForSingleObject(process, 5) == WAIT_TIMEOUT && GetTickCount() - start < Lifetime) {
        HWND found = nullptr;
        EnumWindows(Visit, reinterpret_cast<LPARAM>(&found));
        Target = found;
    }
    Done = true;
    WaitForMultipleObjects(Threads, threads, TRUE, 5000);
    CloseHandle(process);

    std::printf("flooder: %ld messages (%s, %s) in %lu ms\n", Count, argv[2], argv[3], GetTickCount() - start);
    if (argc > 4) {
        if (FILE* f = std::fopen(argv[4], "w")) {
            std::fprintf(f, "%ld\n", Count);
            std::fclose(f);
        }
    }
    return 0;
}
