// Phones that behave as real phones do while they load, between real
// processes: a phone that works through steps it posted to itself, a phone
// whose window comes late, a start lock whose name another program has, a
// click that meets the phone's restart; and the bounds that end every run:
// the call's bound in its last milliseconds, a phone slow in every handling,
// an error box that nobody closes.
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <stdexcept>
#include <thread>

#include "base/Bounds.h"
#include "base/Handle_win.h"
#include "tests/e2e/TestPhone.h"

using namespace e2e;

namespace {
// Every scene ends the processes it left in its folder, also when an
// assertion failed midway.
struct TFolderScene {
    std::string Folder;
    explicit TFolderScene(const std::string& name) : Folder(FolderWithPhoneBeside(name)) {}
    ~TFolderScene() { EndProcessesIn(Folder); }
};

std::string Url(const std::string& text, int phoneId) { return "callto:" + text + "?PHONEID=" + std::to_string(phoneId); }

// Clicks apartMs apart on one channel (and calls meanwhile, when given, once
// they are out); waits for every run, ends the phones and checks: every run
// ended by itself with 0, one phone, every call once. took, when given, gets
// each run's time.
TPhoneLog ClickAndCheck(const std::string& folder, int phoneId, int clicks, DWORD apartMs,
                        const std::function<void()>& meanwhile = nullptr, std::vector<DWORD>* took = nullptr)
{
    std::map<std::string, int> sent;
    std::vector<TProcess> runs;
    for (int i = 0; i < clicks; ++i) {
        if (i > 0) Sleep(apartMs);
        const std::string text = "+" + std::to_string(200 + i);
        ++sent[std::to_string(phoneId) + " " + RecordHex(0, text)];
        runs.push_back(StartTamblo(folder, Url(text, phoneId)));
    }
    if (meanwhile) meanwhile();
    for (TProcess& p : runs) {
        TRun run = p.Wait(CallBound + 10000);
        EXPECT_TRUE(run.Ended && run.ExitCode == 0) << run.Milliseconds << " ms";
        if (took) took->push_back(run.Milliseconds);
    }
    EXPECT_TRUE(WaitForPhoneLogs(folder));
    EXPECT_TRUE(EndPhones(ChannelName(phoneId)));
    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u) << "one phone";
    EXPECT_EQ(TakenCalls(log), sent) << "every call once";
    return log;
}
}  // namespace

// A running phone that loads in steps it posted to itself when the link
// comes: it answers the WM_NULL between two steps, and the record that
// follows waits through the next step.
struct TStepsCase {
    const char* Name;
    const char* Steps;
    const char* Url;  // without the identifier
    uint8_t Code;
    const char* Text;
    DWORD StepsMs;  // all of them
    int PhoneId;
};

void PrintTo(const TStepsCase& c, std::ostream* os) { *os << c.Name; }

class RunningPhoneWithPostedSteps : public testing::TestWithParam<TStepsCase> {};

TEST_P(RunningPhoneWithPostedSteps, GetsTheCommandOnceAndNoTwin)
{
    const TStepsCase& c = GetParam();
    TFolderScene scene(std::string("steps-running-") + c.Name);
    const std::string& folder = scene.Folder;
    SetPhoneMode("confirm");
    SetEnv("TESTPHONE_STEPS", c.Steps);
    TStartedPhone phone(folder, c.PhoneId, "phone.exe");
    ASSERT_TRUE(phone.Ready());
    SetEnv("TESTPHONE_STEPS", "");

    TRun run = StartTamblo(folder, c.Url + ("?PHONEID=" + std::to_string(c.PhoneId))).Wait(CallBound + 10000);
    EXPECT_TRUE(run.Ended && run.ExitCode == 0);
    EXPECT_LE(run.Milliseconds, c.StepsMs + 5000u);
    EXPECT_TRUE(WaitForPhoneLogs(folder));
    EXPECT_TRUE(EndPhones(ChannelName(c.PhoneId)));

    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u) << "no second phone";
    ASSERT_EQ(log.Requests.size(), 1u) << "the command once";
    EXPECT_EQ(log.Requests[0].Hex, RecordHex(c.Code, c.Text));
    EXPECT_FALSE(log.Requests[0].ReplyAddress);
}

INSTANTIATE_TEST_SUITE_P(Steps, RunningPhoneWithPostedSteps,
                         testing::Values(TStepsCase{"CallTwoOf6s", "2x6000", "callto:+42", 0, "+42", 12000, 2601},
                                         TStepsCase{"HangUpTwoOf6s", "2x6000", "hangup:", 1, "", 12000, 2602},
                                         TStepsCase{"CallFourOf5s", "4x5000", "callto:+42", 0, "+42", 20000, 2603}));

