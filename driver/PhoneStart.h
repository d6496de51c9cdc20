// One phone per channel while it starts: the start lock that the runs of a
// channel and a restart agree on, and the phones from this program's folder
// that run without a window yet.
#pragma once
#include <string>

#include "base/Deadline.h"
#include "base/NamedMutex.h"

// The channel's start lock: its own name, and a second name for when
// another program has the first (an object of another kind under it, or a
// mutex held past the wait while no phone of ours is starting). Before each
// name counts as lost, the run waits while a phone is starting; so the
// runs and a restart start one phone between them. Held until its owner goes.
class TStartLock {
public:
    // Takes the lock for a start of the phone at phonePath on channel:
    // true when the channel's window is there meanwhile (nothing is to be
    // started), false when the phone may be started now; Owned() says
    // whether under the lock. Within the deadline.
    bool WindowCame(const std::string& channel, const std::string& phonePath, const TDeadline& bound);
    bool Owned() const { return Mutex.Owned(); }
    void Leave() { Mutex.Leave(); }

private:
    TNamedMutex Mutex;
};

// Waits while a process of the phone at phonePath runs that has no window
// of any channel yet, within the deadline; true when one is still starting
// at the end.
bool WaitWhilePhoneStarts(const std::string& channel, const std::string& phonePath, const TDeadline& bound);

// Waits until the channel's window is there (true), or process has ended or
// the deadline is reached (false), looking every WindowPollDelay.
bool WaitForPhoneWindow(const std::string& channel, void* process, const TDeadline& bound);
