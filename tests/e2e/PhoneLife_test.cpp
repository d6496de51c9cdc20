// Phones that treat their window and their process as real phones do:
// a phone that changes its window after a command, or while tamblo waits
// for it; a phone that the user started and that is still loading; a phone
// that asks for its restart before its window, or lingers after it; the
// start mark's name taken; a restart's channel in another spelling; clicks
// that wait for a starting phone. Every call reaches one phone once.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "base/Bounds.h"
#include "tests/e2e/TestPhone.h"

using namespace e2e;

namespace {
// The folder of the scene that runs (one at a time in this program).
std::string SceneFolder;

// Every scene ends the processes it left in its folder, also when an
// assertion failed midway.
struct TFolderScene {
    std::string Folder;
    explicit TFolderScene(const std::string& name) : Folder(FolderWithPhoneBeside(name)) { SceneFolder = Folder; }
    ~TFolderScene() { EndProcessesIn(Folder); }
};

std::string Url(const std::string& text, int phoneId) { return "callto:" + text + "?PHONEID=" + std::to_string(phoneId); }

std::string CallKey(int phoneId, uint8_t code, const std::string& text)
{
    return std::to_string(phoneId) + " " + RecordHex(code, text);
}

// Once the runs ended and every phone they started logged its start, the
// phones end.
void EndPhonesAfterTheRuns(int phoneId)
{
    EXPECT_TRUE(WaitForPhoneLogs(SceneFolder)) << "a phone started and wrote nothing";
    EXPECT_TRUE(EndPhones(ChannelName(phoneId)));
}

// Waits until the folder's log names that many phone starts.
void WaitForPhoneStarts(const std::string& folder, size_t starts)
{
    EXPECT_TRUE(WaitUntil([&] { return ReadPhoneLog(folder).Starts.size() == starts; }, 10000))
        << "the phone's start line";
}

// Waits for the runs to end by themselves with 0, and ends the phones.
void WaitForRuns(std::vector<TProcess>& runs, int phoneId)
{
    for (TProcess& p : runs) {
        TRun run = p.Wait(CallBound + 10000);
        EXPECT_TRUE(run.Ended && run.ExitCode == 0) << run.Milliseconds << " ms";
    }
    EndPhonesAfterTheRuns(phoneId);
}

// Clicks apartMs apart on one channel (+200, +201, ...); the phone's log
// once every run ended.
TPhoneLog Clicks(const std::string& folder, int phoneId, int clicks, DWORD apartMs,
                 std::map<std::string, int>& sent)
{
    std::vector<TProcess> runs;
    for (int i = 0; i < clicks; ++i) {
        if (i > 0) Sleep(apartMs);
        const std::string text = "+" + std::to_string(200 + i);
        ++sent[CallKey(phoneId, 0, text)];
        runs.push_back(StartTamblo(folder, Url(text, phoneId)));
    }
    WaitForRuns(runs, phoneId);
    return ReadPhoneLog(folder);
}

// The test phone started as the user starts it: no start mark, and nobody
// waits for its window.
TProcess StartByHand(const std::string& folder, int phoneId)
{
    TProcess p("\"" + folder + "quorrel.exe\" /PHONEID=" + std::to_string(phoneId), folder);
    EXPECT_TRUE(p.Started());
    return p;
}
}  // namespace

// The phone destroys its window at the end of its handling of every command
// and opens a new one of the same title 50 ms later: it has the command.
class WindowChangedAfterTheCommand : public testing::TestWithParam<bool> {};

TEST_P(WindowChangedAfterTheCommand, TheCallOnceAndNoSecondPhone)
{
    const bool running = GetParam();
    const int id = running ? 2701 : 2702;
    TFolderScene scene(running ? "swap-running" : "swap-started");
    const std::string& folder = scene.Folder;
    SetPhoneMode("confirm");
    SetEnv("TESTPHONE_SWAP", "50");
    std::map<std::string, int> sent;
    if (running) {
        TStartedPhone phone(folder, id, "quorrel.exe");
        ASSERT_TRUE(phone.Ready());
        TPhoneLog log = Clicks(folder, id, 1, 0, sent);
        EXPECT_EQ(log.Starts.size(), 1u) << "no second phone";
        EXPECT_EQ(TakenCalls(log), sent) << "the call once";
    } else {
        TPhoneLog log = Clicks(folder, id, 1, 0, sent);
        EXPECT_EQ(log.Starts.size(), 1u) << "one phone";
        EXPECT_EQ(TakenCalls(log), sent) << "the call once";
        EXPECT_EQ(log.ReplySizes.size(), 1u) << "confirmed";
    }
}