// tamblo starts the phone, which opens its window and then loads in two
// posted steps of 6 s.
TEST(StartedPhone, LoadingInPostedStepsGetsTheCallOnce)
{
    TFolderScene scene("steps-started");
    const std::string& folder = scene.Folder;
    SetPhoneMode("confirm");
    SetEnv("TESTPHONE_STEPS", "2x6000");
    TPhoneLog log = ClickAndCheck(folder, 2611, 1, 0);
    ASSERT_EQ(log.Requests.size(), 1u);
    EXPECT_EQ(log.ReplySizes.size(), 1u) << "confirmed";
}

// A started phone whose window comes late: the run that started it waits
// for it and asks as soon as it is there; clicks meanwhile start nothing
// and reach that phone once each.
struct TLateCase {
    const char* Name;
    DWORD WindowMs;
    int Clicks;  // 1 s apart
    int PhoneId;
};

void PrintTo(const TLateCase& c, std::ostream* os) { *os << c.Name; }

class LateWindow : public testing::TestWithParam<TLateCase> {};

TEST_P(LateWindow, OnePhoneAndEveryCallOnceSoonAfterTheWindowCame)
{
    const TLateCase& c = GetParam();
    TFolderScene scene(std::string("late-window-") + c.Name);
    const std::string& folder = scene.Folder;
    SetPhoneMode("late-window=" + std::to_string(c.WindowMs));
    std::vector<DWORD> took;
    TPhoneLog log = ClickAndCheck(folder, c.PhoneId, c.Clicks, 1000, nullptr, &took);
    ASSERT_EQ(took.size(), static_cast<size_t>(c.Clicks));
    EXPECT_GE(took[0], c.WindowMs) << "the first run waited for the window of the phone it started";
    // Generous: five runs under a loaded machine take their turns on the lock.
    for (DWORD ms : took)
        EXPECT_LE(ms, c.WindowMs + (c.Clicks - 1) * 1000 + 10000) << "ended soon after the window came";
    for (const TPhoneRequest& r : log.Requests) EXPECT_GE(r.Tick, c.WindowMs);
}

INSTANTIATE_TEST_SUITE_P(Windows, LateWindow,
                         testing::Values(TLateCase{"After12s", 12000, 1, 2621}, TLateCase{"After30s", 30000, 1, 2622},
                                         TLateCase{"After12sTwoClicks", 12000, 2, 2623},
                                         TLateCase{"After12sFiveClicks", 12000, 5, 2624},
                                         TLateCase{"After30sTwoClicks", 30000, 2, 2625},
                                         TLateCase{"After30sFiveClicks", 30000, 5, 2626}));

// The started phone's window comes just after the tenth try found none (the
// run is held on that try's trace line until the window is there): the run
// asks it at once, and the call arrives once.
TEST(LateWindow, JustAfterTheTenthTryIsAskedAtOnce)
{
    const int id = 2793;
    TFolderScene scene("late-window-after-tenth-try");
    const std::string& folder = scene.Folder;
    SetPhoneMode("confirm");
    const std::string cue = "Local\\tamblo-tests-window-cue-" + std::to_string(GetCurrentProcessId());
    const THandle window(CreateEventA(nullptr, TRUE, FALSE, cue.c_str()));
    ASSERT_TRUE(window.IsOpen());
    SetEnv("TESTPHONE_WINDOW_ON", cue);
    bool opened = false;
    const auto openOnTheTenthTry = [&](const std::string& line) {
        if (line != "try 10: send 1, reply 0 bytes") return;
        SetEvent(window.Get());
        opened = WaitForWindow(ChannelName(id), 10000) != nullptr;
    };
    TTracedRun traced = RunTambloTraced(folder, "\"" + Url("+1", id) + "\"", CallBound + 10000, openOnTheTenthTry);
    EXPECT_TRUE(opened) << "the window came while the run was held after its tenth try";
    EXPECT_TRUE(traced.Run.Ended && traced.Run.ExitCode == 0);
    EXPECT_TRUE(traced.Traced("late try 1: send 0, reply 258 bytes, confirmed"));
    EXPECT_FALSE(traced.Traced("gave up"));
    EXPECT_TRUE(WaitForPhoneLogs(folder));
    EXPECT_TRUE(EndPhones(ChannelName(id)));
    const TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u);
    ASSERT_EQ(log.Requests.size(), 1u);
    EXPECT_EQ(log.Requests[0].Hex, RecordHex(0, "+1"));
}

