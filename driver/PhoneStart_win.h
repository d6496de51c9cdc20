// One phone per channel while it starts: the start lock that the runs of a
// channel and a restart agree on, the start mark that says a phone started
// for the channel has not had its window yet, the start record that tells
// which phone tamblo started for which channel, and the wait while a phone
// can be loading (the rule in PhoneStart.h).
#pragma once
#include <string>

#include "base/Deadline.h"
#include "base/Handle_win.h"
#include "base/NamedMutex_win.h"

enum class TStartLockOutcome { WindowCame, Start };

// The channel's start lock: its own name, and a second name for when
// another program has the first (an object of another kind under it, or a
// mutex held past the wait while no phone of ours is starting). Before a
// name counts as lost, the run waits while a phone can be loading for the
// channel; so the runs and a restart start one phone between them. Held
// until its owner goes.
class TStartLock {
public:
    // Takes the lock for a start of the channel's phone, within the deadline:
    // WindowCame when the channel's window came meanwhile (nothing is to be
    // started), Start when the phone may be started now; Owned() says
    // whether under the lock. phonePath: the phone program that would be
    // started, whose processes without a window may be a phone loading;
    // those created before cutoff (system time in 100 ns steps, 0: none)
    // never count.
    TStartLockOutcome Take(const std::string& channel, const std::string& phonePath, const TDeadline& bound,
                           uint64_t cutoff = 0);
    bool Owned() const { return Mutex.Owned(); }
    void Leave() { Mutex.Leave(); }

private:
    TNamedMutex Mutex;
};

// The start mark of a channel: a named event made before the phone is
// started and handed to the started phone's process, so that the name
// lives no longer than that phone runs. It says "started, window not yet
// there" until it is set: once a run saw the channel's window, or the
// started phone ended without it. When another program has an object of
// another kind under its name, the mark takes a second name.
class TStartMark {
public:
    explicit TStartMark(const std::string& channel);
    // Gives the started phone's process its own handle of the mark; ours
    // is closed. Without a process the mark goes with this owner.
    void HandTo(void* process);

private:
    THandle Mark;
};

// True when a window has the channel's title.
bool WindowThere(const std::string& channel);
// The start of the channel's phone is over: its window came, or it ended
// without one. Its mark no longer counts, whatever the phone does later.
void NoteStartOver(const std::string& channel);

// Starts the phone at path with params, in its own folder, and hands it the
// channel's start mark and its start record; phone gets its process (none
// when the start failed). The process id, 0 when nothing was started
// (startError then gets why).
uint32_t StartMarkedPhone(const std::string& channel, const std::string& path, const std::string& params,
                          THandle& phone, uint32_t* startError = nullptr);

// Waits while the channel has no window and a phone can be loading for it
// (its start mark, or a process of the phone program at phonePath that the
// rule counts; cutoff as for TStartLock::Take), within the deadline; true
// when one is still loading at the end.
bool WaitWhilePhoneStarts(const std::string& channel, const std::string& phonePath, const TDeadline& bound,
                          uint64_t cutoff = 0);

// Waits until the channel's window is there (true), or process has ended or
// the deadline is reached (false), looking every WindowPollDelay.
bool WaitForPhoneWindow(const std::string& channel, void* process, const TDeadline& bound);