INSTANTIATE_TEST_SUITE_P(Phones, WindowChangedAfterTheCommand, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Running" : "StartedByTamblo"; });

// The phone answers tamblo's WM_NULL and destroys its window while the record
// waits in its queue, then opens a new one of the same title 200 ms later:
// the send fails with the window gone, so nothing was taken, and the same
// exchange gives the record to the new window. (A window that stays and
// refuses the record, as a message filter does on Windows, ends the run
// unsent instead; Wine filters no message.)
class WindowGoneWhileTheRecordWaits : public testing::TestWithParam<bool> {};

TEST_P(WindowGoneWhileTheRecordWaits, TheNewWindowGetsItInTheSameSend)
{
    const bool running = GetParam();
    const int id = running ? 2703 : 2704;
    TFolderScene scene(running ? "gone-waiting-running" : "gone-waiting-started");
    const std::string& folder = scene.Folder;
    SetPhoneMode("confirm");
    SetEnv("TESTPHONE_SWAP_WAITING", "200");
    std::unique_ptr<TStartedPhone> phone;
    if (running) {
        phone.reset(new TStartedPhone(folder, id, "quorrel.exe"));
        ASSERT_TRUE(phone->Ready());
    }
    TTracedRun traced = RunTambloTraced(folder, "\"" + Url("+7", id) + "\"", 55000 + 10000);
    EXPECT_TRUE(EndPhones(ChannelName(id)));
    EXPECT_TRUE(traced.Run.Ended && traced.Run.ExitCode == 0);
    EXPECT_TRUE(traced.Traced(running ? "send 0" : "early try 1: send 0, reply 258 bytes, confirmed"))
        << testing::PrintToString(traced.Trace);
    const std::vector<std::string> lines = ReadLines(folder + "testphone.log");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "message waiting"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "window opened"), lines.end());
    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u) << "no second phone";
    ASSERT_EQ(log.Requests.size(), 1u) << "the record once";
    EXPECT_EQ(log.Requests[0].Hex, RecordHex(0, "+7"));
}

INSTANTIATE_TEST_SUITE_P(Phones, WindowGoneWhileTheRecordWaits, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "Running" : "StartedByTamblo"; });

// A running phone busy for 6 s that then replaces its window (a loading
// window giving way to the main one) while tamblo waits for it: the command
// goes to the new window, once.
struct TReplacedCase {
    const char* Name;
    const char* Url;  // without the identifier
    uint8_t Code;
    const char* Text;
    int PhoneId;
};

void PrintTo(const TReplacedCase& c, std::ostream* os) { *os << c.Name; }

class WindowReplacedWhileTambloWaits : public testing::TestWithParam<TReplacedCase> {};

TEST_P(WindowReplacedWhileTambloWaits, TheNewWindowGetsTheCommandOnce)
{
    const TReplacedCase& c = GetParam();
    TFolderScene scene(std::string("replaced-") + c.Name);
    const std::string& folder = scene.Folder;
    SetPhoneMode("confirm");
    SetPhoneTiming(6000);
    SetEnv("TESTPHONE_REPLACE", "50");
    TStartedPhone phone(folder, c.PhoneId, "quorrel.exe");
    ASSERT_TRUE(phone.Ready());
    SetPhoneMode("confirm");

    std::vector<TProcess> runs;
    runs.push_back(StartTamblo(folder, c.Url + ("?PHONEID=" + std::to_string(c.PhoneId))));
    WaitForRuns(runs, c.PhoneId);

    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u) << "no second phone";
    ASSERT_EQ(log.Requests.size(), 1u) << "the command once";
    EXPECT_EQ(log.Requests[0].Hex, RecordHex(c.Code, c.Text));
    EXPECT_GE(log.Requests[0].Tick, 6000u) << "after the window was replaced";
}

INSTANTIATE_TEST_SUITE_P(Commands, WindowReplacedWhileTambloWaits,
                         testing::Values(TReplacedCase{"Call", "callto:+42", 0, "+42", 2711},
                                         TReplacedCase{"HangUp", "hangup:", 1, "", 2712},
                                         TReplacedCase{"Mute", "mute:", 2, "", 2713}));

