// The one owner of a Win32 handle: it is closed when its owner goes out of
// scope, also when an error passes. Null and INVALID_HANDLE_VALUE both mean
// "no handle", whichever of the two the opening function returns.
#pragma once

#include <windows.h>

class THandle {
public:
    THandle() = default;
    explicit THandle(HANDLE h) : H(h) {}
    THandle(const THandle&) = delete;
    THandle& operator=(const THandle&) = delete;
    ~THandle() { Reset(); }

    HANDLE Get() const { return H; }
    bool IsOpen() const { return H && H != INVALID_HANDLE_VALUE; }
    // Gives the handle away: the owner holds none after it.
    HANDLE Release()
    {
        HANDLE h = H;
        H = nullptr;
        return h;
    }
    // Closes the handle held, if any, and holds h instead.
    void Reset(HANDLE h = nullptr)
    {
        if (IsOpen()) CloseHandle(H);
        H = h;
    }

private:
    HANDLE H = nullptr;
};
