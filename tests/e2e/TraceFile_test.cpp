// The trace file as support meets it: switched on per user or machine-wide
// by the reg commands that the support page gives, every kind of run leaving
// its stamped lines, overlapping runs never mixed, a trace file that cannot
// be written costing a run no more than a bounded moment, a file command
// aimed at the trace file itself, and long paths with the \\?\ prefix.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>

#include "base/Files.h"
#include "driver/FileLines.h"
#include "trace/Trace.h"
#include "scripts_path.h"
#include "tests/e2e/Harness.h"
#include "tests/e2e/Registry.h"
#include "tests/e2e/TestPhone.h"

#include <psapi.h>

using namespace e2e;

namespace {

const DWORD Bound = 60000;

// The lines of a batch file that support sends, as the support page shows
// them. %% keeps the reference for tamblo to expand (REG_EXPAND_SZ).
const char* const SwitchOnPerUser =
    "reg add \"HKCU\\Software\\tamblo\" /v TraceFile /t REG_EXPAND_SZ /d \"%%LOCALAPPDATA%%\\tamblo-trace.log\" /f";
const char* const SwitchOnMachineWide =
    "reg add \"HKLM\\Software\\tamblo\" /v TraceFile /t REG_EXPAND_SZ /d \"%%LOCALAPPDATA%%\\tamblo-trace.log\" /f";
const char* const SwitchOffPerUser = "reg delete \"HKCU\\Software\\tamblo\" /v TraceFile /f";
const char* const SwitchOffMachineWide = "reg delete \"HKLM\\Software\\tamblo\" /v TraceFile /f";

// Runs the lines as a batch file in folder, as a user double-clicks it.
DWORD RunBatch(const std::string& folder, const std::string& lines)
{
    WriteFileBytes(folder + "switch.cmd", lines + "\r\n");
    return RunCmd("switch.cmd", folder);
}

// Takes every trace switch away: per user, and in both views of the machine's registry.
// The switch set directly to a path (REG_SZ), as an administrator's tool may.
void SwitchOnAt(const std::string& path)
{
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, "Software\\tamblo", "TraceFile", path));
}

std::string LocalAppData()
{
    char buf[MAX_PATH] = {};
    GetEnvironmentVariableA("LOCALAPPDATA", buf, sizeof buf);
    return buf;
}
std::string DefaultTraceFile() { return LocalAppData() + "\\tamblo-trace.log"; }

struct TTraceLine {
    DWORD Pid;
    std::string Text;
};

// The trace file's lines; a line that is not of the trace's form fails the
// test, or with others allowed is passed over.
std::vector<TTraceLine> TraceLines(const std::string& path, bool othersAllowed = false)
{
    static const std::regex form(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(\d+)\] (.*))");
    std::vector<TTraceLine> lines;
    for (const std::string& line : ReadLines(path)) {
        std::smatch m;
        if (!std::regex_match(line, m, form)) {
            if (!othersAllowed) ADD_FAILURE() << "not a trace line: " << line;
            continue;
        }
        lines.push_back({static_cast<DWORD>(std::stoul(m[1])), m[2]});
    }
    return lines;
}

// The lines of one run, in their order.
std::vector<std::string> LinesOf(const std::vector<TTraceLine>& lines, DWORD pid)
{
    std::vector<std::string> of;
    for (const TTraceLine& l : lines)
        if (l.Pid == pid) of.push_back(l.Text);
    return of;
}

bool Holds(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// One run's lines open with the version and its command line and end with
// its exit code.
void ExpectWholeRun(const std::vector<std::string>& lines, const std::string& args, DWORD exitCode,
                    const std::string& what)
{
    ASSERT_GE(lines.size(), 2u) << what;
    EXPECT_EQ(lines.front().rfind("tamblo ", 0), 0u) << what << ": " << lines.front();
    EXPECT_NE(lines.front().find(", command line \""), std::string::npos) << what << ": " << lines.front();
    EXPECT_NE(lines.front().find(args), std::string::npos) << what << ": " << lines.front();
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex("exit code " + std::to_string(exitCode) + " after \\d+ ms")))
        << what << ": " << lines.back();
}

struct TStarted {
    DWORD Pid;
    TRun Run;
};

TStarted RunWithPid(const std::string& folder, const std::string& args, DWORD bound = Bound)
{
    TProcess p("\"" + folder + "tamblo.exe\" " + args, folder);
    const DWORD pid = p.Pid();
    return {pid, p.Wait(bound)};
}

