// Delivery under the base title, the channel of a link without a phone
// number identifier above 0 (these scenes hold the base-title lock).
#include <gtest/gtest.h>

#include "tests/e2e/TestPhone.h"

using namespace e2e;

TEST(BaseTitle, LinkWithoutIdentifierReachesOnlyThePhoneWithoutSuffix)
{
    // Three folders keep the logs apart; tamblo runs from one with no phone program in it, so a
    // call that found no window could not start one there.
    std::string base = FreshFolder("base-phone"), other = FreshFolder("base-other"), t = FreshFolder("base-t");
    CopyProgram("tamblo.exe", t);
    SetPhoneMode("confirm");
    TStartedPhone basePhone(base, 0), otherPhone(other, 120);
    ASSERT_TRUE(basePhone.Ready() && otherPhone.Ready());

    // The numbers run from 77 in step with the index, so the check below can rebuild them: i = 2
    // expects "79", sent with PHONEID=-5.
    const char* urls[] = {"callto:77", "callto:78?PHONEID=0", "callto:79?PHONEID=-5", "callto:80?PHONEID=x"};
    for (const char* url : urls) {
        TRun run = RunTamblo(t, std::string("\"") + url + "\"", 30000);
        EXPECT_TRUE(run.Ended && run.ExitCode == 0) << url;
    }
    TPhoneLog log = ReadPhoneLog(base);
    // Must stop the test on a mismatch, as the loop indexes one request per link.
    ASSERT_EQ(log.Requests.size(), std::size(urls));
    for (size_t i = 0; i < std::size(urls); ++i) EXPECT_EQ(log.Requests[i].Hex, RecordHex(0, std::to_string(77 + i)));
    EXPECT_TRUE(ReadPhoneLog(other).Requests.empty());
}

TEST(BaseTitle, CallWithoutIdentifierStartsThePhoneWithNosplashOnly)
{
    std::string folder = FreshFolder("base-start");
    CopyProgram("tamblo.exe", folder);
    CopyTestPhone(folder, "quorrel.exe");
    SetPhoneMode("confirm");

    TRun run = RunTamblo(folder, "callto:81", 60000);
    // No TStartedPhone owns this phone, so it is ended before the ASSERT lines, which could leave
    // the test early.
    EXPECT_TRUE(EndPhones(BaseTitle));
    EXPECT_TRUE(run.Ended && run.ExitCode == 0);
    TPhoneLog log = ReadPhoneLog(folder);
    ASSERT_EQ(log.Starts.size(), 1u);
    // An identifier above 0 would add /MULTIPLE and /PHONEID here.
    EXPECT_EQ(log.Starts[0].CommandLine, "\"" + folder + "quorrel.exe\" /nosplash");
    ASSERT_EQ(log.Requests.size(), 1u);
    EXPECT_EQ(log.Requests[0].Hex, RecordHex(0, "81"));
}
