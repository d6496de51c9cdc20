// The channel windows, found by their titles.
#include <windows.h>

#include "Channels_win.h"
#include "UrlCommands.h"

namespace {
BOOL CALLBACK Collect(HWND window, LPARAM param)
{
    // Longer than any channel name, so that a longer title is not cut into one.
    char title[PHONE_CHANNEL_TITLE_SIZE + 1] = {};
    const int n = GetWindowTextA(window, title, sizeof title);
    TChannelWindow found = {0, window, 0};
    if (n > 0 && PhoneIdOfTitle(std::string(title, n), found.PhoneId)) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        found.Pid = pid;
        reinterpret_cast<std::vector<TChannelWindow>*>(param)->push_back(found);
    }
    return TRUE;
}
}  // namespace

std::vector<TChannelWindow> ChannelWindows()
{
    std::vector<TChannelWindow> windows;
    EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
    return windows;
}