// Ends the phone that owns the window of that channel.
void EndPhoneOf(int phoneId)
{
    const HWND w = WaitForWindow(ChannelName(phoneId), 10000);
    if (!w) return;
    DWORD pid = 0;
    GetWindowThreadProcessId(w, &pid);
    const HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
    if (!h) return;
    TerminateProcess(h, 0);
    WaitForSingleObject(h, 5000);
    CloseHandle(h);
}

class TraceFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        SwitchTraceOff();
        DeleteFileA(DefaultTraceFile().c_str());
    }
    void TearDown() override
    {
        SwitchTraceOff();
        DeleteFileA(DefaultTraceFile().c_str());
    }
};

// Each kind of run, with the switch on per user and machine-wide (written
// in either view of the registry on a 64-bit Windows), leaves its lines; and
// switched off, no file.
TEST_F(TraceFile, EveryKindOfRunLeavesItsLines)
{
    const std::string on64 = std::string(SwitchOnMachineWide) + " /reg:64";
    const std::string on32 = std::string(SwitchOnMachineWide) + " /reg:32";
    const struct {
        const char* Scope;
        std::string On, Off;
    } scopes[] = {
        {"per user", SwitchOnPerUser, SwitchOffPerUser},
        {"machine-wide", SwitchOnMachineWide, SwitchOffMachineWide},
        {"machine-wide, 64-bit view", on64, std::string(SwitchOffMachineWide) + " /reg:64"},
        {"machine-wide, 32-bit view", on32, std::string(SwitchOffMachineWide) + " /reg:32"},
        {"off", "", ""},
    };
    int phoneId = 71;
    for (const auto& scope : scopes) {
        SCOPED_TRACE(scope.Scope);
        const std::string folder = FolderWithTamblo("trace-kinds");
        if (!scope.On.empty()) ASSERT_EQ(RunBatch(folder, scope.On), 0u);
        const std::string file = DefaultTraceFile();

        std::vector<std::pair<TStarted, std::string>> runs;  // each run and a line it must have
        {
            TSamplePhone phone(folder, phoneId);
            ASSERT_TRUE(phone.Ready());
            const std::string call = "callto:123?PHONEID=" + std::to_string(phoneId);
            runs.push_back({RunWithPid(folder, call), "send 0"});
        }
        CopyProgram("sample-phone.exe", folder, "quorrel.exe");
        const std::string cold = "callto:456?PHONEID=" + std::to_string(phoneId + 1);
        runs.push_back({RunWithPid(folder, cold), "phone exe \"quorrel.exe\""});
        EndPhoneOf(phoneId + 1);
        runs.push_back({RunWithPid(folder, "hangup:?PHONEID=" + std::to_string(phoneId + 2)),
                        "no phone start for this kind"});
        runs.push_back({RunWithPid(folder, "\"FILE:" + folder + "data.log\" WRITE:line"), "wrote 6 bytes"});
        runs.push_back({RunWithPid(folder, "/restart"), "mode restart"});
        phoneId += 3;

        for (const auto& r : runs) EXPECT_EQ(r.first.Run.ExitCode, 0u);
        EXPECT_EQ(ReadFileBytes(folder + "data.log"), "line\r\n");
        if (scope.On.empty()) {
            EXPECT_FALSE(PathExists(file)) << "switched off, no trace file";
            continue;
        }
        const std::vector<TTraceLine> lines = TraceLines(file);
        const char* args[] = {"callto:123", "callto:456", "hangup:", "FILE:", "/restart"};
        for (size_t i = 0; i < runs.size(); ++i) {
            const std::vector<std::string> of = LinesOf(lines, runs[i].first.Pid);
            ExpectWholeRun(of, args[i], 0, args[i]);
            EXPECT_TRUE(Holds(of, runs[i].second)) << args[i] << ": no line " << runs[i].second;
        }
        // Switched off again by the support page's command: no more lines.
        ASSERT_EQ(RunBatch(folder, scope.Off), 0u);
        DeleteFileA(file.c_str());
        EXPECT_EQ(RunTamblo(folder, "hangup:?PHONEID=99", Bound).ExitCode, 0u);
        EXPECT_FALSE(PathExists(file)) << "switched off, no trace file";
    }
}

// The support page gives the commands these scenes run, as they stand.
TEST_F(TraceFile, SupportPageShowsTheseCommands)
{
    const std::string page = ReadFileBytes(TAMBLO_SCRIPTS_DIR "\\..\\docs\\support.md");
    ASSERT_FALSE(page.empty());
    for (const char* command : {SwitchOnPerUser, SwitchOnMachineWide, SwitchOffPerUser, SwitchOffMachineWide})
        EXPECT_NE(page.find(std::string("    ") + command + "\n"), std::string::npos) << command;
}

