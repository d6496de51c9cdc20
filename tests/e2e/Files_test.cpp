// File commands run by the real program on real files: the write modes, the
// line ends, the rollover past one mebibyte, folders, environment references,
// NUL bytes, a busy file and many writers at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "base/Handle_win.h"
#include "tests/e2e/Harness.h"

using namespace e2e;

namespace {

const DWORD Bound = 30000;

// tamblo.exe "FILE:<path>" "<param2>"; the path and the line stay one parameter each.
TRun WriteLine(const std::string& folder, const std::string& path, const std::string& param2)
{
    return RunTamblo(folder, "\"FILE:" + path + "\" \"" + param2 + "\"", Bound);
}

void ExpectCleanRun(const TRun& run, const std::string& what)
{
    EXPECT_TRUE(run.Ended) << what;
    EXPECT_EQ(run.ExitCode, 0u) << what;
}

std::string Stamp(const SYSTEMTIME& t)
{
    char s[32];
    std::snprintf(s, sizeof s, "%04u-%02u-%02u_%02u-%02u-%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return s;
}

FILETIME Now()
{
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return ft;
}

// The rollover stamp of the second that lies seconds after the moment from.
std::string StampAt(const FILETIME& from, int seconds = 0)
{
    ULARGE_INTEGER u = {{from.dwLowDateTime, from.dwHighDateTime}};
    u.QuadPart += static_cast<long long>(seconds) * 10000000LL;
    const FILETIME ft = {u.LowPart, u.HighPart};
    FILETIME local;
    FileTimeToLocalFileTime(&ft, &local);
    SYSTEMTIME t;
    FileTimeToSystemTime(&local, &t);
    return Stamp(t);
}

std::string StampNow() { return StampAt(Now()); }

// Text of the given measure (every line's length plus 2), its lines ending
// in LF, lone CR and CR LF by turns and the last one without any break, so
// that the file's size differs from the measure.
std::string MixedLineEndsOfMeasure(size_t measure)
{
    const char* ends[] = {"\n", "\r", "\r\n"};
    std::string text;
    size_t left = measure, n = 0;
    while (left > 100 + 2) {
        char head[16];
        std::snprintf(head, sizeof head, "%07zu ", n);
        text += head + std::string(100 - 8, 'a' + n % 26) + ends[n % 3];
        left -= 102;
        ++n;
    }
    return text + std::string(left - 2, 'z');  // the last line, no break
}

// Lines ending in CR LF, the last one included, of the given measure.
std::string CrLfTextOfMeasure(size_t measure)
{
    std::string text;
    size_t left = measure, n = 0;
    while (left > 200) {
        text += std::string(98, 'a' + n++ % 26) + "\r\n";
        left -= 100;
    }
    return text + std::string(left - 2, 'z') + "\r\n";
}

}  // namespace

// The write modes and the line ends, each on a fresh file.
TEST(Files, ModesAndLineEnds)
{
    const std::string folder = FolderWithTamblo("files-modes");
    struct TCase {
        const char* Name;
        bool Exists;
        std::string Before;
        std::string Param2;
        bool Written;
        std::string After;
    };
    const std::string big = CrLfTextOfMeasure(1048576 + 1000);
    const TCase cases[] = {
        {"append to a missing file", false, "", "WRITE:first line", true, "first line\r\n"},
        {"LF-only lines come back with CR LF", true, "one\ntwo\nthree\n", "WRITE:four", true,
         "one\r\ntwo\r\nthree\r\nfour\r\n"},
        {"lone CR, empty lines, no final break", true, "a\r\rb\n\nc", "WRITE:d", true, "a\r\n\r\nb\r\n\r\nc\r\nd\r\n"},
        {"overwrite replaces a file past the threshold", true, big, "OVERWRITE:only", true, "only\r\n"},
        {"overwrite creates a missing file", false, "", "OVERWRITE:new", true, "new\r\n"},
        {"WRITE:OVERWRITE: overwrites", true, "old\r\n", "WRITE:OVERWRITE:x", true, "x\r\n"},
        {"OVERWRITE:WRITE: keeps the second prefix", true, "old\r\n", "OVERWRITE:WRITE:x", true, "WRITE:x\r\n"},
        {"lower-case write:", true, "old\r\n", "write:abc", true, "old\r\nabc\r\n"},
        {"mixed-case Overwrite:", true, "old\r\n", "Overwrite:abc", true, "abc\r\n"},
        {"exactly WRITE: appends an empty line", true, "old\r\n", "WRITE:", true, "old\r\n\r\n"},
        {"blanks inside the line", true, "", "WRITE:  two  words ", true, "  two  words \r\n"},
        {"no mode on an existing file", true, "old\n", "text", false, "old\n"},
        {"no mode on a missing file", false, "", "WRIT:text", false, ""},
    };
    int n = 0;
    for (const TCase& c : cases) {
        const std::string path = folder + "case" + std::to_string(n++) + ".log";
        if (c.Exists) WriteFileBytes(path, c.Before);
        ExpectCleanRun(WriteLine(folder, path, c.Param2), c.Name);
        EXPECT_EQ(PathExists(path), c.Exists || c.Written) << c.Name;
        EXPECT_EQ(ReadFileBytes(path), c.After) << c.Name;
    }
    EXPECT_EQ(FilesMatching(folder, "case*_*").size(), 0u) << "no case rolled over";
}

TEST(Files, NothingWithoutTheLineParameter)
{
    const std::string folder = FolderWithTamblo("files-noparam");
    ExpectCleanRun(RunTamblo(folder, "\"FILE:" + folder + "x.log\"", Bound), "no parameter 2");
    EXPECT_FALSE(PathExists(folder + "x.log"));
}

// The measure counts every line plus 2, whatever its end in the file: at
// 1048575 nothing rolls, at 1048576 the old file moves aside unchanged.
TEST(Files, RolloverAtExactlyOneMebibyteOfMeasure)
{
    for (size_t measure : {size_t(1048575), size_t(1048576)}) {
        SCOPED_TRACE(measure);
        const std::string folder = FolderWithTamblo("files-roll" + std::to_string(measure));
        const std::string path = folder + "calls.log";
        const std::string old = MixedLineEndsOfMeasure(measure);
        ASSERT_LT(old.size(), measure);  // the file itself is smaller than its measure
        WriteFileBytes(path, old);

        const std::string before = StampNow();
        ExpectCleanRun(WriteLine(folder, path, "WRITE:new line"), "append");
        const std::string after = StampNow();

        const std::vector<std::string> rolled = FilesMatching(folder, "calls_*");
        if (measure < 1048576) {
            EXPECT_TRUE(rolled.empty());
            std::string expected = old;
            for (size_t at = 0; (at = expected.find_first_of("\r\n", at)) != std::string::npos; at += 2) {
                if (expected.compare(at, 2, "\r\n") != 0) expected.replace(at, 1, "\r\n");
            }
            EXPECT_EQ(ReadFileBytes(path), expected + "\r\nnew line\r\n");
            continue;
        }
        ASSERT_EQ(rolled.size(), 1u);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(rolled[0], m, std::regex(R"(calls_(\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)\.log)")))
            << rolled[0];
        EXPECT_GE(m[1].str(), before);
        EXPECT_LE(m[1].str(), after);
        EXPECT_TRUE(ReadFileBytes(folder + rolled[0]) == old) << "the rolled file holds the old bytes";
        EXPECT_EQ(ReadFileBytes(path), "new line\r\n");
    }
}

