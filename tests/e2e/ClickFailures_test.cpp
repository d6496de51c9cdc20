// The trace of a click that reaches no phone says why: a phone program that
// cannot be started (with the system's reason and the path, and what the run
// does next), a restart whose program cannot be started, and a link on a
// channel without a window while a phone runs on another.
#include <gtest/gtest.h>

#include "tests/e2e/Harness.h"

using namespace e2e;

namespace {
// A path as the trace writes it: every backslash as \x5C.
std::string AsTraced(std::string path)
{
    for (size_t at = path.find('\\'); at != std::string::npos; at = path.find('\\', at + 4))
        path.replace(at, 1, "\\x5C");
    return path;
}

// No line of the trace ends with a pid of 0 that nothing explains.
void ExpectNoBarePidZero(const TTracedRun& run)
{
    for (const std::string& line : run.Trace) {
        const std::string tail = "pid 0";
        EXPECT_FALSE(line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
            << line;
    }
}

std::string Lines(const TTracedRun& run)
{
    std::string all;
    for (const std::string& line : run.Trace) all += "    " + line + "\n";
    return all;
}
}  // namespace

// A phone program that the lookup names but the system cannot start: the
// start line says why, the tries follow as ever, and the run gives up.
TEST(ClickFailures, APhoneStartThatFailsSaysWhy)
{
    struct {
        const char* Name;
        std::string Ini, File, Program, Why;
    } cases[] = {
        {"missing", "[COMMON]\r\nExeName=nothere.exe\r\n", "", "nothere.exe", "not found (error 2)"},
        {"text", "", "quorrel.exe", "quorrel.exe", "not a program (error 193)"},
    };
    for (const auto& c : cases) {
        const std::string folder = FolderWithTamblo(std::string("start-fails-") + c.Name);
        if (!c.Ini.empty()) WriteFileBytes(folder + "tamblo.ini", c.Ini);
        if (!c.File.empty()) WriteFileBytes(folder + c.File, "not a program\r\n");
        const TTracedRun run = RunTambloTraced(folder, "callto:1?PHONEID=3917");
        EXPECT_TRUE(run.Run.Ended) << c.Name;
        EXPECT_EQ(run.Run.ExitCode, 0u) << c.Name;
        EXPECT_TRUE(run.Traced("phone exe \"" + c.Program + "\"")) << c.Name << "\n" << Lines(run);
        EXPECT_TRUE(run.Traced("phone start \"" + AsTraced(folder + c.Program) +
                               "\" /MULTIPLE /PHONEID=3917 /nosplash failed: " + c.Why +
                               "; the tries go on for a phone started otherwise"))
            << c.Name << "\n" << Lines(run);
        EXPECT_TRUE(run.Traced("try 10: send 1, reply 0 bytes")) << c.Name << "\n" << Lines(run);
        EXPECT_TRUE(run.Traced("gave up")) << c.Name << "\n" << Lines(run);
        ExpectNoBarePidZero(run);
    }
}

// Beside it, a start that works names the started phone's pid, and no failure.
TEST(ClickFailures, APhoneStartThatWorksNamesItsPid)
{
    const std::string folder = FolderWithTamblo("start-works");
    CopyProgram("sample-phone.exe", folder, "quorrel.exe");
    const TTracedRun run = RunTambloTraced(folder, "callto:1?PHONEID=3921");
    const std::vector<DWORD> phones = ProcessesOf(folder + "quorrel.exe");
    EndProcessesOf(folder + "quorrel.exe");
    ASSERT_EQ(phones.size(), 1u) << Lines(run);
    EXPECT_TRUE(run.Traced("phone start \"" + AsTraced(folder + "quorrel.exe") +
                           "\" /MULTIPLE /PHONEID=3921 /nosplash, pid " + std::to_string(phones[0])))
        << Lines(run);
    for (const std::string& line : run.Trace) EXPECT_EQ(line.find("failed"), std::string::npos) << line;
}

// The phone that asked for a restart is not in tamblo's folder.
TEST(ClickFailures, ARestartThatCannotStartSaysWhy)
{
    const std::string folder = FolderWithTamblo("restart-fails");
    TProcess gone("\"" + folder + "tamblo.exe\" /quit", folder);
    gone.Wait(30000);
    const TTracedRun run = RunTambloTraced(
        folder, "/restart /pid=" + std::to_string(gone.Pid()) + " /exe=" + OwnExeName() + " /params=/PHONEID=3918");
    EXPECT_EQ(run.Run.ExitCode, 0u);
    EXPECT_TRUE(run.Traced("could not start \"" + AsTraced(folder + OwnExeName()) +
                           "\": not found (error 2); nothing is started"))
        << Lines(run);
    ExpectNoBarePidZero(run);
}

// A phone listens on channel 3919, the link asks for 3920, and no phone lies
// beside tamblo: the call is dropped, and the trace names the channel that
// has a window. A link on the phone's own channel reaches it, with no such line.
TEST(ClickFailures, AnotherChannelsPhoneIsNamed)
{
    TSamplePhone phone(FreshFolder("other-channel-phone"), 3919);
    ASSERT_TRUE(phone.Ready());
    const std::string folder = FolderWithTamblo("other-channel");
    TTracedRun run = RunTambloTraced(folder, "callto:1?PHONEID=3920");
    EXPECT_EQ(run.Run.ExitCode, 0u);
    EXPECT_TRUE(run.Traced("send 1")) << Lines(run);
    EXPECT_TRUE(run.Traced("a phone runs on channel 3919; this link asks for channel 3920")) << Lines(run);
    EXPECT_TRUE(run.Traced("phone exe \"\"")) << Lines(run);

    run = RunTambloTraced(folder, "callto:1?PHONEID=3919");
    EXPECT_TRUE(run.Traced("send 0")) << Lines(run);
    for (const std::string& line : run.Trace)
        EXPECT_EQ(line.find("a phone runs on channel"), std::string::npos) << line;
}