// Per user wins over machine-wide.
TEST_F(TraceFile, PerUserWins)
{
    const std::string folder = FolderWithTamblo("trace-wins");
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, "Software\\tamblo", "TraceFile", folder + "machine.log"));
    SwitchOnAt(folder + "user.log");
    EXPECT_EQ(RunTamblo(folder, "hangup:?PHONEID=79", Bound).ExitCode, 0u);
    EXPECT_TRUE(PathExists(folder + "user.log"));
    EXPECT_FALSE(PathExists(folder + "machine.log"));
}

// Twenty runs at once: each run's lines stand together, whole, first line
// to last, never mixed with another run's.
TEST_F(TraceFile, TwentyOverlappingRunsNeverMix)
{
    const std::string folder = FolderWithTamblo("trace-twenty");
    const std::string file = folder + "trace.log";
    SwitchOnAt(file);
    std::vector<TProcess> runs;
    for (int i = 0; i < 20; ++i) {
        const std::string args = i % 2 ? "\"FILE:" + folder + "data.log\" \"WRITE:writer " + std::to_string(i) + "\""
                                        : "hangup:?PHONEID=" + std::to_string(80 + i);
        runs.emplace_back("\"" + folder + "tamblo.exe\" " + args, folder);
        ASSERT_TRUE(runs.back().Started());
    }
    std::map<DWORD, int> pids;
    for (TProcess& p : runs) {
        const TRun run = p.Wait(Bound);
        EXPECT_TRUE(run.Ended);
        EXPECT_EQ(run.ExitCode, 0u);
        pids[p.Pid()] = 0;
    }
    EXPECT_EQ(ReadLines(folder + "data.log").size(), 10u);

    const std::vector<TTraceLine> lines = TraceLines(file);
    std::vector<DWORD> order;  // the runs in the order their blocks begin
    for (size_t i = 0; i < lines.size(); ++i)
        if (i == 0 || lines[i].Pid != lines[i - 1].Pid) order.push_back(lines[i].Pid);
    EXPECT_EQ(order.size(), 20u) << "each run's lines stand together";
    for (DWORD pid : order) {
        ASSERT_EQ(pids.count(pid), 1u) << "a line of no run: pid " << pid;
        ++pids[pid];
        ExpectWholeRun(LinesOf(lines, pid), "", 0, "pid " + std::to_string(pid));
    }
    for (const auto& p : pids) EXPECT_EQ(p.second, 1) << "pid " << p.first;
}