// A phone that the user started (no start mark) opens its window 15 s
// later; a click once it runs (its start logged) waits for that window and
// starts nothing, whether the phone allows several copies or only one.
class StartedByTheUser : public testing::TestWithParam<bool> {};

TEST_P(StartedByTheUser, StillLoadingGetsTheCallAndNoTwin)
{
    const bool single = GetParam();
    const int id = single ? 2722 : 2721;
    TFolderScene scene(single ? "by-hand-single" : "by-hand-multiple");
    const std::string& folder = scene.Folder;
    SetPhoneMode("late-window=15000");
    if (single) SetEnv("TESTPHONE_SINGLE", "1");
    TProcess phone = StartByHand(folder, id);
    WaitForPhoneStarts(folder, 1);
    std::map<std::string, int> sent;
    TPhoneLog log = Clicks(folder, id, 1, 0, sent);
    EXPECT_EQ(log.Starts.size(), 1u) << "no second phone";
    EXPECT_EQ(log.SecondCopies, 0);
    EXPECT_EQ(TakenCalls(log), sent) << "the call once";
}

// The phone that a click started crashes; the user starts it again, and it
// loads for 15 s: the next click goes to it, and no third phone comes.
TEST_P(StartedByTheUser, AfterACrashGetsTheNextCallAndNoThirdPhone)
{
    const bool single = GetParam();
    const int id = single ? 2724 : 2723;
    TFolderScene scene(single ? "crash-single" : "crash-multiple");
    const std::string& folder = scene.Folder;
    SetPhoneMode("confirm");
    if (single) SetEnv("TESTPHONE_SINGLE", "1");
    std::map<std::string, int> sent;
    ++sent[CallKey(id, 0, "+1")];
    TRun first = StartTamblo(folder, Url("+1", id)).Wait(CallBound + 10000);
    EXPECT_TRUE(first.Ended && first.ExitCode == 0);
    ASSERT_TRUE(EndPhones(ChannelName(id))) << "the crash";

    SetEnv("TESTPHONE_MODE", "late-window=15000");
    TProcess phone = StartByHand(folder, id);
    WaitForPhoneStarts(folder, 2);
    TPhoneLog log = Clicks(folder, id, 1, 0, sent);
    EXPECT_EQ(log.Starts.size(), 2u) << "the crashed phone and the one started by hand";
    EXPECT_EQ(log.SecondCopies, 0);
    EXPECT_EQ(TakenCalls(log), sent) << "each call once";
}

INSTANTIATE_TEST_SUITE_P(Copies, StartedByTheUser, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "SingleInstance" : "Several"; });

// The phone that a click started asks for its restart before its window
// and ends; the restarted phone opens its window 3 s later: the click's run
// leaves the start lock to the restart and reaches the restarted phone.
TEST(RestartBeforeTheWindow, TheCallOnceAndOnePhone)
{
    const int id = 2731;
    TFolderScene scene("restart-before-window");
    const std::string& folder = scene.Folder;
    SetPhoneMode("late-window=3000");
    SetEnv("TESTPHONE_RESTART_EARLY", "500");
    std::map<std::string, int> sent;
    const DWORD begun = GetTickCount();
    TPhoneLog log = Clicks(folder, id, 1, 0, sent);
    // About 4 s to the restarted phone's window; a restart that waited 15 s
    // for the lock would take 20 s.
    EXPECT_LE(GetTickCount() - begun, 14000u) << "the restart did not wait behind the click's run";
    EXPECT_EQ(log.Restarts, 1);
    EXPECT_EQ(log.Starts.size(), 2u) << "the phone and its restart, nothing more";
    EXPECT_EQ(TakenCalls(log), sent) << "the call once";
}