// The extension comes from the file's name only, never from a dot in a folder.
TEST(Files, RolloverOfANameWithoutExtension)
{
    const std::string folder = FolderWithTamblo("files-rollnoext");
    const std::string sub = folder + "log.d\\";
    ASSERT_TRUE(CreateDirectoryA(sub.c_str(), nullptr));
    const std::string old = CrLfTextOfMeasure(1048576 + 77);
    WriteFileBytes(sub + "calls", old);

    ExpectCleanRun(WriteLine(folder, sub + "calls", "WRITE:x"), "append");

    const std::vector<std::string> rolled = FilesMatching(sub, "calls_*");
    ASSERT_EQ(rolled.size(), 1u);
    EXPECT_TRUE(std::regex_match(rolled[0], std::regex(R"(calls_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)"))) << rolled[0];
    EXPECT_TRUE(ReadFileBytes(sub + rolled[0]) == old);
    EXPECT_EQ(ReadFileBytes(sub + "calls"), "x\r\n");
    EXPECT_TRUE(FilesMatching(folder, "log_*").empty());
}

// When the move fails the old file stays where it is, byte for byte, and
// each append adds its line at the end, whatever the old line ends were (no
// rewrite of an ever-growing file); the other files are untouched. The move
// fails for a reader that does not let the file move (whenever the run
// comes), and for a rollover name that is taken (every name of the minute
// after the run's start is taken before it).
TEST(Files, FailedRolloverKeepsEverything)
{
    const std::string folder = FolderWithTamblo("files-rollfail");
    struct {
        const char* Name;
        std::string Old;
        std::string First;  // what the first append adds
    } cases[] = {
        {"crlf.log", CrLfTextOfMeasure(1048576 + 500), "kept 0\r\n"},
        {"mixed.log", MixedLineEndsOfMeasure(1048576 + 500), "\r\nkept 0\r\n"},  // its last line is open
    };
    for (auto& c : cases) {
        for (const bool held : {true, false}) {
            const std::string name = std::string(held ? "held-" : "taken-") + c.Name;
            const std::string path = folder + name;
            const std::string stem = name.substr(0, name.find('.'));
            WriteFileBytes(path, c.Old);
            const THandle reader(held ? CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                    nullptr, OPEN_EXISTING, 0, nullptr)
                                      : INVALID_HANDLE_VALUE);
            if (held) ASSERT_TRUE(reader.IsOpen());
            std::string expected = c.Old + c.First;
            for (int i = 0; i < 3; ++i) {
                if (!held) {
                    // Every second counted from one moment: a stamp of its own
                    // moment each would skip the second that the clock enters
                    // meanwhile, and the run may come in that one.
                    const FILETIME from = Now();
                    for (int at = -5; at <= 60; ++at)
                        WriteFileBytes(folder + stem + "_" + StampAt(from, at) + ".log", "taken\r\n");
                }
                ExpectCleanRun(WriteLine(folder, path, "WRITE:kept " + std::to_string(i)), name);
                if (i > 0) expected += "kept " + std::to_string(i) + "\r\n";
                EXPECT_TRUE(ReadFileBytes(path) == expected) << name << ": every old byte and one line more";
            }
            for (const std::string& other : FilesMatching(folder, stem + "_*"))
                EXPECT_EQ(ReadFileBytes(folder + other), "taken\r\n") << other;
            if (held) EXPECT_TRUE(FilesMatching(folder, stem + "_*").empty()) << name << ": no rollover file";
        }
    }
}

