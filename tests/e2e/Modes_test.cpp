// The real program started as a process: every link it handles ends by
// itself with exit code 0.
#include <gtest/gtest.h>

#include "tests/e2e/Harness.h"

using namespace e2e;

TEST(Modes, EveryHandledLinkEndsWithExitCodeZero)
{
    std::string folder = FreshFolder("modes");
    CopyProgram("tamblo.exe", folder);
    for (const char* args : {"", "/quit", "-QUIT", "/restart", "/restart /pid=0", "/quit /restart callto:1",
                             "\"xyz:123\"", "callto:55?PHONEID=901", "hangup:?PHONEID=901", "mute:1?PHONEID=901",
                             "FILE:nowhere.txt"}) {
        TRun run = RunTamblo(folder, args, 30000);
        EXPECT_TRUE(run.Ended) << args;
        EXPECT_EQ(run.ExitCode, 0u) << args;
    }
}