// Another program has the start lock's name: the runs still start one phone.
struct TTakenNameCase {
    const char* Name;
    bool Mutex;  // a mutex it holds; else an event
    int PhoneId;
};

void PrintTo(const TTakenNameCase& c, std::ostream* os) { *os << c.Name; }

class StartLockNameTaken : public testing::TestWithParam<TTakenNameCase> {};

TEST_P(StartLockNameTaken, FiveClicksAtOnceStartOnePhone)
{
    const TTakenNameCase& c = GetParam();
    TFolderScene scene(std::string("lock-taken-") + c.Name);
    const std::string& folder = scene.Folder;
    const std::string name = "Local\\tamblo-phone-start-" + ChannelName(c.PhoneId);
    HANDLE object = c.Mutex ? CreateMutexA(nullptr, TRUE, name.c_str()) : CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    ASSERT_NE(object, nullptr);
    SetPhoneMode("late-window=1500");
    ClickAndCheck(folder, c.PhoneId, 5, 0, [&] {
        // While the phone starts, its runs keep to the lock's second name.
        EXPECT_TRUE(WaitUntil([&] { return !ReadPhoneLog(folder).Starts.empty(); }, 20000)) << "a phone started";
        const HANDLE second =
            OpenMutexA(SYNCHRONIZE, FALSE, ("Local\\tamblo-phone-start-2-" + ChannelName(c.PhoneId)).c_str());
        EXPECT_NE(second, nullptr) << "the lock's second name is in use";
        if (second) CloseHandle(second);
    });
    CloseHandle(object);
}

INSTANTIATE_TEST_SUITE_P(Objects, StartLockNameTaken,
                         testing::Values(TTakenNameCase{"Event", false, 2631}, TTakenNameCase{"HeldMutex", true, 2632}));

// A run that holds the start lock is starting the phone: a click meanwhile
// waits for it and then finds the phone's window, whatever else it sees.
// The test stands for that run: it holds the lock, starts the phone (which
// carries no start mark) and leaves the lock.
TEST(StartLock, AClickWaitsForTheRunThatHoldsIt)
{
    const int id = 2645;
    TFolderScene scene("lock-holder");
    const std::string& folder = scene.Folder;
    HANDLE lock = CreateMutexA(nullptr, TRUE, ("Local\\tamblo-phone-start-" + ChannelName(id)).c_str());
    ASSERT_NE(lock, nullptr);
    SetPhoneMode("confirm");
    // The click's last line before it asks for the lock names the phone.
    std::atomic<bool> atTheLock{false};
    TTracedRun click;
    std::thread clicking([&] {
        click = RunTambloTraced(folder, "\"" + Url("+8", id) + "\"", CallBound + 10000, [&](const std::string& line) {
            if (line.rfind("phone exe ", 0) == 0) atTheLock = true;
        });
    });
    const bool reached = WaitUntil([&] { return atTheLock.load(); }, 20000);
    const DWORD heldFrom = GetTickCount();
    TStartedPhone phone(folder, id, "quorrel.exe");
    const bool ready = phone.Ready();
    const DWORD held = GetTickCount() - heldFrom;
    ReleaseMutex(lock);
    clicking.join();
    CloseHandle(lock);
    ASSERT_TRUE(reached) << "the click came to the lock";
    ASSERT_TRUE(ready);
    const TRun& run = click.Run;
    EXPECT_TRUE(run.Ended && run.ExitCode == 0);
    EXPECT_LE(run.Milliseconds, held + 5000u);
    // It waited for the lock as long as the test held it after the click came.
    const auto taken = std::find_if(click.Trace.begin(), click.Trace.end(),
                                    [](const std::string& l) { return l.rfind("start lock taken after ", 0) == 0; });
    ASSERT_NE(taken, click.Trace.end()) << testing::PrintToString(click.Trace);
    EXPECT_GE(std::stoul(taken->substr(23)) + 200, held) << *taken;
    EXPECT_TRUE(WaitForPhoneLogs(folder));
    EXPECT_TRUE(EndPhones(ChannelName(id)));

    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u) << "no phone of the click's own";
    ASSERT_EQ(log.Requests.size(), 1u);
    EXPECT_EQ(log.Requests[0].Hex, RecordHex(0, "+8"));
}

