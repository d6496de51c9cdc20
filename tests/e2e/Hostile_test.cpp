// Phones that misbehave: they never reply, hang inside their handling, close
// their window at once, reply with blocks of the wrong size or flood replies.
// Every run of tamblo.exe still ends by itself within the bounds of one
// exchange (the wake bound of 25 s to deliver, 5 s to wait for a reply, per
// send, after the phone handles messages at all), with exit code 0, and
// leaves no window of its own behind.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <stdexcept>

#include "tests/e2e/TestPhone.h"

using namespace e2e;

namespace {
struct THostileCase {
    const char* Name;
    const char* Mode;
    const char* ReplyTo;  // "wparam": replies also when none was asked for
    bool Running;         // the test starts the phone; else tamblo starts it
    bool ExeBeside;       // quorrel.exe (the same test phone) lies beside tamblo
    int PhoneId;
    bool WaitsInSend;     // tamblo sits in one exchange for seconds
    size_t Starts, MinRequests, MaxRequests;
    DWORD MinMs, MaxMs;   // how long the run of tamblo may take
};

void PrintTo(const THostileCase& c, std::ostream* os) { *os << c.Name; }

struct TWatchedRun {
    TRun Run;
    std::set<std::string> SeenWindows;  // tamblo's own windows while it ran
    std::vector<std::string> LeftWindows;
};

// Runs tamblo and looks at its top-level windows while it runs and after.
TWatchedRun RunWatched(const std::string& folder, const std::string& url, DWORD timeoutMs)
{
    TWatchedRun w;
    TProcess p("\"" + folder + "tamblo.exe\" \"" + url + "\"", folder);
    if (!p.Started()) throw std::runtime_error("cannot start tamblo.exe in " + folder);
    DWORD start = GetTickCount();
    while (p.Running() && GetTickCount() - start < timeoutMs) {
        for (const std::string& win : WindowsOf(p.Pid())) w.SeenWindows.insert(win);
        Sleep(50);
    }
    w.Run = p.Wait(timeoutMs > GetTickCount() - start ? timeoutMs - (GetTickCount() - start) : 0);
    w.LeftWindows = WindowsOf(p.Pid());
    return w;
}
}  // namespace

class Hostile : public testing::TestWithParam<THostileCase> {};

TEST_P(Hostile, TambloEndsInBoundsWithExitCodeZeroAndLeavesNothingBehind)
{
    const THostileCase& c = GetParam();
    std::string folder = FreshFolder(std::string("hostile-") + c.Name);
    CopyProgram("tamblo.exe", folder);
    if (c.ExeBeside) CopyTestPhone(folder, "quorrel.exe");
    SetPhoneMode(c.Mode, "", c.ReplyTo);
    std::unique_ptr<TStartedPhone> phone;
    if (c.Running) {
        phone.reset(new TStartedPhone(folder, c.PhoneId, "phone.exe"));
        ASSERT_TRUE(phone->Ready());
    }

    TWatchedRun w = RunWatched(folder, "callto:+5?PHONEID=" + std::to_string(c.PhoneId), c.MaxMs + 20000);
    EXPECT_TRUE(EndPhones(ChannelName(c.PhoneId)));
    if (phone) phone->Proc().Kill();

    EXPECT_TRUE(w.Run.Ended) << "still running after " << w.Run.Milliseconds << " ms";
    EXPECT_EQ(w.Run.ExitCode, 0u);
    EXPECT_GE(w.Run.Milliseconds, c.MinMs);
    EXPECT_LE(w.Run.Milliseconds, c.MaxMs);
    EXPECT_TRUE(w.LeftWindows.empty()) << w.LeftWindows.front();
    // The look at its windows works: while it waited, they were there.
    if (w.Run.Milliseconds > 3000) EXPECT_EQ(w.SeenWindows.count("TTambloApplication|TAMBLO"), 1u);
    if (c.WaitsInSend) EXPECT_EQ(w.SeenWindows.count("TMyUtilWindow|"), 1u);

    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), c.Starts);
    EXPECT_GE(log.Requests.size(), c.MinRequests);
    EXPECT_LE(log.Requests.size(), c.MaxRequests);
    for (const TPhoneRequest& r : log.Requests) EXPECT_EQ(r.Hex, RecordHex(0, "+5"));
}

// The sleeps of the retry loop: 5.5 s, then nine times 0.5 s. A started
// phone that never confirms is also asked once before them, as soon as its
// window is up.
const DWORD TenTries = 5500 + 9 * 500;
const size_t WithEarly = 11;

INSTANTIATE_TEST_SUITE_P(
    Phones, Hostile,
    testing::Values(
        // Started by tamblo, it takes the call with a reply address and never
        // replies: after 5 s it counts as having the call, and gets it once.
        THostileCase{"NeverReplies", "silent", "", false, true, 160, true, 1, 1, 1, 5000, 5500 + 5000 + 20000},
        // The first send gives up after the wake bound: the record waits as
        // long to be taken and handled. Nothing lies beside tamblo to start.
        THostileCase{"HangsWhileRunning", "hang", "", true, false, 161, true, 1, 1, 1, 25000 - 500,
                     25000 + 10000},
        // A busy phone gets no twin: with the phone beside tamblo too, the
        // run ends when the first send gives up.
        THostileCase{"HangsWhileRunningWithPhoneBeside", "hang", "", true, true, 171, true, 1, 1, 1,
                     25000 - 500, 25000 + 10000},
        // Started by tamblo, it hangs in its first request and takes nothing more.
        THostileCase{"HangsWhenStarted", "hang", "", false, true, 162, true, 1, 1, 1, 5000, 5500 + 5000 + 20000},
        // It took the call and then closed its window: it has the call, so
        // nothing is sent again and no phone is started beside it.
        THostileCase{"ClosesWhileRunning", "close", "", true, true, 163, false, 1, 1, 1, 0, 20000},
        // Confirmed at the first answer, in about 3 s; the time allowed is
        // for a hang under load, and the one request shows the single try.
        THostileCase{"RepliesNothing", "empty", "", false, true, 164, false, 1, 1, 1, 0, 20000},
        THostileCase{"Replies257Bytes", "size=257", "", false, true, 165, false, 1, 10, WithEarly, TenTries,
                     TenTries + 15000},
        THostileCase{"Replies259Bytes", "size=259", "", false, true, 166, false, 1, 10, WithEarly, TenTries,
                     TenTries + 15000},
        THostileCase{"RepliesAMegabyte", "size=1000000", "", false, true, 167, false, 1, 10, WithEarly, TenTries,
                     TenTries + 30000},
        THostileCase{"ThousandReplies", "flood=1000", "", false, true, 168, false, 1, 1, 1, 0, 20000},
        // Replies nobody asked for, sent to the window that wParam names.
        THostileCase{"ThousandUnaskedReplies", "flood=1000", "wparam", true, false, 169, false, 1, 1, 1, 0, 20000},
        THostileCase{"UnaskedMegabyteReply", "size=1000000", "wparam", true, false, 170, false, 1, 1, 1, 0, 20000}));
