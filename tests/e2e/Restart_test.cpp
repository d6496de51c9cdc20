// Restart mode with real processes: the sample phone asks to be restarted,
// and runs started from here show the waiting, the delay, the refusals and
// the quiet failures.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "testphone_path.h"
#include "tests/e2e/Harness.h"

using namespace e2e;

namespace {

const DWORD Bound = 30000;

// The file name of this test program: the parent that tamblo sees.
// A folder with tamblo.exe and, unless told otherwise, the sample phone under
// this test program's name, so that a restart asked for from here passes the
// parent test and starts a phone.
std::string NewFolder(const std::string& name, bool withPhone = true)
{
    std::string folder = FreshFolder("restart-" + name);
    CopyProgram("tamblo.exe", folder);
    if (withPhone) CopyProgram("sample-phone.exe", folder, OwnExeName());
    return folder;
}

// Closes the window of a phone that tamblo started, when the test ends.
struct TStartedPhone {
    int PhoneId;
    ~TStartedPhone()
    {
        HWND w = FindWindowA(nullptr, ChannelName(PhoneId).c_str());
        if (w) PostMessageA(w, WM_CLOSE, 0, 0);
        WaitForNoWindow(ChannelName(PhoneId), 5000);
    }
};

// The top-level window of that process titled "TAMBLO", or 0.
HWND AppWindowOf(DWORD pid)
{
    return TopWindowOf(pid, nullptr, "TAMBLO");
}

// The id of a process that has just ended.
DWORD DeadPid(const std::string& folder)
{
    TProcess p("\"" + folder + "tamblo.exe\" /quit", folder);
    p.Wait(Bound);
    return p.Pid();
}

bool HasLine(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

}  // namespace

// The phone asks for a restart and ends; tamblo waits for it, waits the delay
// and starts it again from its folder with the parameters.
TEST(Restart, ThePhoneAsksAndIsStartedAgain)
{
    const std::string folder = NewFolder("phone", false);
    TStartedPhone again{202};
    DWORD ended = 0;
    {
        TSamplePhone phone(folder, 201,
                           "/restart-in=300 /restart-delay=1500 \"/restart-params=/PHONEID=202 /second start\"");
        ASSERT_TRUE(phone.Ready());
        ASSERT_TRUE(phone.Proc().Wait(10000).Ended) << "the phone ends after asking";
        ended = GetTickCount();
    }
    ASSERT_NE(WaitForWindow(ChannelName(202), 15000), nullptr) << "started again";
    const DWORD took = GetTickCount() - ended;
    EXPECT_GE(took, 1300u) << "the delay runs after the phone has gone";
    EXPECT_LT(took, 12000u);

    std::vector<std::string> log;
    WaitUntil([&] { return (log = ReadLines(SamplePhoneLogPath(folder))).size() >= 4; }, 5000);
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[1], "phone 201: asks for a restart");
    EXPECT_EQ(log[2], "phone 201: closed");
    const std::string start = "phone 202: ready, pid ";
    const std::string tail = ", started with \"\"" + folder + "sample-phone.exe\" /PHONEID=202 /second start\"";
    EXPECT_EQ(log[3].compare(0, start.size(), start), 0) << log[3];
    EXPECT_TRUE(log[3].size() > tail.size() && log[3].compare(log[3].size() - tail.size(), tail.size(), tail) == 0)
        << log[3];
}

