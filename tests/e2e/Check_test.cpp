// "tamblo.exe /check" as support runs it from a command prompt: what it says
// about the phone a click would reach, and its exit code, for a running
// phone, a phone on another channel, no phone, a phone program that cannot
// be started, a phone that does not answer, and tamblo not registered. The
// scenes write the link types' keys and open channel windows of every
// number, so they run in a prefix of their own.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/e2e/Harness.h"
#include "tests/e2e/Registry.h"
#include "tests/e2e/TestPhone.h"

using namespace e2e;

namespace {
struct TCheck {
    DWORD ExitCode;
    std::string Output;  // what the command prompt shows, both streams
    bool Says(const std::string& text) const { return Output.find(text) != std::string::npos; }
};

// tamblo.exe /check args, run by cmd.exe in folder as support types it.
TCheck Check(const std::string& folder, const std::string& args = "")
{
    static int runs = 0;
    const std::string out = folder + "check-" + std::to_string(++runs) + ".txt";
    const DWORD code = RunCmd("tamblo.exe /check " + args + " >\"" + out + "\" 2>&1", folder);
    return {code, ReadFileBytes(out)};
}

// Every link type opens the tamblo.exe of folder, as the registration leaves it.
void RegisterFor(const std::string& folder)
{
    for (const char* s : Schemes)
        ASSERT_TRUE(WriteCommand(HKEY_CURRENT_USER, std::string(UserClasses) + s, CommandOf(folder + "tamblo.exe")));
}

const char* const Policies = "Software\\Policies\\tamblo";

class CheckMode : public testing::Test {
protected:
    void SetUp() override { Forget(); }
    void TearDown() override { Forget(); }
    static void Forget()
    {
        ForgetRegistration();
        RegDeleteTreeA(HKEY_CURRENT_USER, Policies);
    }
};
}  // namespace

// The phone beside tamblo runs: a click reaches it, and the check itself
// sends it nothing.
TEST_F(CheckMode, ARunningPhone)
{
    const std::string folder = FolderWithTamblo("check-running");
    RegisterFor(folder);
    TSamplePhone phone(folder, 0, "", "quorrel.exe");
    ASSERT_TRUE(phone.Ready());
    const TCheck c = Check(folder);
    EXPECT_EQ(c.ExitCode, 0u) << c.Output;
    const std::string pid = std::to_string(phone.Pid());
    EXPECT_TRUE(c.Says("callto2 callto sip2 sip tel phone kalvo virid: this tamblo.exe (per user)")) << c.Output;
    EXPECT_TRUE(c.Says("phone program: \"" + folder + "quorrel.exe\", found beside tamblo.exe")) << c.Output;
    EXPECT_TRUE(c.Says("channel 0: the window of pid " + pid + " \"" + folder + "quorrel.exe\", answered in "))
        << c.Output;
    EXPECT_TRUE(c.Says("a click reaches the phone on channel 0 (pid " + pid + ")")) << c.Output;
    EXPECT_TRUE(c.Says("exit code 0")) << c.Output;
    EXPECT_FALSE(c.Says("without a phone window")) << "a phone with its window is no phone loading\n" << c.Output;
    for (const std::string& line : phone.Log())
        EXPECT_EQ(line.rfind("phone: ready, pid ", 0), 0u) << "the check sent the phone a command: " << line;
}

// The phone runs without /PHONEID, the link asks for channel 2, and no phone
// lies beside tamblo: a click finds no window and starts nothing.
TEST_F(CheckMode, APhoneOnAnotherChannel)
{
    const std::string folder = FolderWithTamblo("check-other");
    RegisterFor(folder);
    TSamplePhone phone(FreshFolder("check-other-phone"), 0);
    ASSERT_TRUE(phone.Ready());
    const TCheck c = Check(folder, "callto:123?PHONEID=2");
    EXPECT_EQ(c.ExitCode, 6u) << c.Output;
    EXPECT_TRUE(c.Says("the link \"callto:123?PHONEID=2\": a call on channel 2, window title " + ChannelName(2)))
        << c.Output;
    EXPECT_TRUE(c.Says("channel 0: the window of pid " + std::to_string(phone.Pid()))) << c.Output;
    EXPECT_TRUE(c.Says("channel 2 has no window, and no phone can be started for it; a phone runs on channel 0: if "
                       "it is the user's, the link's PHONEID and the phone's /PHONEID differ"))
        << c.Output;
}

