// Process queries and the process start, with a real child program: the
// exact command line and folder it gets, the waiting branch with its
// callback, and what the snapshot says about parents and ended processes.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "EchoChild.h"
#include "base/Deadline.h"
#include "tests/e2e/Harness.h"
#include "tools/CommonTools_win.h"

using namespace platform;

namespace {

// Copies of small child programs are started through RunProcess, and the tests compare what it
// returns with what the child reports in a file and what the system says about the process.
// ExpectEchoReport has to come before the start, because the child inherits the report path
// through the environment. Where a child's end or exit code matters, a test keeps a handle of its
// own, since RunProcess closes the ones it got. The later tests use the same children to check
// process listings, parent names and deadlines.
std::string LessBackslash(const std::string& folder) { return folder.substr(0, folder.size() - 1); }

// Handles of this process that are open right now.
int OpenHandles()
{
    int n = 0;
    DWORD flags;
    // Handle values are multiples of 4, so this probes 4 to 16380. Handles above that are not
    // counted, which is enough for comparing counts taken before and after a call.
    for (uintptr_t h = 4; h < (1u << 14); h += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags)) ++n;
    return n;
}

// A handle of our own on the started process, to read its exit code after
// RunProcess has closed its handles.
// Until no process of that program file is listed.
bool WaitUntilNone(const std::string& exe, DWORD timeoutMs)
{
    // Polls, because copies end at their own time.
    return e2e::WaitUntil([&] { return ProcessesOf(exe).empty(); }, timeoutMs);
}

HANDLE Duplicate(HANDLE process)
{
    // Stays null if the duplication fails, which the callers check. The copy keeps the access of
    // the original, so it can be waited on and asked for the exit code, and the caller must close
    // it.
    HANDLE mine = nullptr;
    DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &mine, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return mine;
}

TEST(RunProcess, CommandLineAndFolderAreExactlyAsBuilt)
{
    const std::string folder = e2e::FreshFolder("run process");
    const std::string exe = PlaceChild(folder);
    // The space in the name would split an unquoted path.
    const std::string sub = folder + "sub dir";
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    const std::string quoted = "\"" + exe + "\"";
    // The line is the quoted program, one space, and the parameters with trailing blanks removed.
    // So " /a /b  " gives two spaces before /a, and empty parameters leave the single space at the
    // end. An empty folder becomes the program's own, and trailing backslashes are dropped, even
    // two of them.
    struct {
        std::string Params, WorkDir, CommandLine, CurrentDir;
    } cases[] = {
        {" /a /b  ", "", quoted + "  /a /b", LessBackslash(folder)},
        {"", "", quoted + " ", LessBackslash(folder)},
        {"x\t\r\n", "", quoted + " x", LessBackslash(folder)},
        {"\"quoted arg\" c\\\"", sub + "\\", quoted + " \"quoted arg\" c\\\"", sub},
        {"/MULTIPLE /PHONEID=3 /nosplash", sub, quoted + " /MULTIPLE /PHONEID=3 /nosplash", sub},
        {"-a", sub + "\\\\", quoted + " -a", sub},
    };
    int i = 0;
    for (const auto& c : cases) {
        // A new name for each case, so a report from an earlier child cannot be taken for this
        // one.
        const std::string report = ExpectEchoReport(folder, "echo-" + std::to_string(++i) + ".txt");
        uint32_t pid = RunProcess(exe, c.Params, c.WorkDir, true);
        ASSERT_NE(pid, 0u) << c.Params;
        TEchoReport got = ReadEchoReport(report, 5000);
        ASSERT_TRUE(got.Found) << c.Params;
        // The child reports its own id, which proves that the returned number is that of the
        // process started.
        EXPECT_EQ(got.Pid, pid);
        EXPECT_EQ(got.CommandLine, c.CommandLine);
        EXPECT_EQ(got.CurrentDir, c.CurrentDir) << c.Params;
    }
}