// A single-instance phone restarts from its menu and its old process
// lingers 4 s after its window is gone; a click in that gap: the call
// reaches the one phone that runs afterwards.
TEST(RestartOfALingeringPhone, AClickInTheGapReachesTheOnePhoneOnce)
{
    const int id = 2732;
    TFolderScene scene("restart-lingering");
    const std::string& folder = scene.Folder;
    SetPhoneMode("confirm");
    SetEnv("TESTPHONE_SINGLE", "1");
    SetEnv("TESTPHONE_LINGER", "4000");
    SetEnv("TESTPHONE_RESTART", "500");
    TStartedPhone phone(folder, id, "quorrel.exe");
    ASSERT_TRUE(phone.Ready());
    SetEnv("TESTPHONE_RESTART", "");
    ASSERT_TRUE(WaitForNoWindow(ChannelName(id), 10000)) << "the phone closed its window for its restart";
    ASSERT_TRUE(phone.Proc().Running()) << "and lingers";

    std::map<std::string, int> sent;
    TPhoneLog log = Clicks(folder, id, 1, 0, sent);
    EXPECT_EQ(log.Restarts, 1);
    EXPECT_EQ(log.Starts.size() - log.SecondCopies, 2u) << "the first phone and one more";
    EXPECT_EQ(TakenCalls(log), sent) << "the call once";
}

// Another program holds a mutex under the start mark's name; the phone's
// window comes after the second click's wait for the start lock is over:
// two clicks still start one phone.
TEST(StartMarkNameTaken, TwoClicksStartOnePhone)
{
    const int id = 2741;
    TFolderScene scene("mark-taken");
    const std::string& folder = scene.Folder;
    HANDLE squatter = CreateMutexA(nullptr, TRUE, ("Local\\tamblo-phone-started-" + ChannelName(id)).c_str());
    ASSERT_NE(squatter, nullptr);
    SetPhoneMode("late-window=20000");  // past the 15 s wait for the lock
    std::map<std::string, int> sent;
    TPhoneLog log = Clicks(folder, id, 2, 1000, sent);
    CloseHandle(squatter);
    EXPECT_EQ(log.Starts.size(), 1u) << "one phone";
    EXPECT_EQ(TakenCalls(log), sent) << "every call once";
}

// The phone asks for its restart with "-PHONEID=n" in the params: the
// restart takes channel n's lock and mark while the restarted phone loads,
// and ends once that phone's window is there.
TEST(RestartParams, DashSwitchNamesTheChannel)
{
    const int id = 2751;
    TFolderScene scene("restart-dash");
    const std::string& folder = scene.Folder;
    SetPhoneMode("late-window=4000");
    SetEnv("TESTPHONE_RESTART", "0");
    SetEnv("TESTPHONE_RESTART_SWITCH", "-PHONEID=");
    TStartedPhone phone(folder, id, "quorrel.exe");
    ASSERT_TRUE(phone.Ready());
    ASSERT_TRUE(WaitUntil([&] { return !phone.Proc().Running(); }, 10000)) << "the phone ended for its restart";
    const TPhoneLog asked = ReadPhoneLog(folder);
    ASSERT_EQ(asked.RestartPids.size(), 1u);
    HANDLE restart = OpenProcess(SYNCHRONIZE, FALSE, asked.RestartPids[0]);
    ASSERT_NE(restart, nullptr);

    // While the restarted phone loads: its channel's mark and lock.
    const std::string channel = ChannelName(id);
    EXPECT_TRUE(WaitUntil(
        [&] {
            HANDLE mark = OpenEventA(SYNCHRONIZE, FALSE, ("Local\\tamblo-phone-started-" + channel).c_str());
            if (mark) CloseHandle(mark);
            return mark != nullptr;
        },
        3000))
        << "the mark of channel " << id;
    HANDLE lock = OpenMutexA(SYNCHRONIZE, FALSE, ("Local\\tamblo-phone-start-" + channel).c_str());
    EXPECT_NE(lock, nullptr) << "the lock of channel " << id;
    if (lock) {
        const DWORD r = WaitForSingleObject(lock, 0);
        if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ReleaseMutex(lock);
        EXPECT_EQ(r, static_cast<DWORD>(WAIT_TIMEOUT)) << "held by the restart";
        CloseHandle(lock);
    }
    EXPECT_NE(WaitForWindow(channel, 10000), nullptr) << "the restarted phone's window";
    EXPECT_EQ(WaitForSingleObject(restart, 10000), static_cast<DWORD>(WAIT_OBJECT_0))
        << "the restart ended once that window was there";
    CloseHandle(restart);
    EXPECT_TRUE(EndPhones(channel));
    EXPECT_EQ(ReadPhoneLog(folder).Starts.size(), 2u);
}