// With the phone program beside tamblo, the same click starts it for channel 2.
TEST_F(CheckMode, AnotherChannelWithThePhoneBesideStartsIt)
{
    const std::string folder = FolderWithTamblo("check-other-beside");
    RegisterFor(folder);
    CopyProgram("sample-phone.exe", folder, "quorrel.exe");
    TSamplePhone phone(FreshFolder("check-other-beside-phone"), 0);
    ASSERT_TRUE(phone.Ready());
    const TCheck c = Check(folder, "callto:123?PHONEID=2");
    EXPECT_EQ(c.ExitCode, 0u) << c.Output;
    EXPECT_TRUE(c.Says("channel 2 has no window: a click starts \"" + folder +
                       "quorrel.exe\" /MULTIPLE /PHONEID=2 /nosplash and asks it; a phone runs on channel 0"))
        << c.Output;
}

// The phone program runs without its window yet (loading): a click waits
// for it and starts nothing beside it.
TEST_F(CheckMode, ALoadingPhone)
{
    const std::string folder = FolderWithTamblo("check-loading");
    RegisterFor(folder);
    CopyTestPhone(folder, "quorrel.exe");
    SetPhoneMode("late-window=20000");
    TProcess loading("\"" + folder + "quorrel.exe\"", folder);
    SetPhoneMode("");
    ASSERT_TRUE(WaitUntil([&] { return !ProcessesOf(folder + "quorrel.exe").empty(); }, 10000));
    const TCheck c = Check(folder);
    EXPECT_EQ(c.ExitCode, 0u) << c.Output;
    const std::string pid = std::to_string(loading.Pid());
    EXPECT_TRUE(c.Says("pid " + pid + " runs the phone program without a phone window: a call waits for its window"))
        << c.Output;
    EXPECT_TRUE(c.Says("channel 0 has no window yet: a click waits for the phone that is loading (pid " + pid + ")"))
        << c.Output;
}

TEST_F(CheckMode, NoPhone)
{
    const std::string folder = FolderWithTamblo("check-none");
    RegisterFor(folder);
    const TCheck c = Check(folder);
    EXPECT_EQ(c.ExitCode, 3u) << c.Output;
    EXPECT_TRUE(c.Says("policy: none under Software\\Policies\\tamblo")) << c.Output;
    EXPECT_TRUE(c.Says("settings: no \"" + folder + "tamblo.ini\"")) << c.Output;
    EXPECT_TRUE(c.Says("quick start: on")) << c.Output;
    EXPECT_TRUE(c.Says("phone program: none: no Pellim.exe, Vostrel.exe or quorrel.exe beside tamblo.exe and no "
                       "ExeName (of a policy or tamblo.ini)"))
        << c.Output;
    EXPECT_TRUE(c.Says("phone windows: none on any channel")) << c.Output;
    EXPECT_TRUE(c.Says("channel 0 has no window, and no phone can be started for it")) << c.Output;
}

// A phone program that the lookup names but that cannot be started.
TEST_F(CheckMode, APhoneProgramThatCannotStart)
{
    struct {
        const char* Name;
        std::string Ini, File, Says;
    } cases[] = {
        {"missing", "[COMMON]\r\nExeName=nothere.exe\r\nQuickStart=0\r\n", "",
         "phone program: \"FOLDERnothere.exe\", ExeName of tamblo.ini, cannot be started: not found (error 2); mend "
         "ExeName, or put the phone program there"},
        {"text", "", "quorrel.exe",
         "phone program: \"FOLDERquorrel.exe\", found beside tamblo.exe, cannot be started: not a program (error "
         "193); replace it by the phone program"},
    };
    for (const auto& k : cases) {
        const std::string folder = FolderWithTamblo(std::string("check-cannot-") + k.Name);
        RegisterFor(folder);
        if (!k.Ini.empty()) WriteFileBytes(folder + "tamblo.ini", k.Ini);
        if (!k.File.empty()) WriteFileBytes(folder + k.File, "not a program\r\n");
        const TCheck c = Check(folder);
        EXPECT_EQ(c.ExitCode, 4u) << k.Name << c.Output;
        std::string says = k.Says;
        says.replace(says.find("FOLDER"), 6, folder);
        EXPECT_TRUE(c.Says(says)) << k.Name << c.Output;
        if (!k.Ini.empty())
            EXPECT_TRUE(c.Says("settings \"" + folder + "tamblo.ini\": ExeName \"nothere.exe\", QuickStart \"0\"") &&
                        c.Says("quick start: off"))
                << c.Output;
    }
}