// A trace file that cannot be written: the run does what it does without
// the trace, with its exit code, within a bounded moment of the same run
// switched off. The bound is the trace's own wait and a generous allowance
// for a loaded machine.
TEST_F(TraceFile, UnwritableTraceFileChangesNothing)
{
    const std::string folder = FolderWithTamblo("trace-unwritable");
    CreateDirectoryA((folder + "a folder").c_str(), nullptr);
    const std::string heldFile = folder + "held.log";
    WriteFileBytes(heldFile, "held\r\n");
    const struct {
        const char* What;
        std::string Path;
    } cases[] = {
        {"a folder that does not exist", folder + "no\\such\\folder\\trace.log"},
        {"a folder at the path", folder + "a folder"},
        {"a file held for writing by another program", heldFile},
        {"a device name", folder + "NUL"},
        {"a port", "COM1"},
        {"a path of 32 KiB", folder + std::string(32768, 'x') + ".log"},
        {"a path just short enough to be tried", folder + std::string(LongestFilePath - folder.size() - 4, 'x') + ".log"},
        {"a path with a wildcard", folder + "x?.log"},
    };
    const HANDLE held = CreateFileA(heldFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const std::string write = "\"FILE:" + folder + "data.log\" WRITE:line";
    const std::string hangUp = "hangup:?PHONEID=99";
    // Switched off, the quickest of three runs of each.
    DWORD writeOff = Bound, hangUpOff = Bound;
    for (int i = 0; i < 3; ++i) {
        writeOff = std::min(writeOff, RunTamblo(folder, write, Bound).Milliseconds);
        hangUpOff = std::min(hangUpOff, RunTamblo(folder, hangUp, Bound).Milliseconds);
    }
    // The trace's own waits, 500 ms behind other runs and 250 ms for a
    // holder, and an allowance for a loaded machine; a file command's waits
    // (a minute, 2 s) would pass it. A run over the bound is tried once more,
    // as the machine may have been busy for a moment.
    const DWORD allowance = 500 + 250 + 1000;
    const auto quickest = [&](const std::string& args, DWORD off, bool writes) {
        DWORD ms = Bound;
        for (int i = 0; i < 2 && ms > off + allowance; ++i) {
            DeleteFileA((folder + "data.log").c_str());
            const TRun on = RunTamblo(folder, args, Bound);
            EXPECT_TRUE(on.Ended);
            EXPECT_EQ(on.ExitCode, 0u);
            if (writes) EXPECT_EQ(ReadFileBytes(folder + "data.log"), "line\r\n");
            ms = std::min(ms, on.Milliseconds);
        }
        return ms;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        SwitchOnAt(c.Path);
        EXPECT_LE(quickest(write, writeOff, true), writeOff + allowance);
        EXPECT_LE(quickest(hangUp, hangUpOff, false), hangUpOff + allowance);
    }
    CloseHandle(held);
    EXPECT_EQ(ReadFileBytes(heldFile), "held\r\n");
    EXPECT_FALSE(PathExists(folder + "no"));
    SwitchTraceOff();
}

// A file command whose file is the trace file: its line goes in, then its
// trace, and the run does not wait on itself.
TEST_F(TraceFile, FileCommandAtTheTraceFile)
{
    const std::string folder = FolderWithTamblo("trace-self");
    const std::string file = folder + "trace.log";
    SwitchOnAt(file);
    EXPECT_EQ(RunTamblo(folder, "hangup:?PHONEID=99", Bound).ExitCode, 0u);
    const TStarted run = RunWithPid(folder, "\"FILE:" + file + "\" \"WRITE:a line of its own\"");
    EXPECT_TRUE(run.Run.Ended);
    EXPECT_EQ(run.Run.ExitCode, 0u);
    EXPECT_LT(run.Run.Milliseconds, 10000u);
    const std::vector<TTraceLine> lines = TraceLines(file, true);
    const std::vector<std::string> all = ReadLines(file);
    ASSERT_GE(all.size(), lines.size() + 1);
    EXPECT_EQ(all[all.size() - LinesOf(lines, run.Pid).size() - 1], "a line of its own");
    ExpectWholeRun(LinesOf(lines, run.Pid), "WRITE:a line", 0, "self");
}

// The trace writes only a trace file: a new one in a folder that is there,
// or one that begins with a trace line. A binary past the rollover measure,
// a text of another program's, an empty file and a missing folder keep what
// they had: nothing written, renamed or made. A trace file past the measure
// still rolls over.
TEST_F(TraceFile, WritesOnlyATraceFile)
{
    const std::string folder = FolderWithTamblo("trace-only");
    std::string binary(1536 * 1024, '\0');
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<char>(i * 7919 % 251);
    const std::string hosts = "# hosts\n127.0.0.1 localhost\n";
    const std::string traced = "2026-12-19 08:01:02.345 [4711] exit code 0 after 61 ms\r\n";
    const struct {
        const char* What;
        std::string Name, Bytes;
    } cases[] = {
        {"a binary of 1.5 MB", "binary.dat", binary},
        {"a text file that is no trace", "hosts", hosts},
        {"an empty file", "empty.log", ""},
        {"a trace line after a first line of another kind", "notes.txt", "notes\r\n" + traced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const std::string sub = folder + c.Name + ".d\\";
        CreateDirectoryA(sub.c_str(), nullptr);
        WriteFileBytes(sub + c.Name, c.Bytes);
        SwitchOnAt(sub + c.Name);
        EXPECT_EQ(RunTamblo(folder, "hangup:?PHONEID=99", Bound).ExitCode, 0u);
        EXPECT_EQ(RunTamblo(folder, "\"FILE:" + folder + "data.log\" WRITE:line", Bound).ExitCode, 0u);
        EXPECT_TRUE(ReadFileBytes(sub + c.Name) == c.Bytes) << "the file changed";
        EXPECT_EQ(FilesMatching(sub, "*").size(), 3u) << "a file beside it: . .. and the file alone";
    }
    SwitchOnAt(folder + "no such folder\\trace.log");
    EXPECT_EQ(RunTamblo(folder, "hangup:?PHONEID=99", Bound).ExitCode, 0u);
    EXPECT_FALSE(PathExists(folder + "no such folder"));

    // A trace file of its own past the measure: moved aside, a new one begun.
    const std::string own = folder + "own\\";
    CreateDirectoryA(own.c_str(), nullptr);
    std::string full = traced;
    while (full.size() < 1048576) full += traced;
    WriteFileBytes(own + "trace.log", full);
    SwitchOnAt(own + "trace.log");
    const TStarted run = RunWithPid(folder, "hangup:?PHONEID=99");
    EXPECT_EQ(run.Run.ExitCode, 0u);
    ExpectWholeRun(LinesOf(TraceLines(own + "trace.log"), run.Pid), "hangup:", 0, "after the rollover");
    const std::vector<std::string> rolled = FilesMatching(own, "trace_*.log");
    ASSERT_EQ(rolled.size(), 1u);
    EXPECT_TRUE(ReadFileBytes(own + rolled[0]) == full);
}

// The first place that holds the switch decides: the machine's policy, the
// user's policy, the user's key, the machine's key. A registration for every
// user takes it from the machine's places alone, whatever the user's hold.
TEST_F(TraceFile, PolicyFirstAndTheMachineAloneForEveryUser)
{
    const std::string folder = FolderWithTamblo("trace-places");
    const struct {
        HKEY Root;
        const char* Key;
        const char* File;
    } places[] = {
        {HKEY_LOCAL_MACHINE, "Software\\Policies\\tamblo", "machine-policy.log"},
        {HKEY_CURRENT_USER, "Software\\Policies\\tamblo", "user-policy.log"},
        {HKEY_CURRENT_USER, "Software\\tamblo", "user.log"},
        {HKEY_LOCAL_MACHINE, "Software\\tamblo", "machine.log"},
    };
    for (const auto& p : places) ASSERT_TRUE(WriteValue(p.Root, p.Key, "TraceFile", folder + p.File));
    for (const auto& p : places) {
        SCOPED_TRACE(p.File);
        const TStarted run = RunWithPid(folder, "hangup:?PHONEID=99");
        ExpectWholeRun(LinesOf(TraceLines(folder + p.File), run.Pid), "hangup:", 0, p.File);
        for (const auto& other : places)
            if (&other != &p && PathExists(folder + other.File)) ADD_FAILURE() << other.File << " written";
        DeleteFileA((folder + p.File).c_str());
        RegDeleteKeyValueA(p.Root, p.Key, "TraceFile");
    }

    // Both user places at a trace file, which the file rule would take.
    const std::string userTrace = "2026-12-19 08:01:02.345 [4711] exit code 0 after 61 ms\r\n";
    for (const auto& p : places) {
        if (p.Root != HKEY_CURRENT_USER) continue;
        WriteFileBytes(folder + p.File, userTrace);
        ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, p.Key, "TraceFile", folder + p.File));
    }
    ForgetRegistration();
    for (const char* args : {"/register /allusers", "/unregister /allusers"}) {
        SCOPED_TRACE(args);
        EXPECT_EQ(RunTamblo(folder, args, Bound).ExitCode, 0u);
        EXPECT_EQ(ReadFileBytes(folder + "user-policy.log"), userTrace);
        EXPECT_EQ(ReadFileBytes(folder + "user.log"), userTrace);
    }
    // The machine's key is read for them; for a run of this user, the user's.
    ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, "Software\\tamblo", "TraceFile", folder + "machine.log"));
    const TStarted all = RunWithPid(folder, "/register /allusers");
    ExpectWholeRun(LinesOf(TraceLines(folder + "machine.log"), all.Pid), "/register /allusers", 0, "for every user");
    EXPECT_EQ(ReadFileBytes(folder + "user.log"), userTrace);
    EXPECT_EQ(RunTamblo(folder, "/unregister /allusers", Bound).ExitCode, 0u);
    const TStarted mine = RunWithPid(folder, "/register");
    ExpectWholeRun(LinesOf(TraceLines(folder + "user-policy.log"), mine.Pid), "/register", 0, "this user");
    EXPECT_EQ(RunTamblo(folder, "/unregister", Bound).ExitCode, 0u);
    ForgetRegistration();
}

