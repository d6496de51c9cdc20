// floor-append: the least that appending one line to a text file takes when
// the file is saved whole, the bare floor beside floor-append-windowed: read
// the whole file, write it back with the line and CR LF added, end.
//
//   floor-append PATH LINE
//
// Exit code 1 when the file cannot be read or written.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    if (__argc != 3) return 1;
    const char* path = __argv[1];
    const char* line = __argv[2];
    HANDLE in = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
    if (in == INVALID_HANDLE_VALUE) return 1;
    DWORD size = GetFileSize(in, nullptr);
    DWORD lineLength = static_cast<DWORD>(std::strlen(line));
    char* text = static_cast<char*>(std::malloc(size + lineLength + 2));
    DWORD got = 0;
    BOOL ok = text && ReadFile(in, text, size, &got, nullptr) && got == size;
    CloseHandle(in);
    if (!ok) return 1;
    std::memcpy(text + size, line, lineLength);
    std::memcpy(text + size + lineLength, "\r\n", 2);
    HANDLE out = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 1;
    DWORD put = 0;
    ok = WriteFile(out, text, size + lineLength + 2, &put, nullptr) && put == size + lineLength + 2;
    CloseHandle(out);
    std::free(text);
    return ok ? 0 : 1;
}