// While the process lives tamblo waits, with its hidden window up; once the
// process has gone the delay runs and the program starts. The parent name is
// compared without the case of ASCII letters.
TEST(Restart, WaitsWhileTheProcessRuns)
{
    const std::string folder = NewFolder("wait");
    TStartedPhone again{204};
    TSamplePhone phone(folder, 203);
    ASSERT_TRUE(phone.Ready());
    std::string exe = OwnExeName();
    CharUpperBuffA(&exe[0], static_cast<DWORD>(exe.size()));
    // The restart's trace says when it began to wait and when it saw the end.
    std::atomic<bool> waiting{false};
    std::atomic<DWORD> seenAt{0};
    TTracedRun restart;
    std::thread restarting([&] {
        restart = RunTambloTraced(folder,
                                  "/restart /pid=" + std::to_string(phone.Pid()) + " /exe=" + exe +
                                      " \"/params=/PHONEID=204\" /delay=1000",
                                  Bound, [&](const std::string& line) {
                                      if (line.rfind("restart pid ", 0) == 0) waiting = true;
                                      if (line.find(" has ended") != std::string::npos) seenAt = GetTickCount();
                                  });
    });
    EXPECT_TRUE(WaitUntil([&] { return waiting.load(); }, 10000)) << "the restart came to its wait";
    HWND app = nullptr;
    EXPECT_TRUE(WaitUntil([&] {
        const std::vector<DWORD> pids = ProcessesOf(folder + "tamblo.exe");
        return !pids.empty() && (app = AppWindowOf(pids[0])) != nullptr;
    }, 10000));
    EXPECT_FALSE(IsWindowVisible(app));
    EXPECT_EQ(FindWindowA(nullptr, ChannelName(204).c_str()), nullptr) << "nothing started yet";

    const DWORD closedAt = GetTickCount();
    PostMessageA(FindWindowA(nullptr, ChannelName(203).c_str()), WM_CLOSE, 0, 0);
    const bool phoneEnded = phone.Proc().Wait(10000).Ended;
    const DWORD ended = GetTickCount();
    const bool started = WaitForWindow(ChannelName(204), 15000) != nullptr;
    const DWORD took = GetTickCount() - ended;
    restarting.join();
    ASSERT_TRUE(phoneEnded);
    ASSERT_TRUE(started);
    ASSERT_NE(seenAt.load(), 0u) << testing::PrintToString(restart.Trace);
    EXPECT_LT(seenAt.load() - closedAt, 0x80000000u) << "the end seen only after the phone was closed";
    EXPECT_GE(took, 800u);
    EXPECT_LT(took, 12000u);
    EXPECT_TRUE(restart.Run.Ended);
    EXPECT_EQ(restart.Run.ExitCode, 0u);
}

// Refusals end at once with exit code 0 and start nothing, even while the
// process named by pid (this test program) keeps running.
TEST(Restart, RefusalsStartNothing)
{
    const std::string folder = NewFolder("refused");
    CopyProgram("sample-phone.exe", folder);
    const std::string self = std::to_string(GetCurrentProcessId());
    struct TCase {
        const char* Name;
        std::string Args;
        int PhoneId;
    };
    const TCase cases[] = {
        {"parent differs from exe", "/pid=" + self + " /exe=sample-phone.exe", 205},
        {"parent differs, exe with a folder", "/pid=" + self + " \"/exe=" + folder + OwnExeName() + "\"", 206},
        {"no pid", "/exe=" + OwnExeName(), 207},
        {"pid 0", "/pid=0 /exe=" + OwnExeName(), 208},
        {"pid not a number", "/pid=12a /exe=" + OwnExeName(), 209},
    };
    for (const TCase& c : cases) {
        TStartedPhone guard{c.PhoneId};
        const TRun run = RunTamblo(folder, "/restart " + c.Args + " /params=/PHONEID=" + std::to_string(c.PhoneId),
                                   Bound);
        EXPECT_TRUE(run.Ended) << c.Name;
        EXPECT_EQ(run.ExitCode, 0u) << c.Name;
        EXPECT_EQ(WaitForWindow(ChannelName(c.PhoneId), 2000), nullptr) << c.Name;
    }
    EXPECT_FALSE(PathExists(SamplePhoneLogPath(folder)));
}

// A process that is gone already costs no wait: the program starts once the
// delay has passed, from tamblo's folder whatever folder tamblo runs in; a
// negative delay counts as none.
TEST(Restart, ProcessAlreadyGone)
{
    const std::string folder = NewFolder("gone");
    const std::string elsewhere = FreshFolder("restart-elsewhere");
    const std::string exe = " /exe=" + OwnExeName();
    {
        TStartedPhone again{210};
        const std::string pid = std::to_string(DeadPid(folder));
        const DWORD start = GetTickCount();
        TProcess tamblo("\"" + folder + "tamblo.exe\" /restart /pid=" + pid + exe +
                            " /params=/PHONEID=210 /delay=2000",
                        elsewhere);
        ASSERT_NE(WaitForWindow(ChannelName(210), 20000), nullptr);
        const DWORD took = GetTickCount() - start;
        EXPECT_GE(took, 1900u);
        EXPECT_LT(took, 15000u);
        EXPECT_EQ(tamblo.Wait(Bound).ExitCode, 0u);
    }
    {
        TStartedPhone again{211};
        TProcess tamblo("\"" + folder + "tamblo.exe\" /restart /pid=" + std::to_string(DeadPid(folder)) + exe +
                            " /params=/PHONEID=211 /delay=-60000",
                        folder);
        EXPECT_NE(WaitForWindow(ChannelName(211), 20000), nullptr) << "no delay";
        const TRun run = tamblo.Wait(10000);
        EXPECT_TRUE(run.Ended);
        EXPECT_EQ(run.ExitCode, 0u);
    }
}