TEST(RunProcess, StartThatFailsReturnsZero)
{
    const std::string folder = e2e::FreshFolder("run-missing");
    const std::string exe = PlaceChild(folder);
    int calls = 0;
    // Both failing starts with waiting get this callback, so the count shows that a failed start
    // does not enter the wait.
    auto count = [&](const PROCESS_INFORMATION&, bool&) { ++calls; };
    EXPECT_EQ(RunProcess(folder + "missing.exe", "", "", false), 0u);
    EXPECT_EQ(RunProcess(folder + "missing.exe", "/x", folder, true, count), 0u);
    // Here the program exists and the folder does not: the start fails just the same.
    EXPECT_EQ(RunProcess(exe, "", folder + "no such folder", true, count), 0u);
    EXPECT_EQ(calls, 0);
}

TEST(RunProcess, LeavesNoHandleOpen)
{
    const std::string folder = e2e::FreshFolder("run-handles");
    const std::string exe = PlaceChild(folder);
    ExpectEchoReport(folder);
    ASSERT_NE(RunProcess(exe, "", "", true), 0u);  // whatever the system opens once for itself
    // Taken after one complete run, so handles opened once for good are already in the count.
    const int before = OpenHandles();

    EXPECT_EQ(RunProcess(folder + "missing.exe", "", "", false), 0u);
    EXPECT_EQ(OpenHandles(), before) << "after a failed start";
    EXPECT_NE(RunProcess(exe, "", "", true), 0u);
    EXPECT_EQ(OpenHandles(), before) << "after waiting";
    // The callback asks for the stop at its first call, so this covers the path that ends the
    // child, without the 10 s sleep.
    EXPECT_NE(RunProcess(exe, "/echo-sleep=10000", "", true,
                         [](const PROCESS_INFORMATION&, bool& stop) { stop = true; }),
              0u);
    EXPECT_EQ(OpenHandles(), before) << "after stopping";
    uint32_t pid = RunProcess(exe, "/echo-sleep=2000", "", false);
    EXPECT_NE(pid, 0u);
    // The child normally still sleeps at this point, so its handles were closed right after the
    // start and not at its end.
    EXPECT_EQ(OpenHandles(), before) << "after a start without waiting";
    // Ends the sleeper early; a null handle means it could not be opened, for instance because it
    // has already gone.
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        TerminateProcess(h, 0);
        CloseHandle(h);
    }
}

TEST(RunProcess, QuickChildEndsBeforeTheFirstCallback)
{
    const std::string folder = e2e::FreshFolder("run-quick");
    const std::string exe = PlaceChild(folder, "quick_child.exe");
    ASSERT_NE(RunProcess(exe, "", "", true), 0u);  // the first start of a program costs the most
    // A run that returns sooner than one 50 ms wait slice saw the end in its
    // first wait, so its callback must never have run. How often a child is
    // that quick is the machine's business, not the program's.
    int quickRuns = 0;
    for (int run = 0; run < 30; ++run) {
        int calls = 0;
        // The difference of two unsigned tick counts stays right even when the counter wraps
        // between them.
        DWORD start = GetTickCount();
        uint32_t pid = RunProcess(exe, "", "", true, [&](const PROCESS_INFORMATION&, bool&) { ++calls; });
        DWORD took = GetTickCount() - start;
        ASSERT_NE(pid, 0u);
        EXPECT_FALSE(IsProcessRunning(pid));
        // The tick count can move in steps of about 16 ms. A reading below 45 is then at most 32,
        // so the real time was under 48 ms and within the first slice.
        if (took >= 45) continue;
        ++quickRuns;
        EXPECT_EQ(calls, 0) << "the callback ran before the wait had seen the end of a quick child";
    }
    // Without a quick run the callback check was not made once, so the test reports a skip instead
    // of a pass.
    if (quickRuns == 0) GTEST_SKIP() << "no child ended within the first 50 ms wait on this machine";
}

