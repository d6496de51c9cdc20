// A child that ends at once: it imports nothing but the kernel, so it lives
// only as long as the system needs to start and end a process.
#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }
