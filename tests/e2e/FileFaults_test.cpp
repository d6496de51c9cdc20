// File commands against what else happens on the machine: device names as
// paths, another program deleting and re-creating the log, and one file
// named in two spellings at once. The real program, real files, its trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include "tests/e2e/Harness.h"

using namespace e2e;

namespace {

std::string NewFolder(const std::string& name)
{
    std::string folder = FreshFolder("faults-" + name);
    CopyProgram("tamblo.exe", folder);
    return folder;
}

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

}  // namespace

// A device is no file: the run skips it before opening anything, at once,
// with exit code 0 and no box, whatever the device and however it is spelt.
TEST(FileFaults, DeviceNamesAreSkipped)
{
    const std::string folder = NewFolder("devices");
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
    const std::string folder = NewFolder("chardev");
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
    const std::string folder = NewFolder("vanish");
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
            EXPECT_TRUE(run.Run.Ended && run.Run.ExitCode == 0) << line;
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
    const std::string folder = NewFolder("spelling");
    const std::string longFolder = folder + "Long Folder Name\\";
    ASSERT_TRUE(CreateDirectoryA(longFolder.c_str(), nullptr));
    char shortName[MAX_PATH] = {};
    DWORD n = GetShortPathNameA(longFolder.c_str(), shortName, sizeof shortName);
    if (n == 0 || n >= sizeof shortName || lstrcmpiA(shortName, longFolder.c_str()) == 0)
        GTEST_SKIP() << "no short name for " << longFolder;
    const std::string spellings[] = {longFolder + "spelling.log", std::string(shortName) + "spelling.log"};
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
