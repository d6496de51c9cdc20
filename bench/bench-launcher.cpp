// bench-launcher: times two command lines inside Wine, alternating them.
//
//   bench-launcher RUNS TEMPLATE TARGET COMMAND_A COMMAND_B [AFTER]
//
// Runs A and B once each as a warm-up (round 0), then RUNS rounds of A, B.
// AFTER, when given, is run and waited for after every run, outside the
// timed span (to end a phone that a run started, for instance).
// Each run is timed from just before CreateProcessA to the end of its wait
// with QueryPerformanceCounter, so the start-up of Wine's own loader for this
// launcher is not counted. When TEMPLATE and TARGET are not "-", TARGET is
// replaced by a copy of TEMPLATE before every run, outside the timed span.
// One line per run on standard output:
//   <A|B> <round> <microseconds> <exit code> <size of TARGET after the run, or -1>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
const DWORD RunBound = 60000;  // a run still going then is killed and shows exit code 259

long long FileSize(const char* path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Runs command and waits for it; false when it cannot be started.
bool RunAndWait(const std::string& command)
{
    std::string cmd = command;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return false;
    if (WaitForSingleObject(pi.hProcess, RunBound) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, STILL_ACTIVE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

bool RunOnce(const char* label, int round, const std::string& command, const char* templ, const char* target,
             const char* after)
{
    const bool reset = std::strcmp(templ, "-") != 0 && std::strcmp(target, "-") != 0;
    if (reset && !CopyFileA(templ, target, FALSE)) {
        std::fprintf(stderr, "bench-launcher: cannot copy %s to %s (%lu)\n", templ, target, GetLastError());
        return false;
    }
    std::string cmd = command;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&t0);
    if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        std::fprintf(stderr, "bench-launcher: cannot start %s (%lu)\n", command.c_str(), GetLastError());
        return false;
    }
    if (WaitForSingleObject(pi.hProcess, RunBound) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, STILL_ACTIVE);
    QueryPerformanceCounter(&t1);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    long long us = (t1.QuadPart - t0.QuadPart) * 1000000 / freq.QuadPart;
    std::printf("%s %d %lld %lu %lld\n", label, round, us, code, reset ? FileSize(target) : -1LL);
    std::fflush(stdout);
    if (after && !RunAndWait(after)) {
        std::fprintf(stderr, "bench-launcher: cannot start %s (%lu)\n", after, GetLastError());
        return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 6 && argc != 7) {
        std::fprintf(stderr, "usage: bench-launcher RUNS TEMPLATE TARGET COMMAND_A COMMAND_B [AFTER]\n");
        return 2;
    }
    const int runs = std::atoi(argv[1]);
    const char* after = argc == 7 ? argv[6] : nullptr;
    for (int round = 0; round <= runs; ++round)
        if (!RunOnce("A", round, argv[4], argv[2], argv[3], after) ||
            !RunOnce("B", round, argv[5], argv[2], argv[3], after))
            return 1;
    return 0;
}