// '/' separates folders as '\' does: the one missing folder level is
// created, and the rolled-over file lands beside the log.
TEST(Files, SlashSeparatesFolders)
{
    const std::string folder = FolderWithTamblo("files-slash");
    std::string slashed = folder;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    ExpectCleanRun(WriteLine(folder, slashed + "new/f.txt", "WRITE:in a new folder"), "one level");
    EXPECT_EQ(ReadFileBytes(folder + "new\\f.txt"), "in a new folder\r\n");

    ASSERT_TRUE(CreateDirectoryA((folder + "my.logs").c_str(), nullptr));
    for (const char* name : {"calls.log", "my.logs/calls"}) {
        const std::string windowsName = std::regex_replace(name, std::regex("/"), "\\");
        const std::string old = CrLfTextOfMeasure(1048576 + 10);
        WriteFileBytes(folder + windowsName, old);
        ExpectCleanRun(WriteLine(folder, slashed + name, "WRITE:new"), name);
        EXPECT_EQ(ReadFileBytes(folder + windowsName), "new\r\n") << name;
        const std::string sub = folder + windowsName.substr(0, windowsName.rfind('\\') + 1);
        const std::vector<std::string> rolled = FilesMatching(sub, "calls_*");
        ASSERT_EQ(rolled.size(), 1u) << name;
        const bool withExt = std::string(name) == "calls.log";
        EXPECT_TRUE(std::regex_match(rolled[0], std::regex(withExt ? R"(calls_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.log)"
                                                                    : R"(calls_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d)")))
            << rolled[0];
        EXPECT_TRUE(ReadFileBytes(sub + rolled[0]) == old) << name;
    }
    EXPECT_TRUE(FilesMatching(folder, "my_*").empty()) << "no name cut at the dot of a folder";
}

