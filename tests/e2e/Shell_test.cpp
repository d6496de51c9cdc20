// A link opened through the shell, as a browser hands it over: tamblo.exe is
// registered as the callto: handler of this prefix (HKEY_CLASSES_ROOT, where
// the shell looks handlers up) and ShellExecuteExA opens the link.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "scripts_path.h"
#include "testphone_path.h"
#include "tests/e2e/Harness.h"

using namespace e2e;

namespace {
const int PhoneId = 150;

bool SetDefault(const char* subKey, const char* name, const std::string& value)
{
    HKEY key;
    if (RegCreateKeyExA(HKEY_CLASSES_ROOT, subKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    LONG r = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

class ShellOpen : public testing::Test {
protected:
    void SetUp() override
    {
        Folder = FreshFolder("shell");
        CopyProgram("tamblo.exe", Folder);
        ASSERT_TRUE(SetDefault("callto", nullptr, "URL:callto") && SetDefault("callto", "URL Protocol", "") &&
                    SetDefault("callto\\shell\\open\\command", nullptr, "\"" + Folder + "tamblo.exe\" \"%1\""));
        Registered = true;
    }
    void TearDown() override
    {
        if (Registered) RegDeleteTreeA(HKEY_CLASSES_ROOT, "callto");
    }

    // Opens the link as a browser does and waits for the handler to end.
    void Open(const std::string& link)
    {
        SHELLEXECUTEINFOA info = {};
        info.cbSize = sizeof info;
        info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
        info.lpVerb = "open";
        info.lpFile = link.c_str();
        info.nShow = SW_SHOWNORMAL;
        ASSERT_TRUE(ShellExecuteExA(&info)) << link << ": error " << GetLastError();
        ASSERT_NE(info.hProcess, nullptr) << link;
        EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0) << link;
        DWORD code = 99;
        GetExitCodeProcess(info.hProcess, &code);
        EXPECT_EQ(code, 0u) << link;
        CloseHandle(info.hProcess);
    }

    bool PhoneReported(const TSamplePhone& phone, const std::string& line)
    {
        return WaitUntil([&] {
            std::vector<std::string> log = phone.Log();
            return std::find(log.begin(), log.end(), line) != log.end();
        }, 5000);
    }

    std::string Folder;
    bool Registered = false;
};
}  // namespace

TEST_F(ShellOpen, RegisteredLinkReachesTheSamplePhone)
{
    TSamplePhone phone(Folder, PhoneId);
    ASSERT_TRUE(phone.Ready());
    Open("callto:+777?PHONEID=150");
    EXPECT_TRUE(PhoneReported(phone, "phone 150: call +777"));
    Open("callto://+49%20301/234?PHONEID=150");
    EXPECT_TRUE(PhoneReported(phone, "phone 150: call +49%20301234"));
}

// The shell puts the link into "%1" as it stands, quotes included, so a link
// can smuggle in a parameter 2. The file table is not tried after a call
// prefix: the link stays a call and no file is written.
TEST_F(ShellOpen, SmuggledQuoteLinkWritesNoFile)
{
    TSamplePhone phone(Folder, PhoneId);
    ASSERT_TRUE(phone.Ready());
    const std::string target = Folder + "smuggled.txt";
    Open("callto:file:" + target + "?PHONEID=150\" \"WRITE:x");
    EXPECT_TRUE(PhoneReported(phone, "phone 150: call file:" + target));
    EXPECT_FALSE(PathExists(target));
}

namespace {
std::string ReadValue(const std::string& subKey, const char* name)
{
    char buf[1024] = {};
    DWORD size = sizeof buf;
    if (RegGetValueA(HKEY_CURRENT_USER, subKey.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return "<missing>";
    return buf;
}

DWORD RunScript(const std::string& args)
{
    TProcess p("cmd.exe /c \"\"" TAMBLO_SCRIPTS_DIR "\\register-handler.cmd\" " + args + "\"");
    TRun run = p.Wait(60000);
    return run.Ended ? run.ExitCode : 99;
}
}  // namespace

// The documented registration for the current user, run as a user runs it.
TEST(RegisterHandler, WritesEverySchemeForTheUserAndRemovesThemAgain)
{
    std::string folder = FreshFolder("register") + "Program Files (x86)\\";
    CreateDirectoryA(folder.c_str(), nullptr);
    CopyProgram("tamblo.exe", folder);
    const char* schemes[] = {"callto", "callto2", "sip", "sip2", "tel", "phone", "kalvo", "virid"};

    EXPECT_EQ(RunScript("\"" + folder + "tamblo.exe\""), 0u);
    for (const char* s : schemes) {
        std::string key = std::string("Software\\Classes\\") + s;
        EXPECT_EQ(ReadValue(key, "URL Protocol"), "") << s;
        EXPECT_EQ(ReadValue(key + "\\shell\\open\\command", nullptr), "\"" + folder + "tamblo.exe\" \"%1\"") << s;
    }

    EXPECT_EQ(RunScript("/remove"), 0u);
    for (const char* s : schemes) EXPECT_EQ(ReadValue(std::string("Software\\Classes\\") + s, "URL Protocol"), "<missing>");
    EXPECT_NE(RunScript("\"" + folder + "missing.exe\""), 0u);
    EXPECT_EQ(ReadValue("Software\\Classes\\callto", "URL Protocol"), "<missing>");
}

// The injection as it comes: a link with a quote and blanks, opened through
// the shell by a program named like the phone (so that it is tamblo's parent,
// as a restart wants). What follows the quote is no option: the call of
// parameter 1 reaches the running phone, and nothing is restarted.
TEST_F(ShellOpen, SmuggledRestartIsNoRestart)
{
    TSamplePhone phone(Folder, PhoneId);
    ASSERT_TRUE(phone.Ready());
    CopyProgram("sample-phone.exe", Folder, "quorrel.exe");  // what a restart would start
    const std::string phoneLike = FreshFolder("shell-phone-like");
    ASSERT_TRUE(CopyFileA(TESTPHONE_DIR "\\opener.exe", (phoneLike + "quorrel.exe").c_str(), FALSE));

    const int restartedId = 241;
    const std::string restarted = ChannelName(restartedId);
    const std::string link = "callto:123?PHONEID=150\" /restart /pid=1 /exe=quorrel.exe \"/params=/PHONEID=" +
                             std::to_string(restartedId);
    TProcess opener("\"" + phoneLike + "quorrel.exe\" shell " + link, phoneLike);
    const TRun run = opener.Wait(40000);
    EXPECT_TRUE(run.Ended);
    EXPECT_EQ(run.ExitCode, 0u) << "the handler's exit code";
    EXPECT_TRUE(PhoneReported(phone, "phone 150: call 123"));
    HWND again = WaitForWindow(restarted, 3000);
    EXPECT_EQ(again, nullptr) << "the link restarted the phone";
    if (again) PostMessageA(again, WM_CLOSE, 0, 0);
}
