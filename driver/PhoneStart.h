// Which process of the phone's program can be the channel's phone that is
// still loading: the rule over the facts the system gives about a process,
// so that it is the same whoever asks (a click, a restart) and can be
// tested without the system.
#pragma once
#include <cstdint>

// Who started a process of the phone's program.
enum class TStarter {
    Other,         // a process of another program that still runs (the shell, a launcher, the user's tools)
    PhoneProgram,  // a process of the phone's program, created before it: it is that phone's helper
    Ended,         // its starter has ended (no process under that id, or a later one)
};

// What its start record says: whether tamblo started it, and for which
// channel.
enum class TStartedBy { NotTamblo, TambloForThisChannel, TambloForOtherChannel };

// A process of the phone's program that has no channel window.
struct TPhoneProcess {
    uint32_t Pid = 0;
    uint32_t AgeMs = 0;          // since its creation
    bool OtherSession = false;   // runs in another session than the click's
    TStarter Starter = TStarter::Other;
    TStartedBy StartedBy = TStartedBy::NotTamblo;
    bool RanBeforeCutoff = false;  // created before the moment its asker names (a restart: its phone's end)
};

// Loading: the process can be this channel's phone that is loading, and the
// run waits for it; any other verdict passes it over, for the reason it
// names.
enum class TLoadingVerdict {
    Loading,
    RanBefore,
    OtherSession,
    OtherChannel,
    WindowWasThere,
    Helper,
    StarterEnded,
    TooOld,
};

// channelStarting: the channel's start mark is there and says that the
// phone started for it has not had its window yet.
TLoadingVerdict JudgePhoneProcess(const TPhoneProcess& process, bool channelStarting);
// Why the verdict was given, as the trace says it.
const char* VerdictReason(TLoadingVerdict verdict);
