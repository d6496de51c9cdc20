// Busy phones between real processes: a phone that handles no message for a
// while, or stays inside its handling, gets each command exactly once when
// it is free and no twin beside it; clicks that overlap start one phone per
// channel; a phone that refuses or never handles messages holds no run past
// its bounds; a reply window that cannot be made starts no phone.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stdexcept>

#include "base/Bounds.h"
#include "tests/e2e/TestPhone.h"
#include "testphone_path.h"

using namespace e2e;

namespace {
const char* const FixedTiming = "[COMMON]\r\nQuickStart=0\r\n";
}  // namespace

// Started by tamblo, the phone opens its window and then loads for a while.
struct TStartedBusyCase {
    const char* Name;
    const char* Settings;
    DWORD BusyMs;
    int PhoneId;
};

void PrintTo(const TStartedBusyCase& c, std::ostream* os) { *os << c.Name; }

class StartedBusyPhone : public testing::TestWithParam<TStartedBusyCase> {};

TEST_P(StartedBusyPhone, GetsTheCallOnceWhenItIsFree)
{
    const TStartedBusyCase& c = GetParam();
    std::string folder = FolderWithPhoneBeside(std::string("busy-started-") + c.Name);
    if (c.Settings) WriteFileBytes(folder + "tamblo.ini", c.Settings);
    SetPhoneMode("confirm");
    SetPhoneTiming(c.BusyMs);

    TRun run = StartTamblo(folder, "callto:+42?PHONEID=" + std::to_string(c.PhoneId)).Wait(60000);
    EXPECT_TRUE(EndPhones(ChannelName(c.PhoneId)));
    EXPECT_TRUE(run.Ended && run.ExitCode == 0);
    EXPECT_LE(run.Milliseconds, c.BusyMs + 5000u) << "asked as soon as it was free";

    TPhoneLog log = ReadPhoneLog(folder);
    ASSERT_EQ(log.Starts.size(), 1u);
    EXPECT_GE(log.Starts[0].BusyTo, c.BusyMs);
    ASSERT_EQ(log.Requests.size(), 1u);
    EXPECT_GE(log.Requests[0].Tick, log.Starts[0].BusyTo);
    EXPECT_EQ(log.Requests[0].Hex, RecordHex(0, "+42"));
    EXPECT_EQ(log.ReplySizes.size(), 1u) << "confirmed";
}

INSTANTIATE_TEST_SUITE_P(Timings, StartedBusyPhone,
                         testing::Values(TStartedBusyCase{"QuickStart", nullptr, 6000, 1501},
                                         TStartedBusyCase{"FixedTiming", FixedTiming, 6000, 1502},
                                         // Still busy when the first fixed try's 5 s are over.
                                         TStartedBusyCase{"Busy12s", nullptr, 12000, 1503}));

// A running phone that handles no message for a while when the link comes
// (a modal dialog, a slow call on its window thread).
struct TRunningBusyCase {
    const char* Name;
    const char* Url;  // without the identifier
    uint8_t Code;
    const char* Text;
    DWORD BusyMs;
    int PhoneId;
};

void PrintTo(const TRunningBusyCase& c, std::ostream* os) { *os << c.Name; }

class RunningBusyPhone : public testing::TestWithParam<TRunningBusyCase> {};

TEST_P(RunningBusyPhone, GetsTheCommandOnceWhenItIsFreeAndNoTwin)
{
    const TRunningBusyCase& c = GetParam();
    std::string folder = FolderWithPhoneBeside(std::string("busy-running-") + c.Name);
    SetPhoneMode("confirm");
    SetPhoneTiming(c.BusyMs);
    TStartedPhone phone(folder, c.PhoneId, "phone.exe");
    ASSERT_TRUE(phone.Ready());
    SetPhoneTiming(0);

    TRun run = StartTamblo(folder, c.Url + ("?PHONEID=" + std::to_string(c.PhoneId))).Wait(60000);
    EXPECT_TRUE(run.Ended && run.ExitCode == 0);
    EXPECT_LE(run.Milliseconds, c.BusyMs + 5000u);
    EXPECT_TRUE(WaitForPhoneLogs(folder));
    EXPECT_TRUE(EndPhones(ChannelName(c.PhoneId)));

    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u) << "no second phone";
    ASSERT_FALSE(log.Starts.empty());
    EXPECT_GE(log.Starts[0].BusyTo, c.BusyMs);
    ASSERT_EQ(log.Requests.size(), 1u);
    EXPECT_GE(log.Requests[0].Tick, log.Starts[0].BusyTo);
    EXPECT_EQ(log.Requests[0].Hex, RecordHex(c.Code, c.Text));
    EXPECT_FALSE(log.Requests[0].ReplyAddress);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, RunningBusyPhone,
    testing::Values(
        // Past 5 s without a message it counts as hung for SMTO_ABORTIFHUNG.
        TRunningBusyCase{"CallBusy8s", "callto:+42", 0, "+42", 8000, 1511},
        TRunningBusyCase{"CallBusy20s", "callto:+42", 0, "+42", 20000, 1512},
        TRunningBusyCase{"HangUpBusy8s", "hangup:", 1, "", 8000, 1513},
        TRunningBusyCase{"HangUpBusy20s", "hangup:", 1, "", 20000, 1514}));

