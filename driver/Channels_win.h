// The phones that run: every top-level window titled with a channel name
// that a link can address, and the process that owns it.
#pragma once
#include <cstdint>
#include <vector>

struct TChannelWindow {
    int32_t PhoneId;
    void* Window;  // the HWND
    uint32_t Pid;
};
// In the system's order of the windows. A title that no link can address
// (the base title with "_0" or "_02", say) is left out: no click reaches it.
std::vector<TChannelWindow> ChannelWindows();