// A profile folder outside the ANSI code page (1252 and 932 alike): the
// switch names it through a variable or as it is, read and expanded wide.
TEST_F(TraceFile, AFolderOutsideTheCodePage)
{
    const std::string folder = FolderWithTamblo("trace-wide");
    std::wstring profile(folder.begin(), folder.end());
    profile += L"\x0416\x0443\x043A-\x00E9";  // "Жук-é"
    ASSERT_TRUE(CreateDirectoryW(profile.c_str(), nullptr));
    ASSERT_TRUE(SetEnvironmentVariableW(L"TAMBLO_T_PROFILE", profile.c_str()));
    const auto setWide = [](const std::wstring& value) {
        HKEY key;
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\tamblo", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
        const LONG r = RegSetValueExW(key, L"TraceFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        return r == ERROR_SUCCESS;
    };
    for (const std::wstring& value : {std::wstring(L"%TAMBLO_T_PROFILE%\\by-variable.log"), profile + L"\\as-it-is.log"}) {
        ASSERT_TRUE(setWide(value));
        const TStarted run = RunWithPid(folder, "hangup:?PHONEID=99");
        EXPECT_EQ(run.Run.ExitCode, 0u);
        const std::wstring file = profile + value.substr(value.rfind(L'\\'));
        const HANDLE h = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE) << "no trace file in the folder";
        char bytes[4096] = {};
        DWORD got = 0;
        ReadFile(h, bytes, sizeof bytes - 1, &got, nullptr);
        CloseHandle(h);
        EXPECT_NE(std::string(bytes, got).find("] exit code 0 after "), std::string::npos);
    }
    SetEnvironmentVariableW(L"TAMBLO_T_PROFILE", nullptr);
}

