// One registration at a time in a scope (root 'U': this user, 'M': every
// user), whoever runs it: the registration mode and the package's actions
// wait for each other, at most RegistrationLockWait. No other user can take
// the lock, hold it, or keep it from being made: it lives in a private
// namespace of the scope, which only the scope's own account (this user's,
// or the Administrators group's) can create or open.
#pragma once
#include <string>

#include "Handle_win.h"

class TRegistrationLock {
public:
    TRegistrationLock() = default;
    ~TRegistrationLock() { Leave(); }
    TRegistrationLock(const TRegistrationLock&) = delete;
    TRegistrationLock& operator=(const TRegistrationLock&) = delete;
    void Leave();

private:
    friend bool TakeRegistrationLock(TRegistrationLock& lock, char root, std::string& failure);
    HANDLE Namespace = nullptr;  // held while the lock is waited for and held: it keeps the namespace there
    THandle Mutex;
    bool Owned = false;
};

// False, with the reason in failure, when the lock could not be had.
bool TakeRegistrationLock(TRegistrationLock& lock, char root, std::string& failure);