// The phone stays 8 s inside its handling of the first call: that call is
// not sent again, and a second click meanwhile reaches it once, after it.
TEST(BusyPhone, SecondClickDuringTheHandlingOfTheFirstReachesItOnceAfterIt)
{
    std::string folder = FolderWithPhoneBeside("busy-second-click");
    SetPhoneMode("hang-once=8000");
    TStartedPhone phone(folder, 1521, "phone.exe");
    ASSERT_TRUE(phone.Ready());

    TProcess first = StartTamblo(folder, "callto:+1?PHONEID=1521");
    ASSERT_TRUE(WaitUntil([&] { return ReadPhoneLog(folder).Requests.size() == 1; }, 10000));
    TProcess second = StartTamblo(folder, "callto:+2?PHONEID=1521");
    TRun one = first.Wait(30000), two = second.Wait(30000);
    EXPECT_TRUE(one.Ended && one.ExitCode == 0);
    EXPECT_TRUE(two.Ended && two.ExitCode == 0);
    EXPECT_TRUE(WaitForPhoneLogs(folder));
    EXPECT_TRUE(EndPhones(ChannelName(1521)));

    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u) << "no second phone";
    ASSERT_EQ(log.Requests.size(), 2u);
    EXPECT_EQ(log.Requests[0].Hex, RecordHex(0, "+1"));
    EXPECT_EQ(log.Requests[1].Hex, RecordHex(0, "+2"));
    EXPECT_GE(log.Requests[1].Tick - log.Requests[0].Tick, 7500u) << "taken once the first handling was over";
}

// Clicks that overlap while no phone runs.
struct TOverlapCase {
    const char* Name;
    int Clicks;
    const char* Mode;
    std::vector<int> PhoneIds;  // click i goes to PhoneIds[i % size]
    DWORD ApartMs;              // between two clicks
};

void PrintTo(const TOverlapCase& c, std::ostream* os) { *os << c.Name; }

class OverlappingClicks : public testing::TestWithParam<TOverlapCase> {};

TEST_P(OverlappingClicks, StartOnePhonePerChannelAndEachCallReachesItOnce)
{
    const TOverlapCase& c = GetParam();
    std::string folder = FolderWithPhoneBeside(std::string("overlap-") + c.Name);
    SetPhoneMode(c.Mode);

    std::map<std::string, int> sent;
    std::vector<TProcess> runs;
    for (int i = 0; i < c.Clicks; ++i) {
        if (i > 0) Sleep(c.ApartMs);
        const int id = c.PhoneIds[i % c.PhoneIds.size()];
        const std::string text = "+" + std::to_string(100 + i);
        ++sent[std::to_string(id) + " " + RecordHex(0, text)];
        runs.push_back(StartTamblo(folder, "callto:" + text + "?PHONEID=" + std::to_string(id)));
    }
    for (TProcess& p : runs) {
        TRun run = p.Wait(CallBound + 20000);
        EXPECT_TRUE(run.Ended && run.ExitCode == 0) << run.Milliseconds << " ms";
    }
    for (int id : c.PhoneIds) EXPECT_TRUE(EndPhones(ChannelName(id)));

    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), c.PhoneIds.size()) << "one phone per channel";
    for (int id : c.PhoneIds) {
        int starts = 0;
        for (const TPhoneStart& s : log.Starts) starts += s.PhoneId == id;
        EXPECT_EQ(starts, 1) << "phone " << id;
    }
    EXPECT_EQ(TakenCalls(log), sent) << "every call once, by the phone of its identifier";
}

INSTANTIATE_TEST_SUITE_P(
    Bursts, OverlappingClicks,
    testing::Values(TOverlapCase{"ThreeAtOnce", 3, "confirm", {1531}, 0},
                    TOverlapCase{"TenAtOnce", 10, "confirm", {1532}, 0},
                    TOverlapCase{"ThreeWindowAfter1500ms", 3, "late-window=1500", {1533}, 0},
                    TOverlapCase{"TenWindowAfter1500ms", 10, "late-window=1500", {1534}, 0},
                    TOverlapCase{"TwoApartWindowAfter2s", 2, "late-window=2000", {1535}, 1000},
                    TOverlapCase{"TwoPhoneIdsAtOnce", 6, "confirm", {1536, 1537}, 0}));

// A started phone that answers every request with a refusal.
struct TRefusingCase {
    const char* Name;
    DWORD SlowMs;  // inside each handling
    int PhoneId;
};

void PrintTo(const TRefusingCase& c, std::ostream* os) { *os << c.Name; }

class RefusingPhone : public testing::TestWithParam<TRefusingCase> {};