// The last-resort box: the trace says why, before the box, with exit code 1.
TEST_F(TraceFile, ErrorBoxIsTracedFirst)
{
    const std::string folder = FolderWithTamblo("trace-box");
    const std::string file = folder + "trace.log";
    SwitchOnAt(file);
    const std::string data = folder + "held.log";
    THeldFile held(data, "old\r\n");
    ASSERT_TRUE(held.Held());
    const TTracedRun run = RunTambloTraced(folder, "\"FILE:" + data + "\" WRITE:new", Bound);
    held.LetGo();
    EXPECT_TRUE(run.BoxSeen);
    const std::vector<std::string> lines = ReadLines(file);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines[lines.size() - 2].find("error box: Cannot open file"), std::string::npos) << lines[lines.size() - 2];
    EXPECT_NE(lines.back().find("exit code 1 after "), std::string::npos) << lines.back();
}

// Folders past MAX_PATH, made and removed again with the wide calls (the
// harness's clean-up takes none of them).
class TDeepFolders {
public:
    TDeepFolders(const std::string& folder, int levels) : Path("\\\\?\\" + folder)
    {
        for (int i = 0; i < levels; ++i) {
            Path += std::string(90, static_cast<char>('d' + i)) + "\\";
            Levels.push_back(Wide(Path));
            CreateDirectoryW(Levels.back().c_str(), nullptr);
        }
    }
    ~TDeepFolders()
    {
        for (auto level = Levels.rbegin(); level != Levels.rend(); ++level) {
            WIN32_FIND_DATAW found;
            const HANDLE search = FindFirstFileW((*level + L"*").c_str(), &found);
            if (search != INVALID_HANDLE_VALUE) {
                do {
                    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((*level + found.cFileName).c_str());
                } while (FindNextFileW(search, &found));
                FindClose(search);
            }
            RemoveDirectoryW(level->c_str());
        }
    }
    static std::wstring Wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
    std::string Path;  // with its \\?\ prefix and a trailing backslash

private:
    std::vector<std::wstring> Levels;
};