// The phone asks for its restart and ends; a click comes before the
// restart's delay is over: one phone afterwards, and the call reaches it
// once, also when the click's phone opens its window only after the
// restart's delay (the restart waits for it under the start lock).
struct TRestartClickCase {
    const char* Name;
    const char* ClickPhone;  // the mode of the phone the click starts
    int PhoneId;
};

void PrintTo(const TRestartClickCase& c, std::ostream* os) { *os << c.Name; }

class RestartAndClick : public testing::TestWithParam<TRestartClickCase> {};

TEST_P(RestartAndClick, LeaveOnePhoneAndTheCallReachesItOnce)
{
    const TRestartClickCase& c = GetParam();
    const int id = c.PhoneId;
    TFolderScene scene(std::string("restart-click-") + c.Name);
    const std::string& folder = scene.Folder;
    SetPhoneMode("confirm");
    SetEnv("TESTPHONE_RESTART", "3000");
    {
        TStartedPhone phone(folder, id, "quorrel.exe");
        ASSERT_TRUE(phone.Ready());
        ASSERT_TRUE(WaitUntil([&] { return !phone.Proc().Running(); }, 10000)) << "the phone ended for its restart";
    }
    SetEnv("TESTPHONE_RESTART", "");
    SetPhoneMode(c.ClickPhone);
    TRun run = StartTamblo(folder, Url("+7", id)).Wait(CallBound + 10000);
    SetPhoneMode("confirm");
    EXPECT_TRUE(run.Ended && run.ExitCode == 0);
    EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(folder + "tamblo.exe").empty(); }, CallBound + 10000))
        << "the restart ended";
    EXPECT_TRUE(EndPhones(ChannelName(id)));

    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Restarts, 1);
    EXPECT_EQ(log.Starts.size(), 2u) << "the first phone and one more";
    ASSERT_EQ(log.Requests.size(), 1u);
    EXPECT_EQ(log.Requests[0].Hex, RecordHex(0, "+7"));
}

INSTANTIATE_TEST_SUITE_P(ClickPhones, RestartAndClick,
                         testing::Values(TRestartClickCase{"WindowAtOnce", "confirm", 2641},
                                         TRestartClickCase{"WindowAfterTheDelay", "late-window=6000", 2642}));

// A restart ended by its pid while its phone has no window yet leaves the
// start mark with that phone: a click then waits for the window and
// reaches that phone, and starts none of its own.
TEST(RestartEnded, AClickFindsItsPhoneStartingAndStartsNone)
{
    const int id = 2643;
    TFolderScene scene("restart-ended");
    const std::string& folder = scene.Folder;
    SetPhoneMode("late-window=4000");
    SetEnv("TESTPHONE_RESTART", "200");
    {
        TStartedPhone phone(folder, id, "quorrel.exe");
        ASSERT_TRUE(phone.Ready());
        ASSERT_TRUE(WaitUntil([&] { return !phone.Proc().Running(); }, 10000)) << "the phone ended for its restart";
    }
    SetEnv("TESTPHONE_RESTART", "");
    SetPhoneMode("confirm");
    ASSERT_TRUE(WaitUntil([&] { return ReadPhoneLog(folder).Starts.size() == 2; }, 20000)) << "the restart's phone";
    EXPECT_EQ(FindWindowA(nullptr, ChannelName(id).c_str()), nullptr) << "its window is still to come";
    EXPECT_EQ(EndProcessesOf(folder + "tamblo.exe"), 1) << "the restart ended by its pid";

    TRun run = StartTamblo(folder, Url("+7", id)).Wait(CallBound + 10000);
    EXPECT_TRUE(run.Ended && run.ExitCode == 0);
    EXPECT_TRUE(EndPhones(ChannelName(id)));
    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 2u) << "the first phone and the restart's, none of the click's";
    ASSERT_EQ(log.Requests.size(), 1u);
    EXPECT_EQ(log.Requests[0].Hex, RecordHex(0, "+7"));
}

