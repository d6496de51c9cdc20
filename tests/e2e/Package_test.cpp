// The package as an administrator or a user meets it: msiexec installs it
// silently per user (or with ALLUSERS=1 for the machine), a link opened
// through the shell reaches the phone, other programs' schemes stay theirs,
// a newer package replaces an older one and an older one is refused, and
// removal leaves nothing of it. The packages are built by
// tests/package/build_packages.sh (scripts/test runs it before the tests).
#include <windows.h>
#include <msi.h>
#include <msiquery.h>
#include <sddl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "package_paths.h"
#include "tamblo_version.h"
#include "tests/e2e/Harness.h"
#include "tests/e2e/Registry.h"

using namespace e2e;

namespace {
const char* const UpgradeCode = "{7F51A5CB-E106-4D6D-9F42-E7AD5BA3AC89}";
const std::string Current = TAMBLO_PACKAGE_DIR "\\tamblo-current.msi";
const std::string Older = TAMBLO_PACKAGE_DIR "\\tamblo-older.msi";
const int RunningPhoneId = 1160;
const int StartedPhoneId = 1161;

std::vector<std::string> InstalledProducts()
{
    std::vector<std::string> codes;
    char code[39];
    for (DWORD i = 0; MsiEnumRelatedProductsA(UpgradeCode, 0, i, code) == ERROR_SUCCESS; ++i) codes.push_back(code);
    return codes;
}

std::string FileVersion(const std::string& path)
{
    DWORD ignored = 0, size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
    std::vector<char> data(size);
    VS_FIXEDFILEINFO* info = nullptr;
    UINT len = 0;
    if (!size || !GetFileVersionInfoA(path.c_str(), 0, size, data.data()) ||
        !VerQueryValueA(data.data(), "\\", reinterpret_cast<void**>(&info), &len))
        return "<none>";
    char text[64];
    snprintf(text, sizeof text, "%lu.%lu.%lu.%lu", info->dwFileVersionMS >> 16, info->dwFileVersionMS & 0xFFFF,
             info->dwFileVersionLS >> 16, info->dwFileVersionLS & 0xFFFF);
    return text;
}

std::string KnownFolder(int csidl)
{
    char path[MAX_PATH] = {};
    SHGetFolderPathA(nullptr, csidl, nullptr, 0, path);
    return path;
}
std::string PerUserFolder() { return KnownFolder(CSIDL_LOCAL_APPDATA) + "\\Programs\\tamblo\\"; }
std::string PerMachineFolder() { return KnownFolder(CSIDL_PROGRAM_FILES) + "\\tamblo\\"; }

class Package : public testing::Test {
protected:
    void SetUp() override
    {
        if (!PathExists(Current) || !PathExists(Older))
            GTEST_SKIP() << "no packages in " TAMBLO_PACKAGE_DIR ": tests/package/build_packages.sh makes them "
                            "(scripts/test runs it)";
        RemoveAll();
    }
    void TearDown() override { RemoveAll(); }
    // A program of the package still running (a phone it started, say)
    // would keep its files, and so its folder, on the disk.
    static void RemoveAll()
    {
        for (const std::string& folder : {PerUserFolder(), PerMachineFolder()})
            if (int ended = EndProcessesIn(folder))
                printf("note: ended %d programs still running in %s\n", ended, folder.c_str());
        for (const std::string& code : InstalledProducts()) Msiexec("/x " + code);
        ForgetRegistration();
    }
};
}  // namespace