// \\?\ paths, short and past 260 characters: the line is written, a long
// trace file too, and the rollover beside a long path works.
TEST_F(TraceFile, LongPaths)
{
    const std::string folder = FolderWithTamblo("trace-long");
    const TDeepFolders folders(folder, 3);
    const std::string& deep = folders.Path;
    const std::string shortPath = "\\\\?\\" + folder + "x.log";
    const std::string longPath = deep + "calls.log";
    ASSERT_GT(longPath.size(), 300u);
    SwitchOnAt(deep + "trace.log");

    EXPECT_EQ(RunTamblo(folder, "\"FILE:" + shortPath + "\" WRITE:short", Bound).ExitCode, 0u);
    EXPECT_EQ(ReadFileBytes(folder + "x.log"), "short\r\n");

    const std::wstring wide(longPath.begin(), longPath.end());
    const auto wideBytes = [&](const std::wstring& path) {
        const HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return std::string("<missing>");
        std::string bytes(2 << 20, '\0');
        DWORD got = 0;
        ReadFile(h, &bytes[0], static_cast<DWORD>(bytes.size()), &got, nullptr);
        CloseHandle(h);
        return bytes.substr(0, got);
    };
    EXPECT_EQ(RunTamblo(folder, "\"FILE:" + longPath + "\" WRITE:long", Bound).ExitCode, 0u);
    EXPECT_EQ(wideBytes(wide), "long\r\n");

    // Grown to the rollover measure, the file moves aside beside itself.
    const std::string full = std::string(1048574 - 6, 'f') + "\r\n";
    const HANDLE h = CreateFileW(wide.c_str(), FILE_APPEND_DATA, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD put = 0;
    WriteFile(h, full.data(), static_cast<DWORD>(full.size()), &put, nullptr);
    CloseHandle(h);
    EXPECT_EQ(RunTamblo(folder, "\"FILE:" + longPath + "\" WRITE:after", Bound).ExitCode, 0u);
    EXPECT_EQ(wideBytes(wide), "after\r\n");
    WIN32_FIND_DATAW found;
    const std::string pattern = deep + "calls_*.log";
    const HANDLE search = FindFirstFileW(std::wstring(pattern.begin(), pattern.end()).c_str(), &found);
    ASSERT_NE(search, INVALID_HANDLE_VALUE) << "no rolled-over file beside the long path";
    FindClose(search);
    const std::wstring rolled = std::wstring(deep.begin(), deep.end()) + found.cFileName;
    EXPECT_EQ(wideBytes(rolled), "long\r\n" + full);

    const std::string trace = wideBytes(std::wstring(deep.begin(), deep.end()) + L"trace.log");
    EXPECT_NE(trace.find("] wrote 7 bytes"), std::string::npos) << "the trace file at a long path";
    EXPECT_NE(trace.find("] rolled over to "), std::string::npos);

    // A '?' elsewhere in a file path names no file: nothing is written.
    EXPECT_EQ(RunTamblo(folder, "\"FILE:" + folder + "y.log?PHONEID=2\" WRITE:x", Bound).ExitCode, 0u);
    EXPECT_FALSE(PathExists(folder + "y.log"));
}

// A run whose lines pass the trace's 64 KiB: the lines up to there whole,
// then the line that says the rest is left out, then the run's last line.
TEST_F(TraceFile, RunPastTheCap)
{
    const std::string folder = FolderWithTamblo("trace-cap");
    const std::string file = folder + "trace.log";
    SwitchOnAt(file);
    // The command line, parameter 1 and the URL each show the link: 90 KB.
    const TStarted run = RunWithPid(folder, "hangup:" + std::string(30000, 'x'));
    EXPECT_EQ(run.Run.ExitCode, 0u);
    // Read without the regular expression, which recurses once a character
    // of a 30,000-character line: the stamp's 23 characters, " [pid] ", text.
    std::vector<std::string> lines;
    for (const std::string& line : ReadLines(file)) {
        const std::string pid = " [" + std::to_string(run.Pid) + "] ";
        if (line.size() > 23 && line.compare(23, pid.size(), pid) == 0) lines.push_back(line.substr(23 + pid.size()));
    }
    ExpectWholeRun(lines, "hangup:xxx", 0, "past the cap");
    size_t kept = 0;
    for (const std::string& l : lines) kept += l.size() + 30;
    EXPECT_GE(kept, 60000u) << "the lines before the cut, within 65536 bytes";
    EXPECT_LE(kept, 65536u + 200);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[lines.size() - 2] == "the trace of this run is too long, the rest is left out")
        << lines[lines.size() - 2].substr(0, 80);
}

// The switch's value: bounded after its expansion too, and only an absolute
// path after it; anything else is a switch off, and the run goes on as
// without it.
TEST_F(TraceFile, OnlyABoundedAbsolutePathIsATraceFile)
{
    const std::string folder = FolderWithTamblo("trace-value");
    ASSERT_TRUE(SetEnvironmentVariableA("TAMBLO_T_HUGE", std::string(32766, 'h').c_str()));
    ASSERT_TRUE(SetEnvironmentVariableA("Z", std::string(32766, 'z').c_str()));
    std::string refs, shortRefs;
    for (int i = 0; i < 32000; ++i) refs += "%TAMBLO_T_HUGE%";
    for (int i = 0; i < 10666; ++i) shortRefs += "%Z%";
    const struct {
        const char* What;
        std::string Value;
    } cases[] = {
        {"32,000 references to a 32,766-character variable", refs},
        {"10,000 of them", refs.substr(0, 15 * 10000)},
        {"10,666 references of one letter, 31,998 characters that expand to 349 million", shortRefs},
        {"1,000 of them, under the value's bound before the expansion", refs.substr(0, 15 * 1000)},
        {"2,000 of them", "C:\\" + refs.substr(0, 15 * 2000)},
        {"a relative path", "trace.log"},
        {"a folder and a file, relative", "sub\\trace.log"},
        {"an undefined variable", "%TAMBLO_T_NOSUCHVAR%\\trace.log"},
        {"a path on the current drive", "\\" + folder.substr(3) + "root.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        SwitchOnAt(c.Value);
        DeleteFileA((folder + "data.log").c_str());
        TProcess p("\"" + folder + "tamblo.exe\" \"FILE:" + folder + "data.log\" WRITE:line", folder);
        ASSERT_TRUE(p.Started());
        // The system says the peak only while the process lives: it is
        // asked every few milliseconds until the run ends.
        SIZE_T peak = 0;
        const DWORD start = GetTickCount();
        while (WaitForSingleObject(p.Handle(), 2) == WAIT_TIMEOUT && GetTickCount() - start < Bound) {
            PROCESS_MEMORY_COUNTERS memory = {};
            memory.cb = sizeof memory;
            if (GetProcessMemoryInfo(p.Handle(), &memory, sizeof memory))
                peak = std::max(peak, std::max(memory.PeakWorkingSetSize, memory.PeakPagefileUsage));
        }
        const TRun run = p.Wait(Bound);
        EXPECT_TRUE(run.Ended);
        EXPECT_EQ(run.ExitCode, 0u);
        EXPECT_EQ(ReadFileBytes(folder + "data.log"), "line\r\n");
        EXPECT_LT(peak, 64u << 20) << "bytes of memory at the peak";
    }
    SetEnvironmentVariableA("TAMBLO_T_HUGE", nullptr);
    SetEnvironmentVariableA("Z", nullptr);
    SwitchTraceOff();
    // Nothing was written anywhere but the data file: no trace file in the
    // folder the runs started in, nor a folder named after the reference.
    std::vector<std::string> names = FilesMatching(folder, "*");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".", "..", "data.log", "tamblo.exe"}));
}