// Two channels clicked 1 s apart, a phone that loads 10 s: the click on the
// second channel starts its own phone at once, not after the first
// channel's phone came up, and each call arrives within the load time and
// a few seconds, by each run's own clock.
TEST(TwoChannels, ALoadingPhoneHoldsNoClickOnTheOtherChannel)
{
    const int a = 2791, b = 2792;
    TFolderScene scene("two-channels");
    const std::string& folder = scene.Folder;
    SetPhoneMode("late-window=10000");
    std::map<std::string, int> sent;
    std::vector<TProcess> runs;
    for (int id : {a, b}) {
        if (id == b) Sleep(1000);
        ++sent[std::to_string(id) + " " + RecordHex(0, "+1")];
        runs.push_back(StartTamblo(folder, Url("+1", id)));
    }
    SetPhoneMode("confirm");
    for (TProcess& p : runs) {
        const TRun run = p.Wait(CallBound + 10000);
        EXPECT_TRUE(run.Ended);
        EXPECT_LT(run.Milliseconds, 14000u) << "the load time and a few seconds";
    }
    // Both runs have ended: nothing more comes.
    EXPECT_TRUE(EndPhones(ChannelName(a)));
    EXPECT_TRUE(EndPhones(ChannelName(b)));
    const TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 2u) << "a phone per channel";
    EXPECT_EQ(TakenCalls(log), sent) << "every call once";
}

// The call's bound in its last milliseconds: a started phone that refuses
// slowly keeps the run asking until the bound, and stops handling messages
// about when the bound is reached. The run ends by itself, and soon.
class BoundInItsLastMilliseconds : public testing::TestWithParam<int> {};

TEST_P(BoundInItsLastMilliseconds, RunEndsWithinAbout56s)
{
    const int deafAt = GetParam();
    const int id = 2650 + (deafAt - 54000) / 100;
    TFolderScene scene("bound-last-ms-" + std::to_string(deafAt));
    const std::string& folder = scene.Folder;
    SetPhoneMode("refuse");
    SetPhoneTiming(0, 4500);
    SetEnv("TESTPHONE_DEAF_AT", std::to_string(deafAt));
    TTracedRun traced = RunTambloTraced(folder, "\"" + Url("+9", id) + "\"", CallBound + 20000);
    EXPECT_TRUE(EndPhones(ChannelName(id)));
    EXPECT_TRUE(traced.Run.Ended && traced.Run.ExitCode == 0);
    // The call bound, 55 s from the process's creation, and the run's own end.
    EXPECT_LE(traced.Run.Milliseconds, 55000u + 3000);
    EXPECT_TRUE(traced.Traced("call bound reached"));
}

INSTANTIATE_TEST_SUITE_P(DeafFrom, BoundInItsLastMilliseconds, testing::Values(54500, 54800, 54900, 55000));

// A phone slow in every handling would take the run to about 71 s: the
// call's bound ends it at 55 s, and says so.
TEST(CallBound, EndsTheRunOfAPhoneSlowInEveryHandling)
{
    const int id = 2670;
    TFolderScene scene("slow-every-handling");
    const std::string& folder = scene.Folder;
    SetPhoneMode("refuse");
    SetPhoneTiming(0, 6000);
    TTracedRun traced = RunTambloTraced(folder, "\"" + Url("+9", id) + "\"", CallBound + 30000);
    EXPECT_TRUE(EndPhones(ChannelName(id)));
    EXPECT_TRUE(traced.Run.Ended && traced.Run.ExitCode == 0);
    // Its work ends 1000 ms before the bound (the trace file's end-of-run
    // wait stays inside it), and a try that would begin less than its 500 ms
    // pause before that end is not made: the run ends within those 500 ms.
    EXPECT_GE(traced.Run.Milliseconds, 55000u - 1000 - 500);
    EXPECT_LE(traced.Run.Milliseconds, 55000u + 3000);
    EXPECT_TRUE(traced.Traced("call bound reached"));
    EXPECT_FALSE(traced.Traced("gave up"));
}

// The last-resort error box that nobody closes closes itself: the run ends
// with exit code 1 after about a minute.
TEST(ErrorBox, LeftAloneClosesItselfAndTheRunEndsWithOne)
{
    TFolderScene scene("error-box-alone");
    const std::string& folder = scene.Folder;
    const std::string path = folder + "held.log";
    THeldFile held(path, "old\r\n");
    ASSERT_TRUE(held.Held());

    TProcess tamblo("\"" + folder + "tamblo.exe\" \"FILE:" + path + "\" WRITE:new", folder);
    ASSERT_TRUE(tamblo.Started());
    EXPECT_TRUE(WaitUntil([&] { return TopWindowOf(tamblo.Pid(), "#32770", nullptr) != nullptr; }, 20000))
        << "the error box came";
    const TRun run = tamblo.Wait(ErrorBoxBound + 20000);
    held.LetGo();
    EXPECT_TRUE(run.Ended) << "closed by itself";
    EXPECT_EQ(run.ExitCode, 1u);
    // A minute, as the box promises.
    EXPECT_GE(run.Milliseconds, 59000u);
    EXPECT_LE(run.Milliseconds, 65000u);
}