// Installed silently for the user: the programs in the per-user folder, the
// values of the registration, and links opened through the shell reach a
// running phone, or start the packaged phone when none runs.
TEST_F(Package, InstallsForTheUserAndLinksReachThePhone)
{
    ASSERT_EQ(Msiexec("/i " + Quoted(Current)), 0u);
    const std::string folder = PerUserFolder(), exe = folder + "tamblo.exe";
    EXPECT_TRUE(PathExists(exe));
    EXPECT_TRUE(PathExists(folder + "quorrel.exe"));
    EXPECT_TRUE(PathExists(folder + "LICENSE.txt")) << "the licence is installed with the program";
    EXPECT_EQ(FileVersion(exe), TAMBLO_VERSION_TEXT);
    EXPECT_EQ(FileVersion(folder + "quorrel.exe"), TAMBLO_VERSION_TEXT);  // the sample phone's
    EXPECT_GT(ExtractIconExA(exe.c_str(), -1, nullptr, nullptr, 0), 0u) << "no icon for DefaultIcon to show";
    EXPECT_EQ(InstalledProducts().size(), 1u);
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\tamblo\\tamblo\\Capabilities", "ApplicationName"), "tamblo");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\tamblo\\tamblo\\Capabilities\\URLAssociations", "tel"),
              "tamblo.url");
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\RegisteredApplications", "tamblo"),
              "Software\\tamblo\\tamblo\\Capabilities");
    // HKEY_CLASSES_ROOT: on Windows the user's classes merged in, under Wine
    // where Wine's installer puts the classes of either context.
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "tamblo.url\\shell\\open\\command", nullptr), CommandOf(exe));
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "tamblo.url\\DefaultIcon", nullptr), exe + ",0");
    for (const char* s : Schemes)
        EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, std::string(s) + "\\shell\\open\\command", nullptr), CommandOf(exe))
            << s;

    {
        TSamplePhone phone(FreshFolder("package-phone"), RunningPhoneId);
        ASSERT_TRUE(phone.Ready());
        OpenLink("callto:+4713?PHONEID=1160");
        EXPECT_TRUE(PhoneReported(phone, "phone 1160: call +4713"));
        EXPECT_EQ(RunCmd("start \"\" \"sip:+4714?PHONEID=1160\""), 0u);
        EXPECT_TRUE(PhoneReported(phone, "phone 1160: call +4714"));
    }

    OpenLink("tel:+4715?PHONEID=1161");
    HWND started = WaitForWindow(ChannelName(StartedPhoneId), 15000);
    EXPECT_NE(started, nullptr) << "the packaged phone did not start";
    const std::string log = SamplePhoneLogPath(folder);
    EXPECT_TRUE(WaitUntil([&] {
        for (const std::string& line : ReadLines(log))
            if (line == "phone 1161: call +4715") return true;
        return false;
    }, 15000));
    if (started) PostMessageA(started, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitForNoWindow(ChannelName(StartedPhoneId), 10000));
    // The phone's, not the package's; the phone may hold it open a moment
    // after its window is gone.
    EXPECT_TRUE(WaitUntil([&] { return DeleteFileA(log.c_str()) || !PathExists(log); }, 10000));
}

// Schemes whose keys hold something of other programs stay with them,
// installed and removed; the free ones are the package's and go with it.
TEST_F(Package, LeavesOtherProgramsSchemesAlone)
{
    ASSERT_TRUE(WriteForeignSchemeKeys());
    const std::vector<std::string> before = ForeignSchemeKeys();
    ASSERT_EQ(Msiexec("/i " + Quoted(Current)), 0u);
    const std::string exe = PerUserFolder() + "tamblo.exe";
    EXPECT_EQ(ForeignSchemeKeys(), before);
    for (const char* s : FreeSchemes)
        EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, std::string(s) + "\\shell\\open\\command", nullptr), CommandOf(exe))
            << s;
    for (const char* s : ForeignSchemes)
        EXPECT_NE(ReadValue(HKEY_CLASSES_ROOT, std::string(s) + "\\shell\\open\\command", nullptr), CommandOf(exe))
            << s;
    ASSERT_EQ(Msiexec("/x " + Quoted(Current)), 0u);
    EXPECT_EQ(ForeignSchemeKeys(), before);
    for (const char* s : FreeSchemes) EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, s)) << s;
}

// A newer package replaces an older one in place; an older one is refused
// (1603, the standard code of a failed installation) and changes nothing.
TEST_F(Package, UpgradesInPlaceAndRefusesADowngrade)
{
    ASSERT_EQ(Msiexec("/i " + Quoted(Older)), 0u);
    const std::string exe = PerUserFolder() + "tamblo.exe";
    ASSERT_EQ(FileVersion(exe), "0.0.1.0");  // built with TAMBLO_VERSION=0.0.1
    ASSERT_EQ(Msiexec("/i " + Quoted(Current)), 0u);
    EXPECT_EQ(InstalledProducts().size(), 1u);
    EXPECT_EQ(FileVersion(exe), TAMBLO_VERSION_TEXT);

    EXPECT_EQ(Msiexec("/i " + Quoted(Older)), 1603u);
    EXPECT_EQ(InstalledProducts().size(), 1u);
    EXPECT_EQ(FileVersion(exe), TAMBLO_VERSION_TEXT);
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "tel\\shell\\open\\command", nullptr), CommandOf(exe));
}