TEST(Files, MissingFolderIsCreatedOneLevelOnly)
{
    const std::string folder = FolderWithTamblo("files-folders");
    ExpectCleanRun(WriteLine(folder, folder + "new\\f.txt", "WRITE:in a new folder"), "one level");
    EXPECT_EQ(ReadFileBytes(folder + "new\\f.txt"), "in a new folder\r\n");

    ExpectCleanRun(WriteLine(folder, folder + "a\\b\\f.txt", "WRITE:lost"), "two levels");
    EXPECT_FALSE(PathExists(folder + "a"));
    EXPECT_FALSE(PathExists(folder + "a\\b\\f.txt"));

    ExpectCleanRun(WriteLine(folder, folder + "gone\\f.txt", "OVERWRITE:in another"), "overwrite, one level");
    EXPECT_EQ(ReadFileBytes(folder + "gone\\f.txt"), "in another\r\n");
}

// A stream of a file (after a ':' past the drive) is refused before anything
// is made: no folder named after the part before the colon, no file, and a
// file whose stream was named keeps its bytes.
TEST(Files, StreamsOfAFileAreRefused)
{
    const std::string folder = FolderWithTamblo("files-streams");
    WriteFileBytes(folder + "d.log", "kept\r\n");
    const std::vector<std::string> before = FilesMatching(folder, "*");
    for (const char* name : {"x.log:ads", "d.log::$DATA", "d.log:ads", "sub:dir\\x.log", "new\\x.log:ads"}) {
        for (const char* line : {"WRITE:w", "OVERWRITE:o"}) {
            SCOPED_TRACE(std::string(name) + " " + line);
            ExpectCleanRun(WriteLine(folder, folder + name, line), name);
            EXPECT_EQ(FilesMatching(folder, "*"), before);
            EXPECT_EQ(ReadFileBytes(folder + "d.log"), "kept\r\n");
        }
    }
}

// The child inherits the test's environment, so a variable set here names the folder.
TEST(Files, EnvironmentReferencesInThePath)
{
    const std::string folder = FolderWithTamblo("files-env");
    ASSERT_TRUE(SetEnvironmentVariableA("TAMBLO_FILES_TEST_DIR", folder.c_str()));
    ExpectCleanRun(WriteLine(folder, "%TAMBLO_FILES_TEST_DIR%env.log", "WRITE:expanded"), "append");
    ExpectCleanRun(WriteLine(folder, "  %tamblo_files_test_dir%env.log ", "WRITE:trimmed"), "blanks around");
    SetEnvironmentVariableA("TAMBLO_FILES_TEST_DIR", nullptr);
    EXPECT_EQ(ReadFileBytes(folder + "env.log"), "expanded\r\ntrimmed\r\n");
}

TEST(Files, NulBytesSurviveAnAppend)
{
    const std::string folder = FolderWithTamblo("files-nul");
    const std::string path = folder + "zeros.log";
    const std::string old("a\0b\r\n\0\0\0\r\n\0\r\nend\0", 17);
    WriteFileBytes(path, old);
    ExpectCleanRun(WriteLine(folder, path, "WRITE:after"), "append");
    const std::string expected = old + "\r\nafter\r\n";
    EXPECT_TRUE(ReadFileBytes(path) == expected);
    EXPECT_EQ(ReadFileBytes(path).size(), expected.size());
}