// exe naming a file that is not in the program's folder: the start fails quietly.
TEST(Restart, MissingProgramFailsQuietly)
{
    const std::string folder = NewFolder("missing", false);
    const TRun run = RunTamblo(
        folder, "/restart /pid=" + std::to_string(DeadPid(folder)) + " /exe=" + OwnExeName() + " /params=/PHONEID=212",
        Bound);
    EXPECT_TRUE(run.Ended);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_EQ(WaitForWindow(ChannelName(212), 1000), nullptr);
}

// The documented restart with its options in other orders: parameter 1 is
// an option, so the restart mode runs.
TEST(Restart, OptionsInAnyOrder)
{
    const std::string folder = NewFolder("order");
    const std::string exe = "/exe=" + OwnExeName();
    struct {
        int PhoneId;
        std::string Args;
    } cases[] = {
        {242, "\"/params=/PHONEID=242\" /delay=0 " + exe + " /pid=" + std::to_string(DeadPid(folder)) + " /restart"},
        {243, "/pid=" + std::to_string(DeadPid(folder)) + " -RESTART /params=/PHONEID=243 " + exe},
    };
    for (const auto& c : cases) {
        TStartedPhone again{c.PhoneId};
        TProcess tamblo("\"" + folder + "tamblo.exe\" " + c.Args, folder);
        EXPECT_NE(WaitForWindow(ChannelName(c.PhoneId), 20000), nullptr) << c.Args;
        EXPECT_EQ(tamblo.Wait(Bound).ExitCode, 0u) << c.Args;
    }
}

namespace {
// Runs "<folder>tamblo.exe" args with its parent gone before it starts: the
// opener starts it suspended and ends, then this test lets it run.
TRun RunOrphaned(const std::string& folder, const std::string& args, DWORD timeoutMs)
{
    DWORD tid = 0;
    {
        TProcess opener("\"" TESTPHONE_DIR "\\opener.exe\" orphan \"" + folder + "tamblo.exe\" " + args, folder);
        const TRun run = opener.Wait(10000);
        if (!run.Ended || run.ExitCode == 0) return TRun();
        tid = run.ExitCode;
    }
    TRun result;
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_QUERY_INFORMATION, FALSE, tid);
    if (!thread) return result;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_TERMINATE, FALSE,
                                 GetProcessIdOfThread(thread));
    ResumeThread(thread);
    CloseHandle(thread);
    if (!process) return result;
    result.Ended = WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0;
    if (!result.Ended) TerminateProcess(process, 1);
    GetExitCodeProcess(process, &result.ExitCode);
    CloseHandle(process);
    return result;
}
}  // namespace