// Removal takes away the programs with their folder and every key and value
// the package wrote.
TEST_F(Package, RemovalLeavesNothing)
{
    ASSERT_EQ(Msiexec("/i " + Quoted(Current)), 0u);
    ASSERT_EQ(Msiexec("/x " + Quoted(Current)), 0u);
    EXPECT_TRUE(InstalledProducts().empty());
    EXPECT_FALSE(PathExists(PerUserFolder()));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\tamblo"));
    EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, "Software\\RegisteredApplications", "tamblo"), "<missing>");
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE})
        EXPECT_FALSE(KeyExists(root, "Software\\Classes\\tamblo.url"));
    for (const char* s : Schemes) {
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, s)) << s;
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(UserClasses) + s)) << s;
    }
}

// With ALLUSERS=1 the package installs for every user: the programs in the
// program files folder and the values under HKEY_LOCAL_MACHINE.
TEST_F(Package, InstallsForTheMachineWithAllUsers)
{
    if (UnderWine())
        printf("note: Wine counts every user as an administrator, so this per-machine install needs no elevation "
               "here (on Windows: an elevated msiexec); its HKEY_CLASSES_ROOT is HKLM\\Software\\Classes alone, "
               "so the per-user class keys cannot be told from the machine's here\n");
    ASSERT_EQ(Msiexec("/i " + Quoted(Current) + " ALLUSERS=1"), 0u);
    const std::string exe = PerMachineFolder() + "tamblo.exe";
    EXPECT_TRUE(PathExists(exe));
    EXPECT_FALSE(PathExists(PerUserFolder()));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "Software\\tamblo\\tamblo\\Capabilities", "ApplicationName"), "tamblo");
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "Software\\RegisteredApplications", "tamblo"),
              "Software\\tamblo\\tamblo\\Capabilities");
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "Software\\Classes\\tamblo.url\\shell\\open\\command", nullptr),
              CommandOf(exe));
    EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, "Software\\Classes\\tel\\shell\\open\\command", nullptr), CommandOf(exe));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\tamblo"));
    ASSERT_EQ(Msiexec("/x " + Quoted(Current) + " ALLUSERS=1"), 0u);
    EXPECT_FALSE(PathExists(exe));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\tamblo"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Classes\\tamblo.url"));
}

namespace {
const std::string OtherCommand = "\"C:\\Other Meeting\\meeting.exe\" \"%1\"";

// Another program claims tel after tamblo's install, in the classes of root
// (and in HKEY_CLASSES_ROOT, which Wine's shell reads): its command in the
// place of tamblo's, and an icon of its own.
std::vector<std::string> TakeTelAfterwards(HKEY root)
{
    for (HKEY r : {root, HKEY_CLASSES_ROOT}) {
        const std::string key = r == HKEY_CLASSES_ROOT ? "tel" : std::string(UserClasses) + "tel";
        EXPECT_TRUE(WriteCommand(r, key, OtherCommand));
        EXPECT_TRUE(WriteValue(r, key + "\\DefaultIcon", nullptr, "C:\\Other Meeting\\meeting.exe,0"));
    }
    std::vector<std::string> taken = Snapshot(root, std::string(UserClasses) + "tel");
    for (const std::string& line : Snapshot(HKEY_CLASSES_ROOT, "tel")) taken.push_back(line);
    return taken;
}

std::vector<std::string> TelOf(HKEY root)
{
    std::vector<std::string> now = Snapshot(root, std::string(UserClasses) + "tel");
    for (const std::string& line : Snapshot(HKEY_CLASSES_ROOT, "tel")) now.push_back(line);
    return now;
}
}  // namespace

// A scheme that was free at install and that another program took since is
// that program's at removal: its keys stay whole, judged when the package is
// removed; the schemes still tamblo's go with the package. Per user and per
// machine.
TEST_F(Package, RemovalKeepsASchemeTakenAfterTheInstall)
{
    for (const bool machine : {false, true}) {
        SCOPED_TRACE(machine ? "per machine" : "per user");
        const std::string context = machine ? " ALLUSERS=1" : "";
        const HKEY root = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
        const std::string exe = (machine ? PerMachineFolder() : PerUserFolder()) + "tamblo.exe";
        ASSERT_EQ(Msiexec("/i " + Quoted(Current) + context), 0u);
        ASSERT_EQ(ReadValue(HKEY_CLASSES_ROOT, "tel\\shell\\open\\command", nullptr), CommandOf(exe));
        const std::vector<std::string> taken = TakeTelAfterwards(root);
        ASSERT_EQ(Msiexec("/x " + Quoted(Current) + context), 0u);
        EXPECT_EQ(TelOf(root), taken);
        for (const char* s : {"callto", "sip", "virid"}) {
            EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, s)) << s;
            EXPECT_FALSE(KeyExists(root, std::string(UserClasses) + s)) << s;
        }
        RemoveAll();
    }
}