namespace {
struct TBox {
    HWND Window = nullptr;
    std::string Text;  // the texts of its static controls
};

BOOL CALLBACK VisitControl(HWND w, LPARAM l)
{
    char cls[64] = {}, text[2048] = {};
    GetClassNameA(w, cls, sizeof cls);
    SendMessageA(w, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text));
    if (lstrcmpiA(cls, "Static") == 0) *reinterpret_cast<std::string*>(l) += text;
    return TRUE;
}

// The dialog window (a message box) of that process, with its text.
TBox FindDialogOf(DWORD pid)
{
    TBox box;
    box.Window = TopWindowOf(pid, "#32770", nullptr);
    if (box.Window) EnumChildWindows(box.Window, VisitControl, reinterpret_cast<LPARAM>(&box.Text));
    return box;
}
}  // namespace

// An existing file that another program holds open for writing cannot be
// read: after a short wait the error box names it, and the run ends with 1.
TEST(Files, FileHeldForWritingShowsTheErrorBox)
{
    const std::string folder = FolderWithTamblo("files-busy");
    const std::string path = folder + "held.log";
    THeldFile held(path, "old\r\n");
    ASSERT_TRUE(held.Held());

    TProcess tamblo("\"" + folder + "tamblo.exe\" \"FILE:" + path + "\" WRITE:new", folder);
    ASSERT_TRUE(tamblo.Started());
    TBox box;
    // The box is found as soon as it exists; its text comes a moment later.
    WaitUntil([&] { return !(box = FindDialogOf(tamblo.Pid())).Text.empty() || !tamblo.Running(); }, 20000);
    ASSERT_NE(box.Window, nullptr) << "no error box";
    EXPECT_TRUE(tamblo.Running()) << "the box holds the run";
    EXPECT_NE(box.Text.find(path), std::string::npos) << box.Text;
    PostMessageA(box.Window, WM_COMMAND, IDOK, 0);

    const TRun run = tamblo.Wait(Bound);
    EXPECT_TRUE(run.Ended);
    EXPECT_EQ(run.ExitCode, 1u);
    held.LetGo();
    EXPECT_EQ(ReadFileBytes(path), "old\r\n");
}

