// Where a started phone runs: a phone lying in the root of a drive starts in
// that root, not in the folder tamblo happens to run in on that drive. The
// drive is a Wine drive letter mapped to a fresh folder for the test.
#include <gtest/gtest.h>

#include "tests/e2e/Harness.h"
#include "tests/e2e/TestPhone.h"

using namespace e2e;

namespace {

// Starts a program of the Unix side. Wine starts those too, but its handle
// tells neither their end nor their exit code: the caller looks at the effect.
void StartUnix(const std::string& commandLine)
{
    TProcess p(commandLine);
    p.Wait(1000);
}

std::string UnixPathOf(const std::string& dosPath)
{
    using TGetUnixName = char* (__cdecl*)(const wchar_t*);
    auto get = reinterpret_cast<TGetUnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    wchar_t wide[MAX_PATH] = {};
    MultiByteToWideChar(CP_ACP, 0, dosPath.c_str(), -1, wide, MAX_PATH);
    char* unix = get ? get(wide) : nullptr;
    if (!unix) return std::string();
    std::string result = unix;
    HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// A drive letter of the Wine prefix mapped to a folder (a link in the
// prefix's dosdevices folder), taken away again at the end.
class TMappedDrive {
public:
    explicit TMappedDrive(const std::string& folder)
    {
        char prefix[MAX_PATH] = {};
        const std::string target = UnixPathOf(folder);
        if (!GetEnvironmentVariableA("WINEPREFIX", prefix, sizeof prefix) || target.empty()) return;
        const std::string marker = "drive-" + std::to_string(GetCurrentProcessId());
        WriteFileBytes(folder + marker, "");
        // R: and S: belong to the file-fault scenes, which may run meanwhile.
        for (char letter = 'y'; letter >= 't' && !Letter; --letter) {
            const std::string root = std::string(1, letter) + ":\\";
            if (GetDriveTypeA(root.c_str()) != DRIVE_NO_ROOT_DIR) continue;
            const std::string link = std::string(prefix) + "/dosdevices/" + letter + ":";
            // ln -n refuses a link that exists: a letter taken meanwhile is left
            // alone, and the marker tells whether the letter is ours.
            StartUnix("Z:\\bin\\ln -sn \"" + target + "\" \"" + link + "\"");
            if (WaitUntil([&] { return PathExists(root + marker); }, 5000)) {
                Letter = letter;
                Link = link;
            }
        }
    }
    ~TMappedDrive()
    {
        if (!Letter) return;
        StartUnix("Z:\\bin\\rm -f \"" + Link + "\"");
        WaitUntil([&] { return GetDriveTypeA(Root().c_str()) == DRIVE_NO_ROOT_DIR; }, 5000);
    }
    // "Q:\" for the drive, or empty when none could be mapped.
    std::string Root() const { return Letter ? std::string(1, static_cast<char>(Letter - 'a' + 'A')) + ":\\" : ""; }

private:
    char Letter = 0;
    std::string Link;
};

}  // namespace

TEST(StartUp, APhoneInADriveRootStartsInThatRoot)
{
    const std::string folder = FreshFolder("drive-root");
    TMappedDrive drive(folder);
    const std::string root = drive.Root();
    if (root.empty()) GTEST_SKIP() << "no Wine drive letter could be mapped (needs WINEPREFIX and Z:\\bin\\ln)";
    CopyProgram("tamblo.exe", root);
    CopyTestPhone(root, "quorrel.exe");
    const std::string elsewhere = root + "elsewhere";
    ASSERT_TRUE(CreateDirectoryA(elsewhere.c_str(), nullptr));
    SetPhoneMode("confirm");

    // tamblo runs in a folder of that drive: "Q:" alone would mean that folder.
    TProcess tamblo("\"" + root + "tamblo.exe\" callto:1?PHONEID=249", elsewhere);
    const TRun run = tamblo.Wait(60000);
    EndPhones(ChannelName(249));
    EXPECT_TRUE(run.Ended);
    EXPECT_EQ(run.ExitCode, 0u);
    const TPhoneLog log = ReadPhoneLog(root);
    ASSERT_EQ(log.Starts.size(), 1u);
    EXPECT_EQ(log.Starts[0].Cwd, root);
    EXPECT_EQ(log.Requests.size(), 1u);
}