// Clicks apartMs apart on one channel (+200, +201, ...), each a traced run:
// the order in which they came to the start lock (a click's line naming the
// phone is its last before it asks for the lock), which under a load need
// not be the order in which Wine started them; the phone's log once every
// run ended.
static TPhoneLog ClicksAtTheLock(const std::string& folder, int phoneId, int clicks, DWORD apartMs,
                                 std::map<std::string, int>& sent, std::vector<int>& order)
{
    std::mutex orderLock;
    std::vector<TTracedRun> runs(clicks);
    std::vector<std::thread> clicking;
    for (int i = 0; i < clicks; ++i) {
        if (i > 0) Sleep(apartMs);
        const std::string text = "+" + std::to_string(200 + i);
        ++sent[CallKey(phoneId, 0, text)];
        clicking.emplace_back([&, i, text] {
            runs[i] = RunTambloTraced(folder, "\"" + Url(text, phoneId) + "\"", CallBound + 10000,
                                      [&](const std::string& line) {
                                          if (line.rfind("phone exe ", 0) != 0) return;
                                          std::lock_guard<std::mutex> hold(orderLock);
                                          order.push_back(i);
                                      });
        });
    }
    for (std::thread& t : clicking) t.join();
    for (const TTracedRun& run : runs)
        EXPECT_TRUE(run.Run.Ended && run.Run.ExitCode == 0) << run.Run.Milliseconds << " ms";
    EndPhonesAfterTheRuns(phoneId);
    return ReadPhoneLog(folder);
}

// Clicks 0.5 s apart while the phone they started loads for 12 s (all of
// them within their 15 s wait for the start lock): the phone gets them in
// the order in which they came to the lock.
class ClicksWhileThePhoneStarts : public testing::TestWithParam<int> {};

TEST_P(ClicksWhileThePhoneStarts, ReachItInClickOrder)
{
    const int clicks = GetParam();
    const int id = 2760 + clicks;
    TFolderScene scene("click-order-" + std::to_string(clicks));
    const std::string& folder = scene.Folder;
    SetPhoneMode("late-window=12000");
    // Each command keeps the phone a while: a click that did not wait for
    // the one before to be done would be at the phone beside it.
    SetPhoneTiming(0, 200);
    std::map<std::string, int> sent;
    std::vector<int> order;
    TPhoneLog log = ClicksAtTheLock(folder, id, clicks, 500, sent, order);
    EXPECT_EQ(log.Starts.size(), 1u) << "one phone";
    EXPECT_EQ(TakenCalls(log), sent) << "every call once";
    ASSERT_EQ(order.size(), static_cast<size_t>(clicks)) << "every click came to the lock before the window";
    ASSERT_EQ(log.Requests.size(), static_cast<size_t>(clicks));
    for (size_t i = 0; i < log.Requests.size(); ++i)
        EXPECT_EQ(log.Requests[i].Hex, RecordHex(0, "+" + std::to_string(200 + order[i]))) << "request " << i + 1;
}

INSTANTIATE_TEST_SUITE_P(Clicks, ClicksWhileThePhoneStarts, testing::Values(5, 10));

namespace {
// The system time of a process's creation in ms, as the system recorded
// it (EndedAt gives its end).
uint64_t CreatedAt(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<uint64_t>(created.dwHighDateTime) << 32 | created.dwLowDateTime) / 10000;
}

// The process that owns the channel's window, opened to read its times.
HANDLE WindowOwner(int phoneId)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(FindWindowA(nullptr, ChannelName(phoneId).c_str()), &pid);
    return pid ? OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid) : nullptr;
}

// One traced click; its run must end by itself with 0.
TTracedRun Click(const std::string& folder, const std::string& text, int phoneId, std::map<std::string, int>& sent)
{
    ++sent[CallKey(phoneId, 0, text)];
    TTracedRun run = RunTambloTraced(folder, "\"" + Url(text, phoneId) + "\"", CallBound + 10000);
    EXPECT_TRUE(run.Run.Ended && run.Run.ExitCode == 0) << run.Run.Milliseconds << " ms";
    return run;
}
}  // namespace

