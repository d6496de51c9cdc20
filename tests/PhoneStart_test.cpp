// The rule of the loading phone: which process of the phone's program
// without a channel window makes a click wait; and the age of a process.
#include <gtest/gtest.h>

#include "base/Deadline.h"
#include "driver/PhoneStart.h"

namespace {

using V = TLoadingVerdict;

// A process that the user started 2 s ago in this session: the one that
// counts; each case changes one fact, or two where their order matters.
TPhoneProcess UserStarted()
{
    TPhoneProcess p;
    p.Pid = 42;
    p.AgeMs = 2000;
    return p;
}

TEST(LoadingPhone, OnlyAPhoneThatCanBeLoadingForThisChannelCounts)
{
    struct {
        const char* Name;
        void (*Change)(TPhoneProcess&);
        bool ChannelStarting;
        V Verdict;
    } cases[] = {
        {"started by the user, 2 s ago", [](TPhoneProcess&) {}, false, V::Loading},
        {"started by the user, the channel's mark up", [](TPhoneProcess&) {}, true, V::Loading},
        {"29,999 ms old", [](TPhoneProcess& p) { p.AgeMs = 29999; }, false, V::Loading},
        {"30,000 ms old", [](TPhoneProcess& p) { p.AgeMs = 30000; }, false, V::TooOld},
        {"an hour old", [](TPhoneProcess& p) { p.AgeMs = 3600000; }, false, V::TooOld},
        {"another session", [](TPhoneProcess& p) { p.OtherSession = true; }, false, V::OtherSession},
        {"another session, the mark up", [](TPhoneProcess& p) { p.OtherSession = true; }, true, V::OtherSession},
        {"started by the phone's program", [](TPhoneProcess& p) { p.Starter = TStarter::PhoneProgram; }, false,
         V::Helper},
        {"its starter ended", [](TPhoneProcess& p) { p.Starter = TStarter::Ended; }, false, V::StarterEnded},
        {"tamblo's for this channel, no window yet",
         [](TPhoneProcess& p) { p.StartedBy = TStartedBy::TambloForThisChannel; }, true, V::Loading},
        {"tamblo's for this channel, 40 s old, no window yet",
         [](TPhoneProcess& p) {
             p.StartedBy = TStartedBy::TambloForThisChannel;
             p.AgeMs = 40000;
             p.Starter = TStarter::Ended;
         },
         true, V::Loading},
        {"tamblo's for this channel, its window has been there",
         [](TPhoneProcess& p) { p.StartedBy = TStartedBy::TambloForThisChannel; }, false, V::WindowWasThere},
        {"tamblo's for another channel",
         [](TPhoneProcess& p) { p.StartedBy = TStartedBy::TambloForOtherChannel; }, false, V::OtherChannel},
        {"tamblo's for another channel, this channel's mark up",
         [](TPhoneProcess& p) { p.StartedBy = TStartedBy::TambloForOtherChannel; }, true, V::OtherChannel},
        {"from before the restart's cutoff", [](TPhoneProcess& p) { p.RanBeforeCutoff = true; }, false,
         V::RanBefore},
        {"tamblo's for this channel, from before the cutoff",
         [](TPhoneProcess& p) {
             p.StartedBy = TStartedBy::TambloForThisChannel;
             p.RanBeforeCutoff = true;
         },
         true, V::RanBefore},
    };
    for (const auto& c : cases) {
        TPhoneProcess p = UserStarted();
        c.Change(p);
        EXPECT_EQ(JudgePhoneProcess(p, c.ChannelStarting), c.Verdict) << c.Name;
    }
}

TEST(LoadingPhone, EveryVerdictSaysWhy)
{
    EXPECT_STREQ(VerdictReason(V::Loading), "it may be this channel's phone loading");
    EXPECT_STREQ(VerdictReason(V::Helper), "a process of the phone's program started it");
    EXPECT_STREQ(VerdictReason(V::TooOld), "it started longer ago than a phone takes to load");
    for (V v : {V::RanBefore, V::OtherSession, V::OtherChannel, V::WindowWasThere, V::StarterEnded})
        EXPECT_STRNE(VerdictReason(v), "") << static_cast<int>(v);
}

// System times in 100 ns steps, as the process list and GetProcessTimes
// give them.
TEST(ProcessAge, MillisecondsBetweenTwoSystemTimes)
{
    const uint64_t created = 133500000000000000ull;  // a day in 2024
    struct {
        uint64_t To;
        uint32_t Ms;
    } cases[] = {
        {created, 0},
        {created + 9999, 0},
        {created + 10000, 1},
        {created + 12345678, 1234},
        {created + 300000000, 30000},
        {created + 864000000000ull, 86400000},  // a day
        {created - 10000, 0},                   // the clock set back
        {created + 42949672950000ull, 0xFFFFFFFFu},  // past what the tick counts
    };
    for (const auto& c : cases) EXPECT_EQ(MillisecondsBetween(created, c.To), c.Ms) << c.To - created;
}

}  // namespace
