// The trace switch is the user's and the administrator's own: registering
// tamblo again, removing its registration, upgrading the package and
// removing it leave TraceFile as it was, per user and machine-wide.
#include <windows.h>
#include <msi.h>

#include <gtest/gtest.h>

#include "package_paths.h"
#include "scripts_path.h"
#include "tests/e2e/Harness.h"
#include "tests/e2e/Registry.h"

using namespace e2e;

namespace {
// The registration's commands, run by cmd.exe in the folder of tamblo.exe.
const char* const RegisterCommand = "register-handler.cmd";
const char* const UnregisterCommand = "register-handler.cmd /remove";
const char* const RegistrationFiles[] = {"register-handler.cmd"};  // from the scripts folder, beside tamblo.exe

const char* const UpgradeCode = "{7F51A5CB-E106-4D6D-9F42-E7AD5BA3AC89}";
const std::string Current = TAMBLO_PACKAGE_DIR "\\tamblo-current.msi";
const std::string Older = TAMBLO_PACKAGE_DIR "\\tamblo-older.msi";

const char* const SwitchKey = "Software\\tamblo";
const std::string UserTrace = "%LOCALAPPDATA%\\tamblo\\trace.log";
const std::string MachineTrace = "%TEMP%\\tamblo-machine-trace.log";

void RemovePackages()
{
    char code[39];
    std::vector<std::string> codes;
    for (DWORD i = 0; MsiEnumRelatedProductsA(UpgradeCode, 0, i, code) == ERROR_SUCCESS; ++i) codes.push_back(code);
    for (const std::string& c : codes) Msiexec("/x " + c);
}

class TraceKept : public testing::Test {
protected:
    void SetUp() override
    {
        ForgetRegistration();
        ASSERT_TRUE(WriteValue(HKEY_CURRENT_USER, SwitchKey, "TraceFile", UserTrace));
        ASSERT_TRUE(WriteValue(HKEY_LOCAL_MACHINE, SwitchKey, "TraceFile", MachineTrace));
    }
    void TearDown() override
    {
        SwitchTraceOff();
        ForgetRegistration();
    }
    void ExpectKept(const std::string& after)
    {
        EXPECT_EQ(ReadValue(HKEY_CURRENT_USER, SwitchKey, "TraceFile"), UserTrace) << after;
        EXPECT_EQ(ReadValue(HKEY_LOCAL_MACHINE, SwitchKey, "TraceFile"), MachineTrace) << after;
    }
};
}  // namespace

TEST_F(TraceKept, ByTheRegistration)
{
    const std::string folder = FreshFolder("trace-kept-registration");
    CopyProgram("tamblo.exe", folder);
    for (const char* file : RegistrationFiles)
        CopyFileA((std::string(TAMBLO_SCRIPTS_DIR "\\") + file).c_str(), (folder + file).c_str(), FALSE);
    ASSERT_EQ(RunCmd(RegisterCommand, folder), 0u);
    ExpectKept("registered");
    ASSERT_EQ(RunCmd(RegisterCommand, folder), 0u);
    ExpectKept("registered again");
    ASSERT_EQ(RunCmd(UnregisterCommand, folder), 0u);
    ExpectKept("registration removed");
}

TEST_F(TraceKept, ByThePackage)
{
    if (!PathExists(Current) || !PathExists(Older))
        GTEST_SKIP() << "no packages in " TAMBLO_PACKAGE_DIR ": tests/package/build_packages.sh makes them";
    RemovePackages();
    ASSERT_EQ(Msiexec("/i " + Quoted(Older)), 0u);
    ExpectKept("installed");
    ASSERT_EQ(Msiexec("/i " + Quoted(Current)), 0u);
    ExpectKept("upgraded");
    ASSERT_EQ(Msiexec("/x " + Quoted(Current)), 0u);
    ExpectKept("removed");
    RemovePackages();
}
