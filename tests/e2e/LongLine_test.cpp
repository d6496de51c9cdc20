// A command line of 16,000 one-letter parameters, about 32 KiB and within
// what Windows takes (a link that smuggles blanks gets there): the line is
// cut once, so the run ends at once, and the first parameters and the last
// still count.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/e2e/Harness.h"

using namespace e2e;

TEST(LongCommandLine, SixteenThousandParametersEndAtOnce)
{
    const std::string folder = FreshFolder("longline");
    CopyProgram("tamblo.exe", folder);
    std::string tail;
    for (int i = 0; i < 16000; ++i) tail += " a";
    const std::string write = "\"FILE:" + folder + "long.log\" \"WRITE:the line\"" + tail;

    TRun run = RunTamblo(folder, write, 60000);
    EXPECT_TRUE(run.Ended);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_LE(run.Milliseconds, 5000u);
    std::printf("16,000 parameters: %lu ms\n", run.Milliseconds);
    EXPECT_EQ(ReadLines(folder + "long.log"), std::vector<std::string>{"the line"});

    // The 16,003rd parameter is in the option table too: quit wins, nothing is written.
    run = RunTamblo(folder, "\"FILE:" + folder + "quit.log\" \"WRITE:the line\"" + tail + " /quit", 60000);
    EXPECT_TRUE(run.Ended);
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_LE(run.Milliseconds, 5000u);
    EXPECT_FALSE(PathExists(folder + "quit.log"));
}
