/*
 * Take gives up the previous mutex, then waits for the new one; only a successful wait sets the
 * ownership that Leave acts on.
 */
#include <windows.h>

#include "NamedMutex_win.h"

TNamedMutex::TResult TNamedMutex::Take(const std::string& name, uint32_t waitMs)
{
    // Must precede the Reset below: closing a handle does not release its mutex.
    Leave();
    SetLastError(0);
    Mutex.Reset(CreateMutexA(nullptr, FALSE, name.c_str()));
    if (!Mutex.IsOpen()) {
        LastError = GetLastError();
        return NotMade;
    }
    const DWORD r = WaitForSingleObject(Mutex.Get(), waitMs);
    IsOwned = r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
    return IsOwned ? Taken : Held;
}

void TNamedMutex::Leave()
{
    if (IsOwned) ReleaseMutex(Mutex.Get());
    IsOwned = false;
}
