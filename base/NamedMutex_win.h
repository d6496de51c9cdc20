// A named mutex of this program, waited for with a timeout and released when
// its owner goes.
#pragma once
#include <cstdint>
#include <string>

#include "Handle_win.h"

class TNamedMutex {
public:
    enum TResult { Taken, Held, NotMade };
    TNamedMutex() = default;
    ~TNamedMutex() { Leave(); }
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    // Makes or opens the mutex of that name and waits for it at most waitMs
    // (0: only a look). Abandoned by an ended holder counts as taken.
    // NotMade: no mutex (Error() says why: 6 when another kind of object
    // has the name).
    TResult Take(const std::string& name, uint32_t waitMs);
    void Leave();
    bool Owned() const { return IsOwned; }
    unsigned long Error() const { return LastError; }

private:
    THandle Mutex;
    bool IsOwned = false;
    unsigned long LastError = 0;
};
