// The rule of the loading phone.
#include "PhoneStart.h"

#include "base/Bounds.h"

// A process of the phone's program without a channel window makes a click
// (or a restart) wait only when it can be this channel's phone loading. It
// excludes, in this order:
// - a process created before the asker's cutoff: for a restart, what ran
//   before the phone it waited for ended (the old phone's helpers, a copy
//   the user left), so a restart is held by nothing of the phone it
//   restarts;
// - a process of another session: its windows are on another desktop,
//   where no run of this session can see them;
// - a phone tamblo started for another channel: that channel's runs wait
//   for it;
// - a phone tamblo started for this channel once its start mark says its
//   window has been there (a phone closed to the tray), or when there is
//   no mark: its starter's lock and mark are what tell its load;
// - a process that another process of the phone's program started (a
//   renderer, a crash handler, an updater), or whose starter has ended (it
//   may be a helper that a closed phone left behind);
// - a process older than the time a phone may take to open its window.
TLoadingVerdict JudgePhoneProcess(const TPhoneProcess& process, bool channelStarting)
{
    if (process.RanBeforeCutoff) return TLoadingVerdict::RanBefore;
    if (process.OtherSession) return TLoadingVerdict::OtherSession;
    switch (process.StartedBy) {
    case TStartedBy::TambloForOtherChannel: return TLoadingVerdict::OtherChannel;
    case TStartedBy::TambloForThisChannel:
        return channelStarting ? TLoadingVerdict::Loading : TLoadingVerdict::WindowWasThere;
    case TStartedBy::NotTamblo: break;
    }
    if (process.Starter == TStarter::PhoneProgram) return TLoadingVerdict::Helper;
    if (process.Starter == TStarter::Ended) return TLoadingVerdict::StarterEnded;
    if (process.AgeMs >= PhoneLoadBound) return TLoadingVerdict::TooOld;
    return TLoadingVerdict::Loading;
}

const char* VerdictReason(TLoadingVerdict verdict)
{
    static const char* const reasons[] = {
        "it may be this channel's phone loading",
        "it ran before the phone that is restarted ended",
        "it runs in another session",
        "tamblo started it for another channel",
        "its window has been there, or its start has no mark",
        "a process of the phone's program started it",
        "the process that started it has ended",
        "it started longer ago than a phone takes to load",
    };
    return reasons[static_cast<int>(verdict)];
}
