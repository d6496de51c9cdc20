// A stand-in for tamblo.exe that ends as a crashed program does, with the
// code of a stack overflow (0xC00000FD, negative as a signed code), for the
// registration script's exit code.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    ExitProcess(0xC00000FD);
}