TEST(RunProcess, CallbackThatSetsStopEndsTheChildWithMinusOne)
{
    const std::string folder = e2e::FreshFolder("run-stop");
    const std::string exe = PlaceChild(folder);
    ExpectEchoReport(folder);
    HANDLE child = nullptr;
    // Holds the flag as each call found it, before the callback sets it.
    std::vector<bool> stopOnEntry;
    uint32_t seenPid = 0;
    DWORD start = GetTickCount();
    uint32_t pid = RunProcess(exe, "/echo-sleep=30000", "", true, [&](const PROCESS_INFORMATION& info, bool& stop) {
        stopOnEntry.push_back(stop);
        // Duplicated at the first call only; a second duplicate would overwrite and leak the
        // first.
        if (!child) child = Duplicate(info.hProcess);
        seenPid = info.dwProcessId;
        stop = true;
    });
    DWORD took = GetTickCount() - start;
    ASSERT_NE(pid, 0u);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(seenPid, pid);
    EXPECT_LT(took, 20000u) << "the child sleeps 30 s unless it is ended";
    ASSERT_FALSE(stopOnEntry.empty());
    EXPECT_FALSE(stopOnEntry[0]);
    for (size_t i = 1; i < stopOnEntry.size(); ++i) EXPECT_TRUE(stopOnEntry[i]) << "the flag is never reset";
    // A zero timeout asks without waiting: the child must have ended by the time RunProcess
    // returned.
    EXPECT_EQ(WaitForSingleObject(child, 0), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(child, &code);
    // -1 read as an unsigned 32-bit exit code.
    EXPECT_EQ(code, 0xFFFFFFFFu);
    CloseHandle(child);
}

// Written by the window procedure and read by the callback, both on the test's thread, so a plain
// flag is enough.
bool Pumped = false;
LRESULT CALLBACK NoteWndProc(HWND w, UINT msg, WPARAM wp, LPARAM lp)
{
    if (msg == WM_APP + 1) Pumped = true;
    return DefWindowProcA(w, msg, wp, lp);
}

TEST(RunProcess, WaitCallsBackEverySliceAndPumpsMessages)
{
    const std::string folder = e2e::FreshFolder("run-wait");
    const std::string exe = PlaceChild(folder);
    ExpectEchoReport(folder);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = NoteWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "TRunProcessPumpTest";
    RegisterClassA(&wc);
    // A hidden window of this thread. A message posted to it arrives only when the thread pumps,
    // and during the wait that is up to RunProcess.
    HWND note = CreateWindowExA(0, wc.lpszClassName, "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(note, nullptr);

    HANDLE child = nullptr;
    int calls = 0;
    bool pumpedWhileWaiting = false;
    // Reset here because the flag is global and a repeated run would find it set.
    Pumped = false;
    DWORD start = GetTickCount();
    uint32_t pid = RunProcess(exe, "/echo-sleep=800", "", true, [&](const PROCESS_INFORMATION& info, bool& stop) {
        // The first call posts the message and later ones look for its effect, so a true result
        // means the message was dispatched between two callbacks.
        if (++calls == 1) {
            child = Duplicate(info.hProcess);
            PostMessageA(note, WM_APP + 1, 0, 0);
        } else if (Pumped) {
            pumpedWhileWaiting = true;
        }
        EXPECT_FALSE(stop);
    });
    DWORD took = GetTickCount() - start;
    // Destroyed before the assertions, so a failing one does not leave the window behind.
    DestroyWindow(note);
    ASSERT_NE(pid, 0u);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(WaitForSingleObject(child, 0), WAIT_OBJECT_0) << "returned before the child ended";
    // Starts at a value the child does not return, so a failed query cannot pass for exit code 0.
    DWORD code = 99;
    GetExitCodeProcess(child, &code);
    EXPECT_EQ(code, 0u) << "ended by itself";
    CloseHandle(child);
    EXPECT_GE(took, 800u);
    // One call per 50 ms slice the child outlived.
    EXPECT_GE(calls, 4);
    // A wait of 850 ms allows 850 / 50 + 2 = 19 calls, the 2 leaving room for partial slices and
    // rounding.
    EXPECT_LE(calls, static_cast<int>(took / 50) + 2) << "waits shorter than 50 ms";
    EXPECT_TRUE(pumpedWhileWaiting);
}

TEST(RunProcess, WithoutWaitingReturnsWhileTheChildRunsOn)
{
    const std::string folder = e2e::FreshFolder("run-nowait");
    const std::string exe = PlaceChild(folder);
    const std::string report = ExpectEchoReport(folder);
    DWORD start = GetTickCount();
    uint32_t pid = RunProcess(exe, "/echo-sleep=4000", "", false);
    DWORD took = GetTickCount() - start;
    ASSERT_NE(pid, 0u);
    // Opened while the child sleeps: holding a handle keeps the id from being given to another
    // process.
    HANDLE child = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    ASSERT_NE(child, nullptr);
    EXPECT_LT(took, 4000u);
    EXPECT_TRUE(IsProcessRunning(pid));
    TEchoReport got = ReadEchoReport(report, 10000);
    EXPECT_TRUE(got.Found);
    EXPECT_EQ(got.Pid, pid);
    // The report has been read and the child still runs, so it writes the report before it sleeps.
    EXPECT_EQ(WaitForSingleObject(child, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "the child still sleeps";
    EXPECT_EQ(WaitForSingleObject(child, 20000), WAIT_OBJECT_0) << "and ends by itself";
    CloseHandle(child);
}

TEST(IsProcessRunning, OwnProcessYesEndedChildNo)
{
    EXPECT_TRUE(IsProcessRunning(GetCurrentProcessId()));
    const std::string folder = e2e::FreshFolder("running");
    const std::string exe = PlaceChild(folder);
    ExpectEchoReport(folder);
    uint32_t pid = RunProcess(exe, "", "", true);
    ASSERT_NE(pid, 0u);
    EXPECT_FALSE(IsProcessRunning(pid));
}

TEST(GetParentExeName, NamesTheStarterWhileItRuns)
{
    const std::string folder = e2e::FreshFolder("parent");
    const std::string exe = PlaceChild(folder);
    const std::string report = ExpectEchoReport(folder);
    // The test waits inside this call, so the starter is alive while the child looks its parent
    // up.
    ASSERT_NE(RunProcess(exe, "/echo-parent", "", true), 0u);
    TEchoReport got = ReadEchoReport(report, 5000);
    ASSERT_TRUE(got.Found);
    EXPECT_EQ(got.Parent, OwnExeName());
}

TEST(GetParentExeName, EmptyOnceTheStarterHasEnded)
{
    const std::string folder = e2e::FreshFolder("parent-gone");
    const std::string exe = PlaceChild(folder);
    // The second child inherits the variable through the first, so its report lands in this file.
    const std::string report = ExpectEchoReport(folder);
    // The first child starts a second one, which waits for the first to end.
    uint32_t first = RunProcess(exe, "/echo-spawn", "", true);
    ASSERT_NE(first, 0u);
    // RunProcess waited for the first child only, so the second may still be working when this
    // starts.
    TEchoReport got = ReadEchoReport(report, 30000);
    ASSERT_TRUE(got.Found);
    EXPECT_NE(got.Pid, first);
    // If the first child had id 1234, the second is started with /echo-waitpid=1234 /echo-parent
    // and looks for its parent after that process has ended.
    EXPECT_EQ(got.CommandLine, "\"" + exe + "\" /echo-waitpid=" + std::to_string(first) + " /echo-parent");
    EXPECT_EQ(got.Parent, "");
}

}  // namespace

// The processes of one program file, by its full path in any spelling: a
// copy of the same program in another folder is another program.
TEST(ProcessesOf, FindsTheRunningCopiesOfThatFileOnly)
{
    const std::string folder = e2e::FreshFolder("processes-of");
    const std::string other = e2e::FreshFolder("processes-of-other");
    const std::string exe = PlaceChild(folder), elsewhere = PlaceChild(other);
    ExpectEchoReport(folder);
    // The three children sleep 4 s, and the listings below must be done while they still run.
    const uint32_t a = RunProcess(exe, "/echo-sleep=4000", "", false);
    const uint32_t b = RunProcess(exe, "/echo-sleep=4000", "", false);
    const uint32_t c = RunProcess(elsewhere, "/echo-sleep=4000", "", false);
    ASSERT_TRUE(a && b && c);
    // Opened while the process lives, so its end can be waited for later.
    HANDLE first = OpenProcess(SYNCHRONIZE, FALSE, a);

    std::string upper = exe;
    CharUpperBuffA(&upper[0], static_cast<DWORD>(upper.size()));
    const std::string dotted = folder + ".\\" + exe.substr(folder.size());
    for (const std::string& spelling : {exe, upper, dotted}) {
        std::vector<uint32_t> found = ProcessesOf(spelling);
        // The list promises no order, and ids need not grow with the start order, so both sides
        // are sorted.
        std::sort(found.begin(), found.end());
        std::vector<uint32_t> wanted = {a, b};
        std::sort(wanted.begin(), wanted.end());
        EXPECT_EQ(found, wanted) << spelling;
    }
    EXPECT_EQ(ProcessesOf(elsewhere), std::vector<uint32_t>{c});
    EXPECT_TRUE(ProcessesOf(folder + "none.exe").empty());

    // This waits for one of the two copies; the other may end a little later, so the check below
    // polls.
    ASSERT_EQ(WaitForSingleObject(first, 20000), WAIT_OBJECT_0);
    CloseHandle(first);
    EXPECT_TRUE(WaitUntilNone(exe, 20000)) << "ended copies are not listed";
}

// The facts the rule of the loading phone reads: a child's parent is this
// process, its session is this one's, and its age counts from its creation
// in milliseconds, within the time between just before its start and just
// after the look (whatever the load: a slower machine makes both longer).
TEST(ListProcessesOf, ParentSessionAndAgeOfAChild)
{
    const std::string folder = e2e::FreshFolder("process-facts");
    const std::string exe = PlaceChild(folder);
    ExpectEchoReport(folder);
    const DWORD before = GetTickCount();
    const uint32_t child = RunProcess(exe, "/echo-sleep=10000", "", false);
    ASSERT_NE(child, 0u);
    Sleep(1500);
    const TProcessList list = ListProcessesOf(exe);
    const uint64_t now = []() {
        FILETIME t;
        GetSystemTimeAsFileTime(&t);
        return static_cast<uint64_t>(t.dwHighDateTime) << 32 | t.dwLowDateTime;
    }();
    const DWORD spanned = GetTickCount() - before;
    ASSERT_EQ(list.OfProgram.size(), 1u);
    const TListedProcess& p = list.OfProgram[0];
    EXPECT_EQ(p.Pid, child);
    EXPECT_EQ(p.ParentPid, GetCurrentProcessId());
    EXPECT_EQ(p.SessionId, list.OwnSession);
    const uint32_t age = MillisecondsBetween(p.Created, now);
    EXPECT_GE(age, 1500u - 20u) << "slept 1.5 s after its start";
    EXPECT_LE(age, spanned + 20u) << "no older than the time since just before its start";
    bool selfListed = false;
    for (const TListedProcess& q : list.All) selfListed |= q.Pid == GetCurrentProcessId();
    EXPECT_TRUE(selfListed);
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, child)) {
        TerminateProcess(h, 0);
        CloseHandle(h);
    }
}

// This process's own age, by the same rule: at least the 1 s slept, and no
// more than the time since the test program's first test began.
TEST(ProcessStartBound, AgeOfThisProcessWithinWhatTheTestSaw)
{
    const DWORD before = GetTickCount();
    const uint32_t first = ProcessAge();
    Sleep(1000);
    const uint32_t second = ProcessAge();
    const DWORD spanned = GetTickCount() - before;
    EXPECT_GE(second - first, 1000u - 20u);
    EXPECT_LE(second - first, spanned + 20u);
}

// A bound counted from the creation of the process: what the process lived
// before it was made counts too.
TEST(ProcessStartBound, CountsFromTheCreationOfTheProcess)
{
    // Makes the process at least 1000 ms old, so of a bound of 60000 at most 59000 can be left.
    Sleep(1000);
    EXPECT_GE(ProcessAge(), 1000u);
    EXPECT_LE(TDeadline::SinceProcessStart(60000).Left(), 59000u);
    EXPECT_GT(TDeadline::SinceProcessStart(60000).Left(), 0u);
    // Made just now, so it has nearly all of its 60000 left; the 1000 allowed for covers delays on
    // a slow machine.
    EXPECT_GE(TDeadline(60000).Left(), 59000u) << "a plain deadline counts from now";
}