// A phone of several processes: the main one, with the window, starts two
// windowless copies of its own program as its helpers (a phone built on a
// browser engine, a crash handler). Closed, with its helpers alive, a
// click starts the phone at once; on channel A, a click on channel B starts
// B's phone. Neither waits for a helper.
TEST(SeveralProcesses, MainClosedHelpersAliveAClickStartsThePhone)
{
    const int id = 2771;
    TFolderScene scene("helpers-main-closed");
    const std::string& folder = scene.Folder;
    SetPhoneMode("confirm");
    SetEnv("TESTPHONE_HELPERS", "2");
    TStartedPhone main(folder, id, "quorrel.exe");
    ASSERT_TRUE(main.Ready());
    SetEnv("TESTPHONE_HELPERS", "");
    ASSERT_TRUE(WaitUntil([&] { return ReadPhoneLog(folder).Helpers == 2; }, 10000)) << "its helpers";
    PostMessageA(FindWindowA(nullptr, ChannelName(id).c_str()), WM_CLOSE, 0, 0);
    ASSERT_TRUE(main.Proc().Wait(10000).Ended) << "the main process closed";
    ASSERT_EQ(ProcessesOf(folder + "quorrel.exe").size(), 2u) << "the helpers run on";

    std::map<std::string, int> sent;
    const TTracedRun run = Click(folder, "+1", id, sent);
    EndPhonesAfterTheRuns(id);
    const TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 2u) << "the phone started again";
    EXPECT_EQ(TakenCalls(log), sent) << "the call once";
    // A helper counted as a phone loading would hold the run until it is
    // 30 s old.
    EXPECT_LT(run.Run.Milliseconds, 20000u) << "no wait for the helpers";
}

TEST(SeveralProcesses, MainOnChannelAAClickOnChannelBStartsBsPhone)
{
    const int a = 2772, b = 2773;
    TFolderScene scene("helpers-other-channel");
    const std::string& folder = scene.Folder;
    SetPhoneMode("confirm");
    SetEnv("TESTPHONE_HELPERS", "2");
    TStartedPhone main(folder, a, "quorrel.exe");
    ASSERT_TRUE(main.Ready());
    SetEnv("TESTPHONE_HELPERS", "");
    ASSERT_TRUE(WaitUntil([&] { return ReadPhoneLog(folder).Helpers == 2; }, 10000)) << "its helpers";

    std::map<std::string, int> sent;
    const TTracedRun run = Click(folder, "+2", b, sent);
    EndPhonesAfterTheRuns(b);
    const TPhoneLog log = ReadPhoneLog(folder);
    ASSERT_EQ(log.Starts.size(), 2u) << "A's phone and B's";
    EXPECT_EQ(log.Starts[1].PhoneId, b);
    EXPECT_EQ(TakenCalls(log), sent) << "the call once, on B";
    EXPECT_LT(run.Run.Milliseconds, 20000u) << "no wait for A's helpers";
    // Each helper is named once, with why it is passed over.
    int named = 0;
    for (const std::string& line : run.Trace)
        if (line.rfind("passed over process ", 0) == 0) {
            ++named;
            EXPECT_NE(line.find(" ms, not started by tamblo): a process of the phone's program started it"),
                      std::string::npos)
                << line;
        }
    EXPECT_EQ(named, 2) << testing::PrintToString(run.Trace);
}

// A single-instance phone that closes to the tray: its window goes, its
// process and a hidden window of another title stay, and a second copy
// hands over to it. The next click's copy hands over, and the call reaches
// the phone once. Started by tamblo, its start mark no longer counts once
// its window has been there; started by the user, it counts as loading
// only while it is younger than a phone's load time (nothing tells a young
// one from a phone still loading), so the click comes when it is 31 s old.
class ClosedToTheTray : public testing::TestWithParam<bool> {};

TEST_P(ClosedToTheTray, TheNextClicksCopyHandsOverAndTheCallArrivesOnce)
{
    const bool byTamblo = GetParam();
    const int id = byTamblo ? 2774 : 2775;
    TFolderScene scene(byTamblo ? "tray-by-tamblo" : "tray-by-user");
    const std::string& folder = scene.Folder;
    SetPhoneMode("confirm");
    SetEnv("TESTPHONE_SINGLE", "1");
    SetEnv("TESTPHONE_TRAY", "1500");
    std::map<std::string, int> sent;
    TProcess byHand;
    if (byTamblo) {
        Click(folder, "+1", id, sent);
    } else {
        byHand = StartByHand(folder, id);
        ASSERT_NE(WaitForWindow(ChannelName(id), 10000), nullptr);
    }
    ASSERT_TRUE(WaitForNoWindow(ChannelName(id), 10000)) << "closed to the tray";
    ASSERT_EQ(ProcessesOf(folder + "quorrel.exe").size(), 1u) << "and runs on";
    if (!byTamblo)
        ASSERT_TRUE(WaitUntil([&] { return ProcessMilliseconds(byHand.Handle()) >= 31000; }, 40000)) << "31 s old";

    const TTracedRun run = Click(folder, "+2", id, sent);
    EndPhonesAfterTheRuns(id);
    const TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 2u) << "the phone and the click's copy";
    EXPECT_EQ(log.HandedOver, 1) << "the copy handed over";
    EXPECT_EQ(TakenCalls(log), sent) << "every call once";
    EXPECT_LT(run.Run.Milliseconds, 20000u) << "no wait for the phone in the tray";
}