// With the parent gone the parent test is skipped, so only the name tells
// what starts: a program beside tamblo does, one reached through a folder
// never does.
TEST(Restart, ExeWithAFolderStartsNothingEvenWithoutAParent)
{
    const std::string base = FreshFolder("restart-folders");
    const std::string folder = base + "a\\b\\";
    CreateDirectoryA((base + "a").c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    CreateDirectoryA((base + "other").c_str(), nullptr);
    CopyProgram("tamblo.exe", folder);
    CopyProgram("sample-phone.exe", folder, "harmless.exe");
    CopyProgram("sample-phone.exe", base + "other\\", "harmless.exe");
    struct {
        const char* Exe;
        int PhoneId;
        bool Starts;
    } cases[] = {
        {"harmless.exe", 244, true},
        {"..\\..\\other\\harmless.exe", 245, false},
        {"../../other/harmless.exe", 246, false},
    };
    for (const auto& c : cases) {
        TStartedPhone guard{c.PhoneId};
        const TRun run = RunOrphaned(folder, "/restart /pid=" + std::to_string(DeadPid(folder)) + " \"/exe=" + c.Exe +
                                                 "\" /params=/PHONEID=" + std::to_string(c.PhoneId), Bound);
        EXPECT_TRUE(run.Ended) << c.Exe;
        EXPECT_EQ(run.ExitCode, 0u) << c.Exe;
        EXPECT_EQ(WaitForWindow(ChannelName(c.PhoneId), c.Starts ? 20000 : 3000) != nullptr, c.Starts) << c.Exe;
    }
}

namespace {
DWORD WINAPI EndAtOnce(void*) { return 0; }
DWORD WINAPI EndOnEvent(void* e) { return WaitForSingleObject(e, INFINITE); }

// Starts a thread that ends at once and waits for it; its id goes back to the
// system when the handle is closed.
DWORD PassThread()
{
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, EndAtOnce, nullptr, 0, &tid);
    if (!t) return 0;
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return tid;
}

PROCESS_INFORMATION Start(std::string commandLine, DWORD flags = 0)
{
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, flags, nullptr, nullptr, &si, &pi))
        pi = {};
    return pi;
}
}  // namespace

// The phone ends while tamblo waits for it, and new threads and processes
// keep coming. Freed ids are handed out again, oldest first, but never one
// whose process is still held by a handle. The test frees a run of its own
// thread ids just before the phone's id and cycles ids until that run comes
// back: from then on the phone's id is next to go, unless it is held. tamblo
// holds it from its start until the restart is done (the delay keeps that
// time long), so no new process can pass for the phone. (Wine keeps an ended
// process's id out of use while any program that asked about it runs, so
// there the id cannot be seen taken over; this shows what Wine allows.)
TEST(Restart, ThePhonesIdIsHeldWhileWaitedFor)
{
    const std::string folder = NewFolder("reuse");
    CopyProgram("sample-phone.exe", folder);
    TStartedPhone again{248};
    PROCESS_INFORMATION phone = Start("\"" + folder + "sample-phone.exe\" /PHONEID=247");
    ASSERT_NE(phone.hProcess, nullptr);
    CloseHandle(phone.hThread);  // its thread's id goes back when the phone ends
    ASSERT_NE(WaitForWindow(ChannelName(247), 10000), nullptr);
    TProcess tamblo("\"" + folder + "tamblo.exe\" /restart /pid=" + std::to_string(phone.dwProcessId) + " /exe=" +
                        OwnExeName() + " /params=/PHONEID=248 /delay=5000",
                    folder);
    ASSERT_TRUE(WaitUntil([&] { return AppWindowOf(tamblo.Pid()) != nullptr; }, 10000)) << "tamblo waits";

    HANDLE stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<HANDLE> held;
    DWORD last = 0;
    for (int i = 0; i < 32; ++i) held.push_back(CreateThread(nullptr, 0, EndOnEvent, stop, 0, &last));
    PostMessageA(FindWindowA(nullptr, ChannelName(247).c_str()), WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(phone.hProcess, 10000), WAIT_OBJECT_0);
    const DWORD ended = GetTickCount();
    SetEvent(stop);
    for (HANDLE h : held) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
    CloseHandle(phone.hProcess);  // the phone's id is free now, unless someone holds it

    bool cycled = false, phoneIdAgain = false;
    int after = 0;
    while (!phoneIdAgain && GetTickCount() - ended < 3500) {
        const DWORD id = PassThread();
        phoneIdAgain = id == phone.dwProcessId;
        if (cycled) ++after;
        cycled = cycled || id == last;
    }
    std::printf("the run of freed ids came back: %s; %d ids handed out after it, none the phone's: %s\n",
                cycled ? "yes" : "no", after, phoneIdAgain ? "no" : "yes");
    EXPECT_FALSE(phoneIdAgain) << "the phone's id went to a new thread while tamblo waited";

    EXPECT_NE(WaitForWindow(ChannelName(248), 25000), nullptr);
    EXPECT_EQ(tamblo.Wait(Bound).ExitCode, 0u);
    CloseHandle(stop);
}