// A password in a link's user part is *** in every line of the trace file.
TEST_F(TraceFile, PasswordOfALinkIsHidden)
{
    const std::string folder = FolderWithTamblo("trace-password");
    const std::string file = folder + "trace.log";
    SwitchOnAt(file);
    // The last one is cut inside its password by the record's 255 bytes.
    const std::string links[] = {"sip:u:secret@h", "SIP://u:secret@h?PHONEID=77", "hangup:u:secret@h",
                                 "mute:u:secret@h", "callto:u:secret" + std::string(300, 's') + "@h"};
    for (const std::string& link : links) {
        SCOPED_TRACE(link);
        DeleteFileA(file.c_str());
        const TStarted run = RunWithPid(folder, "\"" + link + "\"");
        EXPECT_EQ(run.Run.ExitCode, 0u);
        const std::string trace = ReadFileBytes(file);
        EXPECT_NE(trace.find("u:***@h"), std::string::npos) << trace;
        EXPECT_EQ(trace.find("secret"), std::string::npos) << trace;
        ExpectWholeRun(LinesOf(TraceLines(file), run.Pid), "u:***@h", 0, link);
    }
    // Whatever the password holds: '/', '?', an '@' after the host. None of
    // it shows in any line, in the link's form or the record's.
    const struct {
        const char* Link;
        std::vector<const char*> Hidden;
    } odd[] = {
        {"sip:u:se/cret@h", {"se/cret", "secret"}},
        {"sip:u:se?cret@h?PHONEID=77", {"se?cret", "u:se", "cret"}},
        {"sip:u:secret@h/x@y", {"secret"}},
        {"sip:u:secret@h?PHONEID=77&to=a@b", {"secret"}},
    };
    for (const auto& o : odd) {
        SCOPED_TRACE(o.Link);
        DeleteFileA(file.c_str());
        const TStarted run = RunWithPid(folder, std::string("\"") + o.Link + "\"");
        EXPECT_EQ(run.Run.ExitCode, 0u);
        const std::vector<std::string> lines = LinesOf(TraceLines(file), run.Pid);
        ExpectWholeRun(lines, "u:***@", 0, o.Link);
        for (const std::string& line : lines)
            for (const char* part : o.Hidden) EXPECT_EQ(line.find(part), std::string::npos) << line;
    }
    // A user without a password, and at signs elsewhere, stay as they are.
    DeleteFileA(file.c_str());
    EXPECT_EQ(RunTamblo(folder, "sip:alice@example.com", Bound).ExitCode, 0u);
    EXPECT_NE(ReadFileBytes(file).find("url \"alice@example.com\""), std::string::npos);
}

}  // namespace

// A call whose phone is slow in every handling runs into the call's bound;
// with the trace file held by another program, the trace's end-of-run wait
// for it still ends within the 55 s, on the run's own clock (its process's
// creation to its exit).
TEST_F(TraceFile, HeldTraceFileKeepsTheCallWithinItsBound)
{
    const int id = 2795;
    const std::string folder = FolderWithPhoneBeside("trace-held-bound");
    const std::string file = folder + "trace.log";
    THeldFile held(file, "held\r\n");
    ASSERT_TRUE(held.Held());
    SwitchOnAt(file);
    SetPhoneMode("refuse");
    SetPhoneTiming(0, 6000);
    TProcess run("\"" + folder + "tamblo.exe\" \"callto:+9?PHONEID=" + std::to_string(id) + "\"", folder);
    SetPhoneMode("confirm");
    const TRun ran = run.Wait(90000);
    EXPECT_TRUE(ran.Ended);
    EXPECT_LE(ran.Milliseconds, 55000u);
    EXPECT_GE(ran.Milliseconds, 50000u) << "the phone kept it to its bound";
    EndPhones(ChannelName(id));
    EndProcessesIn(folder);
}