INSTANTIATE_TEST_SUITE_P(Starts, ClosedToTheTray, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "ByTamblo" : "ByTheUser"; });

// A windowless process of the phone's program that the user started, older
// than a phone may take to open its window: a click starts the phone.
TEST(WindowlessProcess, OlderThanTheLoadTimeAClickStartsThePhone)
{
    const int id = 2776;
    TFolderScene scene("windowless-old");
    const std::string& folder = scene.Folder;
    SetPhoneMode("late-window=600000");
    TProcess old = StartByHand(folder, id);
    SetPhoneMode("confirm");
    ASSERT_TRUE(WaitUntil([&] { return ProcessMilliseconds(old.Handle()) >= 31000; }, 40000)) << "31 s old";

    std::map<std::string, int> sent;
    Click(folder, "+3", id, sent);
    EndPhonesAfterTheRuns(id);
    const TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 2u) << "the old process and the phone the click started";
    EXPECT_EQ(TakenCalls(log), sent) << "the call once";
}

// A phone that the user started shows a splash window of another title
// before its channel window: a click during the splash waits for the
// channel window and starts no twin.
TEST(SplashWindow, AClickWaitsForTheChannelWindowAndStartsNoTwin)
{
    const int id = 2777;
    TFolderScene scene("splash");
    const std::string& folder = scene.Folder;
    SetPhoneMode("late-window=8000");
    SetEnv("TESTPHONE_SPLASH", "1");
    TProcess phone = StartByHand(folder, id);
    SetPhoneMode("confirm");
    ASSERT_NE(WaitForWindow("Quorrel is loading", 10000), nullptr) << "the splash";
    ASSERT_EQ(FindWindowA(nullptr, ChannelName(id).c_str()), nullptr);

    std::map<std::string, int> sent;
    const TTracedRun run = Click(folder, "+4", id, sent);
    EndPhonesAfterTheRuns(id);
    const TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 1u) << "no twin";
    EXPECT_EQ(TakenCalls(log), sent) << "the call once";
    // The run names the process it waited for, once.
    const std::string waiting = "waiting for process " + std::to_string(phone.Pid()) + " (age ";
    const std::string why = " ms, not started by tamblo): it may be this channel's phone loading";
    int named = 0;
    for (const std::string& line : run.Trace)
        if (line.rfind(waiting, 0) == 0) {
            ++named;
            EXPECT_NE(line.find(why), std::string::npos) << line;
        }
    EXPECT_EQ(named, 1) << testing::PrintToString(run.Trace);
}

// The phone asks for its restart (delay 2 s) and leaves a helper: the
// restart starts it after its delay, held by nothing of the phone it
// restarts; a click in the delay leaves one phone and the call once.
class RestartLeavingAHelper : public testing::TestWithParam<bool> {};