// A file that another program reads, letting others only read it (no
// writer), can be read but not replaced: the run waits a moment for it, then
// gives up quietly with the file as it was; a reader that leaves in time
// (as soon as the run says it waits) lets it write.
TEST(Files, FileHeldByAReader)
{
    const std::string folder = FolderWithTamblo("files-reader");
    for (bool leaves : {false, true}) {
        SCOPED_TRACE(leaves ? "the reader leaves" : "the reader stays");
        const std::string path = folder + (leaves ? "leaves.log" : "stays.log");
        WriteFileBytes(path, "old\r\n");
        THandle reader(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(reader.IsOpen());
        const TTracedRun run =
            RunTambloTraced(folder, "\"FILE:" + path + "\" WRITE:new", Bound, [&](const std::string& line) {
                if (leaves && line == "file held, waiting") reader.Reset();
            });
        reader.Reset();
        ExpectCleanRun(run.Run, "append");
        EXPECT_TRUE(run.Traced("file held, waiting")) << testing::PrintToString(run.Trace);
        EXPECT_TRUE(run.Traced(leaves ? "wrote 5 bytes" : "could not write 5 bytes"))
            << testing::PrintToString(run.Trace);
        EXPECT_EQ(ReadFileBytes(path), leaves ? "old\r\nnew\r\n" : "old\r\n");
    }
}

// A viewer that keeps the log open for reading and lets others read, write
// and delete it (as log viewers and tail-like tools do) costs the runs
// nothing: 3 and then 20 runs at once append beside it, each line is in the
// file once, the viewer reads every byte through its own handle, and no run
// waits out another program holding the file (the slowest is about as quick as the
// slowest of as many runs without the viewer).
TEST(Files, ViewerHoldingTheLog)
{
    const std::string folder = FolderWithTamblo("files-viewer");
    const std::string old = CrLfTextOfMeasure(200000);
    for (int count : {3, 20}) {
        DWORD slowest[2] = {0, 0};  // without the viewer, with it
        for (bool viewed : {false, true}) {
            const std::string what = std::to_string(count) + (viewed ? " runs beside the viewer" : " runs alone");
            const std::string path = folder + std::to_string(count) + (viewed ? "-viewed.log" : "-alone.log");
            WriteFileBytes(path, old);
            HANDLE viewer = INVALID_HANDLE_VALUE;
            if (viewed) {
                viewer = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
                ASSERT_NE(viewer, INVALID_HANDLE_VALUE);
            }
            std::vector<TProcess> writers;
            std::set<std::string> expected;
            for (int i = 0; i < count; ++i) {
                const std::string line = "writer " + std::to_string(i);
                expected.insert(line);
                writers.emplace_back("\"" + folder + "tamblo.exe\" \"FILE:" + path + "\" \"WRITE:" + line + "\"", folder);
                ASSERT_TRUE(writers.back().Started()) << what;
            }
            for (TProcess& w : writers) {
                const TRun run = w.Wait(120000);
                ExpectCleanRun(run, what);
                slowest[viewed] = std::max(slowest[viewed], run.Milliseconds);
            }
            const std::string bytes = ReadFileBytes(path);
            if (viewed) {
                std::string seen(bytes.size() + 1, '\0');
                DWORD got = 0;
                EXPECT_TRUE(ReadFile(viewer, &seen[0], static_cast<DWORD>(seen.size()), &got, nullptr));
                seen.resize(got);
                EXPECT_TRUE(seen == bytes) << what << ": the viewer reads what the file holds";
                CloseHandle(viewer);
            }
            ASSERT_EQ(bytes.compare(0, old.size(), old), 0) << what << ": the old lines come first";
            std::vector<std::string> added;
            std::istringstream rest(bytes.substr(old.size()));
            for (std::string line; std::getline(rest, line);) added.push_back(line.substr(0, line.find('\r')));
            EXPECT_EQ(added.size(), size_t(count)) << what;
            EXPECT_EQ(std::set<std::string>(added.begin(), added.end()), expected) << what;
        }
        std::printf("%d runs: the slowest took %lu ms alone, %lu ms beside the viewer\n", count, slowest[0], slowest[1]);
        EXPECT_LT(slowest[1], 2 * slowest[0] + 2000) << count << " runs: a run waited out a holder";
    }
}

// Runs of this program take turns on one file: none of the lines is lost.
// A file of some size makes every read and write-back take a while, so that
// runs without turns would overlap.
TEST(Files, TwentyWritersAtOnceLoseNoLine)
{
    const std::string folder = FolderWithTamblo("files-twenty");
    const std::string path = folder + "many.log";
    const std::string old = CrLfTextOfMeasure(900000);
    WriteFileBytes(path, old);
    std::vector<TProcess> writers;
    std::set<std::string> expected;
    for (int i = 0; i < 20; ++i) {
        const std::string line = "writer " + std::to_string(i);
        expected.insert(line);
        writers.emplace_back("\"" + folder + "tamblo.exe\" \"FILE:" + path + "\" \"WRITE:" + line + "\"", folder);
        ASSERT_TRUE(writers.back().Started());
    }
    for (TProcess& w : writers) ExpectCleanRun(w.Wait(120000), "writer");

    const std::string bytes = ReadFileBytes(path);
    ASSERT_EQ(bytes.compare(0, old.size(), old), 0) << "the old lines come first";
    std::vector<std::string> added;
    std::istringstream rest(bytes.substr(old.size()));
    for (std::string line; std::getline(rest, line);) added.push_back(line.substr(0, line.find('\r')));
    EXPECT_EQ(added.size(), 20u);
    EXPECT_EQ(std::set<std::string>(added.begin(), added.end()), expected);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), std::count(bytes.begin(), bytes.end(), '\r'));
}
