// Scenes with real processes under Windows (or Wine): a fresh folder per
// test with the programs copied into it, processes started and waited for
// with bounds, windows found by title, files read back.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace e2e {

const char* const BaseTitle = "QUORREL-5D27C0A94E1B4F638A9E0C7B21F4D6E3";
std::string ChannelName(int phoneId);

// The folder holding the freshly built programs, with a trailing backslash.
std::string DistFolder();
// A new, empty folder for one test, with a trailing backslash.
std::string FreshFolder(const std::string& name);
// A fresh folder with tamblo.exe in it.
std::string FolderWithTamblo(const std::string& name);
// This test program's own path, and its file name.
std::string OwnPath();
std::string OwnExeName();
// The programs under test as this build names them in the dist folder
// (tamblo64.exe and sample-phone64.exe in the 64-bit build).
const char* const TambloFile = TAMBLO_EXE_FILE;
const char* const SamplePhoneFile = SAMPLE_PHONE_EXE_FILE;
// The file in the dist folder that stands for a program: "tamblo.exe" and
// "sample-phone.exe" give this build's files, any other name itself.
std::string DistFileOf(const std::string& program);
// Copies the dist file of <program> into folder as <as> (default: the
// program's own name, so "tamblo.exe" arrives as tamblo.exe in every build).
void CopyProgram(const std::string& program, const std::string& folder, const std::string& as = "");
// Copies dist\<file> as it is named, into folder as <as> (default: the same name).
void CopyDistFile(const std::string& file, const std::string& folder, const std::string& as = "");

// Milliseconds is the run on its own clock: from its process's creation to
// its exit as the system recorded them (GetProcessTimes), not the time this
// test took to start it and to hear of its end, which a loaded host makes
// longer; its bounds are counted from that creation too.
struct TRun {
    bool Ended = false;    // false: still running when the bound was reached; it was then killed
    DWORD ExitCode = 0;
    DWORD Milliseconds = 0;
};

// Milliseconds from the creation of process to its exit, or to now while it
// runs.
DWORD ProcessMilliseconds(HANDLE process);
// When process ended, in milliseconds of the system's clock, as the system
// recorded it; 0 while it runs.
unsigned long long EndedAt(HANDLE process);

// A process started by a test; killed on destruction if it still runs.
class TProcess {
public:
    TProcess() = default;
    TProcess(const std::string& commandLine, const std::string& workDir = "");
    TProcess(TProcess&& other) noexcept;
    TProcess& operator=(TProcess&& other) noexcept;
    ~TProcess();
    bool Started() const { return Info.hProcess != nullptr; }
    DWORD Pid() const { return Info.dwProcessId; }
    HANDLE Handle() const { return Info.hProcess; }
    // Waits at most timeoutMs; kills the process when it is still running then.
    TRun Wait(DWORD timeoutMs);
    bool Running() const;
    void Kill();

private:
    PROCESS_INFORMATION Info = {};
};

// Ends, by its id, every process whose program lies in folder (or below it),
// and waits for each to end; the number ended.
int EndProcessesIn(const std::string& folder);
// The ids of the processes that run the program at path.
std::vector<DWORD> ProcessesOf(const std::string& path);
// Ends, by its id, every process that runs the program at path, and waits
// for each to end; the number ended.
int EndProcessesOf(const std::string& path);

// Runs "<folder>tamblo.exe" args (args are put on the command line as given)
// and waits for it at most timeoutMs.
TRun RunTamblo(const std::string& folder, const std::string& args, DWORD timeoutMs = 30000);

// Polls for a top-level window with that title; 0 when none came in time.
HWND WaitForWindow(const std::string& title, DWORD timeoutMs);
// The first top-level window of process pid with that class name and title
// (null: any), or 0.
HWND TopWindowOf(DWORD pid, const char* className, const char* title);
// Polls until no window has that title; false when one is still there.
bool WaitForNoWindow(const std::string& title, DWORD timeoutMs);
// Polls until pred() holds; false when it did not within timeoutMs.
template <typename F>
bool WaitUntil(F pred, DWORD timeoutMs)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (pred()) return true;
        if (GetTickCount() - start >= timeoutMs) return false;
        Sleep(20);
    }
}

// A file written with bytes and then held open for writing, sharing only
// reading, as another program may hold it: a file command on it cannot read
// it and ends in the last-resort error box. Let go on destruction.
class THeldFile {
public:
    THeldFile(const std::string& path, const std::string& bytes);
    ~THeldFile() { LetGo(); }
    THeldFile(const THeldFile&) = delete;
    THeldFile& operator=(const THeldFile&) = delete;
    bool Held() const { return Handle != INVALID_HANDLE_VALUE; }
    void LetGo();

private:
    HANDLE Handle = INVALID_HANDLE_VALUE;
};

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
bool PathExists(const std::string& path);
// The files of folder whose names match pattern (e.g. "calls_*.log").
std::vector<std::string> FilesMatching(const std::string& folder, const std::string& pattern);
// Lines of a text file, CR LF or LF separated; empty when it does not exist.
std::vector<std::string> ReadLines(const std::string& path);

// A sample phone started in folder (copied there as <exeName>) with args;
// waits until its window is up and closes it on destruction.
class TSamplePhone {
public:
    TSamplePhone(const std::string& folder, int phoneId, const std::string& extraArgs = "",
                 const std::string& exeName = "sample-phone.exe");
    ~TSamplePhone();
    bool Ready() const { return Window != nullptr; }
    DWORD Pid() const { return Process.Pid(); }
    TProcess& Proc() { return Process; }
    // What it reported so far (its log in the profile, SamplePhoneLogPath), e.g. "phone 2: call +123".
    std::vector<std::string> Log() const;

private:
    std::string Folder;
    int PhoneId;
    TProcess Process;
    HWND Window = nullptr;
};

// The log of the sample phone in folder: in the profile, named after the
// folder (samplephone/sample-phone.cpp).
std::string SamplePhoneLogPath(const std::string& folder);

// A run of "<folder>tamblo.exe" args with this thread as its debugger: the
// lines it sent to the debugger output (without "tamblo: " and the line
// break), and whether a dialog box of it came up; a run that shows one is
// ended at once, as is one still going after timeoutMs. onLine, when given,
// sees each line as it comes, while the run waits for it to return.
// Times[i] is when Trace[i] came, in milliseconds since the run's process
// was created: the run waits while the line is taken, so it wrote the line
// no later than that.
struct TTracedRun {
    TRun Run;
    std::vector<std::string> Trace;
    std::vector<DWORD> Times;
    bool BoxSeen = false;
    bool Traced(const std::string& line) const;
};
TTracedRun RunTambloTraced(const std::string& folder, const std::string& args, DWORD timeoutMs = 30000,
                           const std::function<void(const std::string&)>& onLine = nullptr);

}  // namespace e2e