// The administrator's policy names the phone and its quick start: it wins
// over tamblo.ini, and the check shows both.
TEST_F(CheckMode, APolicyOverTheSettings)
{
    const std::string folder = FolderWithTamblo("check-policy");
    RegisterFor(folder);
    WriteFileBytes(folder + "tamblo.ini", "[COMMON]\r\nExeName=fromini.exe\r\nQuickStart=0\r\n");
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, Policies, "ExeName", "bypolicy.exe"));
    ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, Policies, "QuickStart", "1"));
    const TCheck c = Check(folder);
    EXPECT_EQ(c.ExitCode, 4u) << c.Output;
    EXPECT_TRUE(c.Says("policy: ExeName \"bypolicy.exe\" (HKCU), QuickStart \"1\" (HKCU) under "
                       "Software\\Policies\\tamblo, over tamblo.ini"))
        << c.Output;
    EXPECT_TRUE(c.Says("settings \"" + folder + "tamblo.ini\": ExeName \"fromini.exe\", QuickStart \"0\"")) << c.Output;
    EXPECT_TRUE(c.Says("quick start: on")) << c.Output;
    EXPECT_TRUE(c.Says("phone program: \"" + folder + "bypolicy.exe\", ExeName of the policy, cannot be started: not "
                       "found (error 2); the administrator mends the policy"))
        << c.Output;
}

// A phone that handles no message while the check asks: a click would wait.
TEST_F(CheckMode, APhoneThatDoesNotAnswer)
{
    const std::string folder = FolderWithTamblo("check-busy");
    RegisterFor(folder);
    SetPhoneMode("confirm");
    SetPhoneTiming(20000);
    TStartedPhone phone(folder, 0, "quorrel.exe");
    SetPhoneTiming(0);
    ASSERT_TRUE(phone.Ready());
    const TCheck c = Check(folder);
    EXPECT_EQ(c.ExitCode, 5u) << c.Output;
    EXPECT_TRUE(c.Says(", no answer within 5 s: the phone is busy or hung (a click waits 25 s for it); restart the "
                       "phone"))
        << c.Output;
}

// No link type opens this tamblo.exe: nothing, or another program. A link
// type that the link does not use does not count.
TEST_F(CheckMode, NotRegistered)
{
    const std::string folder = FolderWithTamblo("check-unregistered");
    TSamplePhone phone(folder, 0, "", "quorrel.exe");
    ASSERT_TRUE(phone.Ready());
    TCheck c = Check(folder);
    EXPECT_EQ(c.ExitCode, 2u) << c.Output;
    EXPECT_TRUE(c.Says("callto2 callto sip2 sip tel phone kalvo virid: no program opens it: run tamblo.exe "
                       "/register, or install the package"))
        << c.Output;
    EXPECT_TRUE(c.Says("a click reaches the phone on channel 0")) << c.Output;
    EXPECT_TRUE(c.Says("no link type opens this tamblo.exe: a click never reaches it")) << c.Output;

    RegisterFor(folder);
    const std::string other = "\"C:\\Other Phone\\other.exe\" \"%1\"";
    ASSERT_TRUE(WriteCommand(HKEY_CURRENT_USER, std::string(UserClasses) + "tel", other));
    c = Check(folder, "tel:123");
    EXPECT_EQ(c.ExitCode, 2u) << c.Output;
    EXPECT_TRUE(c.Says("tel: another program, " + other + " (per user): choose tamblo for it")) << c.Output;
    EXPECT_TRUE(c.Says("tel links do not open this tamblo.exe: a click never reaches it")) << c.Output;
    c = Check(folder, "callto:123");
    EXPECT_EQ(c.ExitCode, 0u) << c.Output;

    // The tamblo.exe of another folder is another program.
    const std::string elsewhere = FolderWithTamblo("check-elsewhere");
    RegisterFor(elsewhere);
    c = Check(folder, "callto:123");
    EXPECT_EQ(c.ExitCode, 2u) << c.Output;
    EXPECT_TRUE(c.Says("callto2 callto sip2 sip tel phone kalvo virid: another program, " +
                       CommandOf(elsewhere + "tamblo.exe") + " (per user)"))
        << c.Output;
}