TEST_P(RefusingPhone, IsAskedAboutTenTimesAndTheRunEndsInBounds)
{
    const TRefusingCase& c = GetParam();
    std::string folder = FolderWithPhoneBeside(std::string("refusing-") + c.Name);
    SetPhoneMode("refuse");
    SetPhoneTiming(0, c.SlowMs);

    TRun run = StartTamblo(folder, "callto:+42?PHONEID=" + std::to_string(c.PhoneId)).Wait(CallBound + 30000);
    EXPECT_TRUE(EndPhones(ChannelName(c.PhoneId)));
    EXPECT_TRUE(run.Ended && run.ExitCode == 0);
    EXPECT_LE(run.Milliseconds, 55000u + 5000u) << "the call bound, 55 s from the click";

    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u);
    EXPECT_LE(log.Requests.size(), 12u);
    if (c.SlowMs == 0) {
        // The early ask, then the ten fixed tries as they stand.
        EXPECT_GE(log.Requests.size(), 11u);
        EXPECT_GE(run.Milliseconds, 5500u + 9 * 500u);
    }
}

INSTANTIATE_TEST_SUITE_P(Handlings, RefusingPhone,
                         testing::Values(TRefusingCase{"AtOnce", 0, 1541},
                                         TRefusingCase{"After4500ms", 4500, 1542}));

// A phone whose window is there but which never handles a message: the run
// waits the wake bound, traces why, sends nothing and starts nothing beside it.
struct TDeafCase {
    const char* Name;
    bool Running;  // the test starts it; else tamblo does
    int PhoneId;
};

void PrintTo(const TDeafCase& c, std::ostream* os) { *os << c.Name; }

class DeafPhone : public testing::TestWithParam<TDeafCase> {};

TEST_P(DeafPhone, RunEndsWithinItsBoundAndStartsNothing)
{
    const TDeafCase& c = GetParam();
    std::string folder = FolderWithPhoneBeside(std::string("deaf-") + c.Name);
    SetPhoneMode("confirm");
    SetPhoneTiming(600000);
    std::unique_ptr<TStartedPhone> phone;
    if (c.Running) {
        phone.reset(new TStartedPhone(folder, c.PhoneId, "phone.exe"));
        ASSERT_TRUE(phone->Ready());
    }

    TTracedRun traced =
        RunTambloTraced(folder, "\"callto:+5?PHONEID=" + std::to_string(c.PhoneId) + "\"", CallBound + 20000);
    EXPECT_TRUE(EndPhones(ChannelName(c.PhoneId)));
    SetPhoneTiming(0);
    EXPECT_TRUE(traced.Run.Ended && traced.Run.ExitCode == 0);
    EXPECT_LE(traced.Run.Milliseconds, 55000u + 3000) << "the call bound";
    // The wake bound, 25 s, on the run's own clock: from the line before the
    // send that met the deaf phone to the send's result (a started phone
    // whose window came after a fixed try costs that try's 0.5 s more).
    size_t deaf = 1;
    while (deaf + 1 < traced.Trace.size() && traced.Trace[deaf].find("send 3") == std::string::npos) ++deaf;
    ASSERT_LT(deaf + 1, traced.Trace.size()) << testing::PrintToString(traced.Trace);
    const DWORD waited = traced.Times[deaf] - traced.Times[deaf - 1];
    EXPECT_GE(waited, 25000u - 500) << traced.Trace[deaf];
    EXPECT_LE(waited, 25000u + 500 + 2000) << traced.Trace[deaf];
    EXPECT_EQ(traced.Trace[deaf + 1], "phone not handling messages, not sent");

    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u);
    EXPECT_TRUE(log.Requests.empty());
}

INSTANTIATE_TEST_SUITE_P(Phones, DeafPhone,
                         testing::Values(TDeafCase{"Running", true, 1551}, TDeafCase{"Started", false, 1552}));

// Another program's hook refuses tamblo's reply window: that is no missing
// phone window, so nothing is started and nothing is sent.
TEST(BusyPhone, ReplyWindowThatCannotBeMadeStartsNoPhone)
{
    std::string folder = FolderWithPhoneBeside("no-reply-window");
    std::string ready = folder + "denier.ready";
    TProcess denier("\"" TESTPHONE_DIR "\\windowdenier.exe\" \"" TESTPHONE_DIR "\\denyhook.dll\" \"" + ready + "\"",
                    folder);
    ASSERT_TRUE(WaitUntil([&] { return PathExists(ready); }, 10000)) << "the hook is set";
    SetPhoneMode("confirm");

    TTracedRun traced = RunTambloTraced(folder, "\"callto:+5?PHONEID=1561\"", 30000);
    denier.Kill();
    EXPECT_TRUE(traced.Run.Ended && traced.Run.ExitCode == 0);
    EXPECT_TRUE(traced.Traced("send 5"));
    EXPECT_TRUE(traced.Traced("no reply window of our own, nothing sent"));
    EXPECT_TRUE(WaitForPhoneLogs(folder));
    EXPECT_TRUE(EndPhones(ChannelName(1561)));
    EXPECT_FALSE(PathExists(folder + "testphone.log")) << "no phone started";
}
