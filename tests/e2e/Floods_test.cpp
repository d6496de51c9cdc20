// Another program floods tamblo's windows with messages while a run waits:
// for a phone's reply, or for the phone to end before a restart. The waits
// still look at their clocks and at the process, so each run ends within its
// own bounds plus about a second.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "tests/e2e/TestPhone.h"
#include "testphone_path.h"

using namespace e2e;

namespace {

// The flooder on process pid's windows (target "util" or "app"); it ends by
// itself once that process has ended.
struct TFlood {
    TFlood(const std::string& folder, DWORD pid, const char* target, const char* how)
        : CountFile(folder + "flood-count.txt"),
          Process("\"" TESTPHONE_DIR "\\flooder.exe\" " + std::to_string(pid) + " " + target + " " + how + " \"" +
                      CountFile + "\"",
                  folder)
    {
    }
    // True once the first thousand messages went out.
    bool Flowing() const { return PathExists(CountFile + ".flowing"); }
    // How many messages went out, once the flooder has ended.
    long Messages()
    {
        Process.Wait(10000);
        return std::atol(ReadFileBytes(CountFile).c_str());
    }
    std::string CountFile;
    TProcess Process;
};

// Until the process ends; its end as the system recorded it, or 0 when it
// ran past the bound.
unsigned long long EndOf(TProcess& p, DWORD boundMs)
{
    return WaitForSingleObject(p.Handle(), boundMs) == WAIT_OBJECT_0 ? EndedAt(p.Handle()) : 0;
}

struct TFloodCase {
    const char* Name;
    const char* Target;  // "util" or "app"
    const char* How;     // "post", or "send": each message waits for its answer
    int PhoneId;
};

void PrintTo(const TFloodCase& c, std::ostream* os) { *os << c.Name; }

class CallUnderFlood : public testing::TestWithParam<TFloodCase> {};

}  // namespace

// No phone runs: tamblo starts one at the fixed timing, which takes the
// first try and never replies: a reply wait of 5 s, after which the phone
// has the call and is not asked again. The flood runs through all of it.
TEST_P(CallUnderFlood, EndsWithinTheBoundsOfItsTries)
{
    const TFloodCase& c = GetParam();
    const std::string folder = FreshFolder(std::string("flood-") + c.Name);
    CopyProgram("tamblo.exe", folder);
    CopyTestPhone(folder, "quorrel.exe");
    WriteFileBytes(folder + "tamblo.ini", "[COMMON]\r\nQuickStart=0\r\n");
    SetPhoneMode("silent");

    TProcess tamblo("\"" + folder + "tamblo.exe\" callto:+5?PHONEID=" + std::to_string(c.PhoneId), folder);
    ASSERT_TRUE(tamblo.Started());
    TFlood flood(folder, tamblo.Pid(), c.Target, c.How);
    const TRun run = tamblo.Wait(120000);
    const long messages = flood.Messages();
    EXPECT_TRUE(EndPhones(ChannelName(c.PhoneId)));

    // 5.5 s before the first try, then its 5 s reply wait.
    const DWORD bound = 5500 + 5000;
    EXPECT_TRUE(run.Ended) << "still running after " << run.Milliseconds << " ms";
    EXPECT_EQ(run.ExitCode, 0u);
    EXPECT_GE(run.Milliseconds, bound);
    EXPECT_LE(run.Milliseconds, bound + 10000);
    EXPECT_GT(messages, 1000) << "the flood came";
    std::printf("call under a flood (%s window, %s): %lu ms (%ld messages)\n", c.Target, c.How, run.Milliseconds,
                messages);

    TPhoneLog log = ReadPhoneLog(folder);
    EXPECT_EQ(log.Requests.size(), 1u) << "a phone that has the call is not sent it again";
    EXPECT_TRUE(log.ReplySizes.empty());
}

INSTANTIATE_TEST_SUITE_P(Windows, CallUnderFlood,
                         testing::Values(TFloodCase{"PostedToTheUtilityWindow", "util", "post", 1301},
                                         TFloodCase{"PostedToTheApplicationWindow", "app", "post", 1302},
                                         TFloodCase{"SentToTheUtilityWindow", "util", "send", 1304}));

// The phone asks for a restart and ends after a while; its end is seen
// within the poll interval plus about a second although the application
// window is flooded all the time.
TEST(RestartUnderFlood, SeesTheProcessEndInTime)
{
    const std::string folder = FreshFolder("flood-restart");
    CopyProgram("tamblo.exe", folder);
    SetPhoneMode("");
    TStartedPhone phone(folder, 1303);
    ASSERT_TRUE(phone.Ready());

    // Nothing lies beside tamblo under this name: after the wait the start fails quietly.
    TProcess tamblo("\"" + folder + "tamblo.exe\" /restart /pid=" + std::to_string(phone.Proc().Pid()) +
                        " /exe=" + OwnExeName() + " /delay=0",
                    folder);
    ASSERT_TRUE(tamblo.Started());
    TFlood flood(folder, tamblo.Pid(), "app", "post");
    EXPECT_TRUE(WaitUntil([&] { return flood.Flowing(); }, 20000)) << "the flood came";
    EXPECT_TRUE(tamblo.Running()) << "waits for the phone";
    PostMessageA(FindWindowA(nullptr, ChannelName(1303).c_str()), WM_CLOSE, 0, 0);
    const unsigned long long phoneEnd = EndOf(phone.Proc(), 10000);
    ASSERT_NE(phoneEnd, 0u) << "the phone ends";
    const unsigned long long tambloEnd = EndOf(tamblo, 60000);
    const long messages = flood.Messages();

    ASSERT_NE(tambloEnd, 0u) << "tamblo still waits a minute after the phone's end";
    const DWORD late = static_cast<DWORD>(tambloEnd - phoneEnd);
    EXPECT_LE(late, 100u + 5000u);
    EXPECT_GT(messages, 1000) << "the flood came";
    std::printf("restart under a flood: the end seen and the run over %lu ms after the phone's end (%ld messages)\n",
                late, messages);
}