namespace {
// The places of a registration, sorted, the package's own record left out.
std::vector<std::string> RegistrationState()
{
    std::vector<std::string> all;
    auto add = [&](HKEY root, const std::string& key) {
        for (const std::string& line : Snapshot(root, key)) all.push_back(line);
    };
    for (const char* s : Schemes) {
        add(HKEY_CURRENT_USER, std::string(UserClasses) + s);
        add(HKEY_CLASSES_ROOT, s);
    }
    add(HKEY_CURRENT_USER, "Software\\Classes\\tamblo.url");
    add(HKEY_CLASSES_ROOT, "tamblo.url");
    add(HKEY_CURRENT_USER, "Software\\tamblo");
    all.push_back(ReadValue(HKEY_CURRENT_USER, "Software\\RegisteredApplications", "tamblo"));
    std::sort(all.begin(), all.end());
    return all;
}
}  // namespace

// A registration made with tamblo.exe /register, then the package of the
// same names installed and removed: while the package is there, the
// schemes stay with the registration's tamblo.exe, and the removal leaves
// them so; the values both write under the same names (the Capabilities,
// RegisteredApplications) go with the package, as Windows Installer takes
// every value it wrote, and the registration's next /register writes them
// again: it is as it was.
TEST_F(Package, AManualRegistrationKeepsItsSchemesAndComesBackWhole)
{
    const std::string manual = FreshFolder("package-manual");
    CopyProgram("tamblo.exe", manual);
    ASSERT_EQ(RunCmd("tamblo.exe /register", manual), 0u);
    const std::vector<std::string> registered = RegistrationState();
    ASSERT_EQ(Msiexec("/i " + Quoted(Current)), 0u);
    EXPECT_EQ(ReadValue(HKEY_CLASSES_ROOT, "tel\\shell\\open\\command", nullptr), CommandOf(manual + "tamblo.exe"));
    ASSERT_EQ(Msiexec("/x " + Quoted(Current)), 0u);
    for (const char* s : Schemes)
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, std::string(UserClasses) + s + "\\shell\\open\\command", nullptr),
                  CommandOf(manual + "tamblo.exe"))
            << s;
    EXPECT_EQ(RunCmd("tamblo.exe /register", manual), 0u);
    EXPECT_EQ(RegistrationState(), registered);
    EXPECT_EQ(RunCmd("tamblo.exe /unregister", manual), 0u);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\tamblo"));
    for (const char* s : Schemes) EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, s)) << s;
}

namespace {
// root\key readable, not writable, by everyone (and its security still
// changeable, so that the test can undo it); false when it cannot be set.
bool MakeReadOnly(HKEY root, const std::string& key, bool readOnly)
{
    HKEY k = nullptr;
    if (RegOpenKeyExA(root, key.c_str(), 0, WRITE_DAC, &k) != ERROR_SUCCESS) return false;
    PSECURITY_DESCRIPTOR sd = nullptr;
    // KEY_READ | WRITE_DAC, or KEY_ALL_ACCESS, for everyone.
    const char* sddl = readOnly ? "D:P(A;;0x60019;;;WD)" : "D:P(A;;0xF003F;;;WD)";
    bool ok = ConvertStringSecurityDescriptorToSecurityDescriptorA(sddl, SDDL_REVISION_1, &sd, nullptr) &&
              RegSetKeySecurity(k, DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS;
    if (sd) LocalFree(sd);
    RegCloseKey(k);
    return ok;
}
}  // namespace

// A scheme whose key the removal cannot change (another program locked it):
// the removal goes on, takes every other scheme and the product, and its log
// says which scheme stayed and why; exit code 0.
TEST_F(Package, ARemovalGoesOnPastASchemeItCannotTakeAway)
{
    ASSERT_EQ(Msiexec("/i " + Quoted(Current)), 0u);
    const std::vector<std::pair<HKEY, std::string>> locked = {
        {HKEY_CURRENT_USER, std::string(UserClasses) + "tel\\shell\\open\\command"},
        {HKEY_CLASSES_ROOT, "tel\\shell\\open\\command"}};
    for (const auto& k : locked) ASSERT_TRUE(MakeReadOnly(k.first, k.second, true)) << k.second;
    const std::string log = FreshFolder("package-locked") + "removal.log";
    const DWORD code = Msiexec("/x " + Quoted(Current) + " /l*v " + Quoted(log));
    for (const auto& k : locked) MakeReadOnly(k.first, k.second, false);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(InstalledProducts().empty());
    EXPECT_FALSE(PathExists(PerUserFolder() + "tamblo.exe"));
    // Each taken away where Windows keeps this user's classes too, not only
    // in the merged view (which under Wine shows the machine's classes alone).
    for (const char* s : {"callto", "sip", "virid"}) {
        EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, s)) << s;
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, std::string(UserClasses) + s)) << s;
    }
    bool said = false;
    for (std::string line : ReadLines(log)) {
        line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
        said = said || line.find("SchemeOwners: the link type tel stays: could not change") != std::string::npos;
    }
    EXPECT_TRUE(said) << "no word in " << log << " of the scheme that stayed";
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_CLASSES_ROOT})
        RegDeleteTreeA(root, root == HKEY_CLASSES_ROOT ? "tel" : "Software\\Classes\\tel");
}

