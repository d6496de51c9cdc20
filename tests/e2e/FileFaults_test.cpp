// File commands against what else happens on the machine: device names as
// paths, another program deleting and re-creating the log, one file named
// in several spellings at once, and a queue in front of the file that
// another run holds. The real program, real files, its trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "queueholder_path.h"
#include "tests/e2e/Harness.h"

using namespace e2e;

namespace {

std::string FileArgs(const std::string& path, const std::string& param2)
{
    return "\"FILE:" + path + "\" \"" + param2 + "\"";
}

// Lines ending in CR LF, the last one included, about `bytes` long.
std::string CrLfLines(size_t bytes)
{
    std::string text;
    for (size_t n = 0; text.size() < bytes; ++n) text += "old line " + std::to_string(n) + std::string(60, '.') + "\r\n";
    return text;
}

// The lines a run added after the old text, CR LF stripped.
std::vector<std::string> AddedLines(const std::string& bytes, const std::string& old)
{
    std::vector<std::string> lines;
    for (size_t at = old.size(); at < bytes.size();) {
        size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        lines.push_back(bytes.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// The short name of an existing path as its volume spells it; empty where
// the volume keeps none.
std::string ShortNameOf(const std::string& path)
{
    char shortName[MAX_PATH] = {};
    const DWORD n = GetShortPathNameA(path.c_str(), shortName, sizeof shortName);
    if (n == 0 || n >= sizeof shortName || lstrcmpiA(shortName, path.c_str()) == 0) return "";
    return shortName;
}

// The folder as drive Z: of Wine shows it (the root of the Linux side):
// another drive letter for the same folder. Empty outside Wine.
std::string ThroughDriveZ(const std::string& folder)
{
    using TUnixFileName = char*(CDECL*)(const WCHAR*);
    const auto unixFileName = reinterpret_cast<TUnixFileName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    WCHAR wide[MAX_PATH] = {};
    if (!unixFileName || !MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, wide, MAX_PATH)) return "";
    char* name = unixFileName(wide);
    if (!name) return "";
    std::string z = std::string("Z:") + name;
    HeapFree(GetProcessHeap(), 0, name);
    std::replace(z.begin(), z.end(), '/', '\\');
    if (z.back() != '\\') z += '\\';
    return z;
}

// The queue holder on one spelling of a file: it holds the file's queue, as
// a long run of tamblo would, from the moment its marker file exists until
// the test deletes the marker.
struct TQueueHolder {
    std::string Marker;
    TProcess Process;
    TQueueHolder(const std::string& marker, const std::string& path)
        : Marker(marker), Process("\"" QUEUE_HOLDER_EXE "\" \"" + marker + "\" \"" + path + "\"")
    {
    }
    bool Holds() { return Process.Started() && WaitUntil([&] { return PathExists(Marker); }, 30000); }
    TRun Release()
    {
        DeleteFileA(Marker.c_str());
        return Process.Wait(30000);
    }
};

}  // namespace

// A device is no file: the run skips it before opening anything, at once,
// with exit code 0 and no box, whatever the device and however it is spelt.
TEST(FileFaults, DeviceNamesAreSkipped)
{
    const std::string folder = FolderWithTamblo("faults-devices");
    const std::string pipeName = "tamblo-faults-" + std::to_string(GetCurrentProcessId());
    const std::string devices[] = {
        "CON", "con.txt", "PRN", "AUX", "NUL", "COM1", "COM9", "LPT1", "lpt9", "CONIN$", "CONOUT$",
        folder + "COM1", folder + "aux.log.txt", folder + "nul .log", folder + "Com1.", folder + "CON  ",
        "C:/windows/com2.txt", "\\\\.\\COM1", "//./NUL", "\\\\.\\pipe\\" + pipeName,
    };
    for (const std::string& device : devices) {
        for (const char* param2 : {"WRITE:x", "OVERWRITE:x"}) {
            const TTracedRun run = RunTambloTraced(folder, FileArgs(device, param2), 20000);
            const std::string what = device + " " + param2;
            EXPECT_TRUE(run.Run.Ended) << what;
            EXPECT_EQ(run.Run.ExitCode, 0u) << what;
            EXPECT_FALSE(run.BoxSeen) << what;
            EXPECT_LT(run.Run.Milliseconds, 15000u) << what;
            EXPECT_TRUE(run.Traced("skipped: a device name, not a file")) << what << ::testing::PrintToString(run.Trace);
        }
    }
    for (const std::string& name : FilesMatching(folder, "*"))
        EXPECT_TRUE(name == "." || name == ".." || name == "tamblo.exe") << name << " was created";
}

// A path that is no device name but opens as something else than a file on
// a disk is closed again unused. Under Wine, Z:\dev\zero is the Linux
// character device: read, it would never end.
TEST(FileFaults, WhatOpensAsNoDiskFileIsLeftAlone)
{
    const std::string folder = FolderWithTamblo("faults-chardev");
    if (!PathExists("Z:\\dev\\")) GTEST_SKIP() << "no Z:\\dev here (not Wine)";
    for (const char* path : {"Z:\\dev\\zero", "Z:/dev/null"}) {
        for (const char* param2 : {"WRITE:x", "OVERWRITE:x"}) {
            const TTracedRun run = RunTambloTraced(folder, FileArgs(path, param2), 20000);
            const std::string what = std::string(path) + " " + param2;
            EXPECT_TRUE(run.Run.Ended) << what;
            EXPECT_EQ(run.Run.ExitCode, 0u) << what;
            EXPECT_FALSE(run.BoxSeen) << what;
            EXPECT_TRUE(run.Traced("skipped: not a file on a disk")) << what << ::testing::PrintToString(run.Trace);
        }
    }
}

// Another program moves the log away and creates it again, over and over,
// while 200 runs append: no run shows a box, and the line of every run that
// says it wrote is in one of the files, once; no other line is.
TEST(FileFaults, LogDeletedAndRecreatedMeanwhile)
{
    const std::string folder = FolderWithTamblo("faults-vanish");
    const std::string path = folder + "vanish.log";
    std::atomic<bool> stop(false);
    std::thread other([&] {
        for (unsigned n = 0; !stop; ++n) {
            MoveFileA(path.c_str(), (folder + "moved-" + std::to_string(n) + ".log").c_str());
            Sleep(n % 3);
            HANDLE h = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) {
                DWORD put;
                WriteFile(h, "again\r\n", 7, &put, nullptr);
                CloseHandle(h);
            }
            Sleep(n % 2);
        }
    });
    const int lanes = 4, perLane = 50;
    std::vector<std::vector<TTracedRun>> runs(lanes);
    std::vector<std::thread> writers;
    for (int lane = 0; lane < lanes; ++lane)
        writers.emplace_back([&, lane] {
            for (int i = 0; i < perLane; ++i)
                runs[lane].push_back(RunTambloTraced(
                    folder, FileArgs(path, "WRITE:run " + std::to_string(lane) + "-" + std::to_string(i)), 60000));
        });
    for (std::thread& w : writers) w.join();
    stop = true;
    other.join();

    std::set<std::string> said;
    for (int lane = 0; lane < lanes; ++lane)
        for (int i = 0; i < perLane; ++i) {
            const TTracedRun& run = runs[lane][i];
            const std::string line = "run " + std::to_string(lane) + "-" + std::to_string(i);
            EXPECT_TRUE(run.Run.Ended && run.Run.ExitCode == 0)
                << line << ": exit code " << run.Run.ExitCode << (run.Run.Ended ? "" : ", ended by the test") << ", "
                << run.Trace.size() << " trace lines";
            EXPECT_FALSE(run.BoxSeen) << line;
            if (run.Traced("wrote " + std::to_string(line.size() + 2) + " bytes")) said.insert(line);
        }
    std::map<std::string, int> found;
    std::vector<std::string> files = FilesMatching(folder, "moved-*.log");
    files.push_back("vanish.log");
    for (const std::string& name : files)
        for (const std::string& line : ReadLines(folder + name))
            if (line != "again") ++found[line];
    for (const auto& f : found) EXPECT_EQ(f.second, 1) << f.first;
    std::set<std::string> kept;
    for (const auto& f : found) kept.insert(f.first);
    EXPECT_EQ(kept, said);
    EXPECT_GT(said.size(), size_t(lanes * perLane / 2)) << "most runs wrote";
    std::printf("%zu of %d runs wrote; the other program moved the log away %zu times\n", said.size(),
                lanes * perLane, files.size() - 1);
}

// One file under its long and its short name at once: the runs on both
// spellings take turns, and every line is there once.
TEST(FileFaults, LongAndShortNameOfOneFile)
{
    const std::string folder = FolderWithTamblo("faults-spelling");
    const std::string longFolder = folder + "Long Folder Name\\";
    ASSERT_TRUE(CreateDirectoryA(longFolder.c_str(), nullptr));
    const std::string shortFolder = ShortNameOf(longFolder);
    if (shortFolder.empty()) GTEST_SKIP() << "no short name for " << longFolder;
    const std::string spellings[] = {longFolder + "spelling.log", shortFolder + "spelling.log"};
    const std::string old = CrLfLines(300000);
    WriteFileBytes(spellings[0], old);

    std::vector<TProcess> writers;
    std::set<std::string> expected;
    for (int i = 0; i < 80; ++i) {
        const std::string line = "writer " + std::to_string(i);
        expected.insert(line);
        writers.emplace_back("\"" + folder + "tamblo.exe\" " + FileArgs(spellings[i % 2], "WRITE:" + line), folder);
        ASSERT_TRUE(writers.back().Started());
    }
    for (TProcess& w : writers) {
        const TRun run = w.Wait(120000);
        EXPECT_TRUE(run.Ended && run.ExitCode == 0);
    }
    const std::string bytes = ReadFileBytes(spellings[0]);
    ASSERT_EQ(bytes.compare(0, old.size(), old), 0) << "the old lines come first";
    const std::vector<std::string> added = AddedLines(bytes, old);
    EXPECT_EQ(added.size(), 80u);
    EXPECT_EQ(std::set<std::string>(added.begin(), added.end()), expected);
}

// A run waits behind whoever holds the queue of its file (here the queue
// holder, longer than the wait for a held file) and writes its line once
// the turn is its own, whichever spelling of the file the holder and the
// run were given: long or short names of the folder and of the file,
// another drive letter, another letter case. A file that does not exist yet
// has its queue too, and the waiting run does not create it.
TEST(FileFaults, QueueOfOneFileWhateverItsSpelling)
{
    const std::string folder = FolderWithTamblo("faults-queue");
    const std::string longFolder = folder + "Long Folder Name\\";
    ASSERT_TRUE(CreateDirectoryA(longFolder.c_str(), nullptr));
    const std::string shortFolder = ShortNameOf(longFolder);
    if (shortFolder.empty()) GTEST_SKIP() << "no short name for " << longFolder;
    const std::string zFolder = ThroughDriveZ(longFolder);
    enum TSpelling { Long, Short, DriveZ, Upper };
    struct {
        const char* Name;
        bool Exists;
        TSpelling Held, Written;
    } cases[] = {
        {"the same spelling", true, Long, Long},
        {"long names held, short names written", true, Long, Short},
        {"short names held, long names written", true, Short, Long},
        {"long names held, drive Z: written", true, Long, DriveZ},
        {"a new file, long names held, short folder written", false, Long, Short},
        {"a new file, drive Z: held, long names written", false, DriveZ, Long},
        {"a new file, upper case held, long names written", false, Upper, Long},
    };
    const std::string old = "old line\r\n";
    std::vector<TQueueHolder> holders;
    std::vector<TProcess> runs;
    std::vector<std::string> paths;
    holders.reserve(std::size(cases));
    int i = 0;
    for (const auto& c : cases) {
        const std::string name = "queue case " + std::to_string(i) + ".log";
        const std::string path = longFolder + name;
        if (c.Exists) WriteFileBytes(path, old);
        char shortFile[MAX_PATH] = {};
        const bool shortKnown = c.Exists && GetShortPathNameA(path.c_str(), shortFile, sizeof shortFile);
        auto spelt = [&](TSpelling s) -> std::string {
            switch (s) {
            case Long: return path;
            case Short: return shortKnown ? std::string(shortFile) : shortFolder + name;
            case DriveZ: return zFolder.empty() ? path : zFolder + name;  // not Wine: no second letter
            case Upper: { std::string upper = path; CharUpperA(&upper[0]); return upper; }
            }
            return path;
        };
        paths.push_back(path);
        holders.emplace_back(folder + "held-" + std::to_string(i), spelt(c.Held));
        ASSERT_TRUE(holders.back().Holds()) << c.Name;
        runs.emplace_back("\"" + folder + "tamblo.exe\" " + FileArgs(spelt(c.Written), "WRITE:case " + std::to_string(i)),
                          folder);
        ASSERT_TRUE(runs.back().Started()) << c.Name;
        ++i;
    }
    Sleep(3000);  // longer than the wait for a held file
    for (size_t k = 0; k < runs.size(); ++k) {
        EXPECT_TRUE(runs[k].Running()) << cases[k].Name << ": the run did not wait for its turn";
        if (cases[k].Exists) EXPECT_EQ(ReadFileBytes(paths[k]), old) << cases[k].Name;
        else EXPECT_FALSE(PathExists(paths[k])) << cases[k].Name << ": created before its turn";
    }
    for (size_t k = 0; k < runs.size(); ++k) {
        const TRun held = holders[k].Release();
        EXPECT_TRUE(held.Ended && held.ExitCode == 0) << cases[k].Name << ": the holder";
        const TRun run = runs[k].Wait(30000);
        EXPECT_TRUE(run.Ended && run.ExitCode == 0) << cases[k].Name;
        EXPECT_EQ(ReadFileBytes(paths[k]), (cases[k].Exists ? old : "") + "case " + std::to_string(k) + "\r\n")
            << cases[k].Name;
    }
}

// A run ended by its pid inside its turn on a file leaves the turn
// abandoned: the run behind it takes the turn then and writes, long before
// the minute that a held turn costs.
TEST(FileFaults, TurnOfARunEndedInsideItGoesToTheNextRun)
{
    const std::string folder = FolderWithTamblo("faults-killed-turn");
    const std::string path = folder + "calls.log";
    WriteFileBytes(path, "old\r\n");
    TQueueHolder holder(folder + "held", path);
    ASSERT_TRUE(holder.Holds());
    // The run's last line before it waits for its turn names the write mode.
    std::atomic<bool> waiting{false};
    TTracedRun run;
    std::thread writing([&] {
        run = RunTambloTraced(folder, FileArgs(path, "WRITE:new"), 90000, [&](const std::string& line) {
            if (line.rfind("write mode ", 0) == 0) waiting = true;
        });
    });
    const bool came = WaitUntil([&] { return waiting.load(); }, 20000);
    holder.Process.Kill();
    writing.join();
    EXPECT_TRUE(came) << "the run came to the queue";
    EXPECT_TRUE(run.Run.Ended && run.Run.ExitCode == 0);
    EXPECT_LT(run.Run.Milliseconds, 20000u) << testing::PrintToString(run.Trace);
    EXPECT_EQ(ReadFileBytes(path), "old\r\nnew\r\n") << testing::PrintToString(run.Trace);
}

// A run that gets no turn within 60 s (the queue holder keeps it all along)
// gives up quietly and leaves nothing behind: a new file is not created, an
// existing one keeps its bytes. The minute is the bound the runs keep, so
// the scene takes one; its runs wait side by side and mostly sleep.
TEST(FileFaults, NoTurnWithinAMinuteLeavesNoTrace)
{
    const std::string folder = FolderWithTamblo("faults-noturn");
    const std::string old = CrLfLines(5000);
    WriteFileBytes(folder + "old.log", old);
    TQueueHolder holders[] = {{folder + "held-new", folder + "new.log"}, {folder + "held-old", folder + "old.log"}};
    for (TQueueHolder& h : holders) ASSERT_TRUE(h.Holds());
    const char* const runs[][2] = {
        {"new.log", "WRITE:x"}, {"new.log", "OVERWRITE:x"}, {"old.log", "WRITE:x"}, {"old.log", "OVERWRITE:x"}};
    std::vector<TTracedRun> done(std::size(runs));
    std::vector<std::thread> waiting;
    for (size_t k = 0; k < std::size(runs); ++k)
        waiting.emplace_back([&, k] { done[k] = RunTambloTraced(folder, FileArgs(folder + runs[k][0], runs[k][1]), 150000); });
    for (std::thread& t : waiting) t.join();
    for (size_t k = 0; k < std::size(runs); ++k) {
        const std::string what = std::string(runs[k][0]) + " " + runs[k][1];
        EXPECT_TRUE(done[k].Run.Ended && done[k].Run.ExitCode == 0) << what;
        EXPECT_FALSE(done[k].BoxSeen) << what;
        EXPECT_TRUE(done[k].Traced("no turn on the file within 60 s: nothing written"))
            << what << ::testing::PrintToString(done[k].Trace);
        EXPECT_GE(done[k].Run.Milliseconds, 60000u - 1000) << what;
        EXPECT_LT(done[k].Run.Milliseconds, 120000u) << what;
    }
    for (TQueueHolder& h : holders) EXPECT_TRUE(h.Release().Ended);
    EXPECT_FALSE(PathExists(folder + "new.log"));
    EXPECT_TRUE(ReadFileBytes(folder + "old.log") == old);
}