TEST_P(RestartLeavingAHelper, RestartedAfterItsDelayAndOnePhone)
{
    const bool click = GetParam();
    const int id = click ? 2779 : 2778;
    TFolderScene scene(click ? "restart-helper-click" : "restart-helper");
    const std::string& folder = scene.Folder;
    SetPhoneMode("confirm");
    SetEnv("TESTPHONE_HELPERS", "1");
    SetEnv("TESTPHONE_RESTART", "2000");
    TStartedPhone first(folder, id, "quorrel.exe");
    ASSERT_TRUE(first.Ready());
    SetEnv("TESTPHONE_HELPERS", "");
    SetEnv("TESTPHONE_RESTART", "");
    ASSERT_TRUE(first.Proc().Wait(10000).Ended) << "the phone ended for its restart";
    const uint64_t ended = EndedAt(first.Proc().Handle());
    ASSERT_EQ(ReadPhoneLog(folder).Helpers, 1);

    std::map<std::string, int> sent;
    if (click) Click(folder, "+5", id, sent);
    ASSERT_NE(WaitForWindow(ChannelName(id), 20000), nullptr) << "the phone again";
    HANDLE again = WindowOwner(id);
    ASSERT_NE(again, nullptr);
    const uint64_t startedAfter = CreatedAt(again) - ended;
    CloseHandle(again);
    EXPECT_TRUE(WaitUntil([&] { return ProcessesOf(folder + "tamblo.exe").empty(); }, CallBound + 10000))
        << "the restart ended";
    EndPhonesAfterTheRuns(id);
    const TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Restarts, 1);
    EXPECT_EQ(log.Starts.size(), 2u) << "the first phone and one more";
    EXPECT_EQ(TakenCalls(log), sent) << (click ? "the call once" : "no call");
    if (!click) {
        EXPECT_GE(startedAfter, 2000u) << "after its delay";
        EXPECT_LT(startedAfter, 12000u) << "not held by the helper";
    }
}

INSTANTIATE_TEST_SUITE_P(Clicks, RestartLeavingAHelper, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "AClickInTheDelay" : "NoClick"; });

// A windowless copy of the phone's program that the user started before
// the phone asked for its restart (young, so a click would wait for it):
// it ran before the phone ended, and the restart starts the phone after
// its delay all the same.
TEST(RestartBesideAnEarlierCopy, StartsThePhoneAfterItsDelay)
{
    const int id = 2780;
    TFolderScene scene("restart-earlier-copy");
    const std::string& folder = scene.Folder;
    SetPhoneMode("late-window=600000");
    TProcess earlier = StartByHand(folder, 0);
    SetPhoneMode("confirm");
    SetEnv("TESTPHONE_RESTART", "1000");
    TStartedPhone first(folder, id, "quorrel.exe");
    ASSERT_TRUE(first.Ready());
    SetEnv("TESTPHONE_RESTART", "");
    ASSERT_TRUE(first.Proc().Wait(10000).Ended) << "the phone ended for its restart";
    const uint64_t ended = EndedAt(first.Proc().Handle());

    ASSERT_NE(WaitForWindow(ChannelName(id), 20000), nullptr) << "the phone again";
    HANDLE again = WindowOwner(id);
    ASSERT_NE(again, nullptr);
    const uint64_t startedAfter = CreatedAt(again) - ended;
    CloseHandle(again);
    EXPECT_GE(startedAfter, 1000u) << "after its delay";
    EXPECT_LT(startedAfter, 11000u) << "not held by the earlier copy";
    EXPECT_TRUE(earlier.Running());
}

// The restart holds the channel's start lock while the phone it started
// loads: with both names of the start mark taken by another program, the
// lock alone keeps a click in that time from starting a twin.
TEST(RestartLock, AClickDuringTheRestartedPhonesLoadStartsNoTwin)
{
    const int id = 2781;
    TFolderScene scene("restart-lock");
    const std::string& folder = scene.Folder;
    const std::string channel = ChannelName(id);
    HANDLE squatters[] = {CreateMutexA(nullptr, FALSE, ("Local\\tamblo-phone-started-" + channel).c_str()),
                          CreateMutexA(nullptr, FALSE, ("Local\\tamblo-phone-started-2-" + channel).c_str())};
    // The restarted phone gets the first one's environment: both load 6 s.
    SetPhoneMode("late-window=6000");
    SetEnv("TESTPHONE_RESTART", "500");
    TStartedPhone first(folder, id, "quorrel.exe");
    ASSERT_TRUE(first.Ready());
    SetEnv("TESTPHONE_RESTART", "");
    ASSERT_TRUE(first.Proc().Wait(10000).Ended) << "the phone ended for its restart";
    ASSERT_TRUE(WaitUntil([&] { return ReadPhoneLog(folder).Starts.size() == 2; }, 10000)) << "restarted";
    SetPhoneMode("confirm");
    ASSERT_EQ(FindWindowA(nullptr, channel.c_str()), nullptr) << "still loading";

    std::map<std::string, int> sent;
    Click(folder, "+6", id, sent);
    EndPhonesAfterTheRuns(id);
    for (HANDLE h : squatters) CloseHandle(h);
    const TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Starts.size(), 2u) << "the first phone and its restart, no twin";
    EXPECT_EQ(TakenCalls(log), sent) << "the call once";
}