namespace {
// The condition of an action in the execute sequence of the package.
std::string ConditionOf(MSIHANDLE package, const std::string& action)
{
    PMSIHANDLE db = MsiGetActiveDatabase(package), view, record;
    const std::string query = "SELECT `Condition` FROM `InstallExecuteSequence` WHERE `Action` = '" + action + "'";
    if (MsiDatabaseOpenViewA(db, query.c_str(), &view) != ERROR_SUCCESS || MsiViewExecute(view, 0) != ERROR_SUCCESS ||
        MsiViewFetch(view, &record) != ERROR_SUCCESS)
        return "";
    char text[1024] = {};
    DWORD size = sizeof text;
    MsiRecordGetStringA(record, 1, text, &size);
    return text;
}
}  // namespace

// Run as LocalSystem (UserSID S-1-5-18: a deployment tool's service) without
// ALLUSERS, the package installs for the machine, not for the SYSTEM
// profile; as any other account, or given a context, or at the maintenance
// of an earlier per-user installation of that profile, it keeps the context.
// Wine runs every installation as the user, so the package's own condition
// is judged here by Windows Installer's evaluator for each set of inputs.
TEST_F(Package, AsLocalSystemItInstallsForTheMachine)
{
    MSIHANDLE package = 0;
    ASSERT_EQ(MsiOpenPackageExA(Current.c_str(), MSIOPENPACKAGEFLAGS_IGNOREMACHINESTATE, &package), ERROR_SUCCESS);
    const std::string condition = ConditionOf(package, "SystemInstallsForTheMachine");
    ASSERT_FALSE(condition.empty());
    struct TCase {
        const char* Sid;
        const char* AllUsers;
        const char* Installed;
        const char* UserDir;
        bool Machine;
    } cases[] = {
        {"S-1-5-18", "", "", "", true},
        {"S-1-5-18", "", "", "C:\\Windows\\System32\\config\\systemprofile\\tamblo\\", true},  // refused then
        {"S-1-5-18", "1", "", "", true},
        {"S-1-5-18", "", "1", "C:\\Windows\\System32\\config\\systemprofile\\tamblo\\", false},
        {"S-1-5-21-1004336348-1177238915-682003330-1001", "", "", "", false},
        {"S-1-5-20", "", "", "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Sid) + " ALLUSERS=" + c.AllUsers + " Installed=" + c.Installed + " USERDIR=" +
                     c.UserDir);
        MsiSetPropertyA(package, "UserSID", c.Sid);
        MsiSetPropertyA(package, "ALLUSERS", c.AllUsers);
        MsiSetPropertyA(package, "Installed", c.Installed);
        MsiSetPropertyA(package, "USERDIR", c.UserDir);
        if (MsiEvaluateConditionA(package, condition.c_str()) == MSICONDITION_TRUE)
            EXPECT_EQ(MsiDoActionA(package, "SystemInstallsForTheMachine"), ERROR_SUCCESS);
        char allUsers[8] = {};
        DWORD size = sizeof allUsers;
        MsiGetPropertyA(package, "ALLUSERS", allUsers, &size);
        EXPECT_EQ(std::string(allUsers) == "1", c.Machine) << condition;
    }
    MsiCloseHandle(package);
}
