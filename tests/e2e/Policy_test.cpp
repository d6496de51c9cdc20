// An administrator's policy (Software\Policies\tamblo, as the policy
// template package/policy/tamblo.admx writes it) names the phone and its quick
// start for a real tamblo.exe: the machine's policy before the user's, both
// before tamblo.ini; a phone of a fixed name beside tamblo.exe still comes
// first, and a policy left empty leaves the settings file its say. The
// policy keys are the machine's: these tests have a prefix of their own.
#include <gtest/gtest.h>

#include "tests/e2e/TestPhone.h"

using namespace e2e;

namespace {
const char* const PolicyKey = "Software\\Policies\\tamblo";

// A value of the policy key: text, or with IsNumber a REG_DWORD.
struct TPolicy {
    HKEY Root;
    const char* Name;
    const char* Text;
    DWORD Number = 0;
    bool IsNumber = false;
};

void SetPolicies(const std::vector<TPolicy>& policies)
{
    for (const TPolicy& p : policies) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(p.Root, PolicyKey, 0, nullptr, 0,
                                  KEY_WRITE | (p.Root == HKEY_LOCAL_MACHINE ? KEY_WOW64_64KEY : 0), nullptr, &key,
                                  nullptr),
                  ERROR_SUCCESS);
        if (p.IsNumber)
            RegSetValueExA(key, p.Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&p.Number), sizeof p.Number);
        else
            RegSetValueExA(key, p.Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(p.Text), DWORD(strlen(p.Text) + 1));
        RegCloseKey(key);
    }
}

void RemovePolicies()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Policies", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &key) ==
        ERROR_SUCCESS) {
        RegDeleteTreeA(key, "tamblo");
        RegCloseKey(key);
    }
    RegDeleteTreeA(HKEY_CURRENT_USER, PolicyKey);
}

struct TPolicyCase {
    const char* Name;
    std::vector<TPolicy> Policies;
    std::vector<std::string> Phones;  // copies of the test phone beside tamblo.exe
    const char* Settings;             // tamblo.ini, or null
    const char* Started;              // the phone that must start
    const char* QuickLine;            // the trace line of the quick start
};

void PrintTo(const TPolicyCase& c, std::ostream* os) { *os << c.Name; }

class Policy : public testing::TestWithParam<TPolicyCase> {
protected:
    void SetUp() override { RemovePolicies(); }
    void TearDown() override { RemovePolicies(); }
};
}  // namespace

TEST_P(Policy, NamesThePhoneAndItsQuickStart)
{
    const TPolicyCase& c = GetParam();
    const std::string folder = FreshFolder(std::string("policy-") + c.Name);
    CopyProgram("tamblo.exe", folder);
    for (const std::string& p : c.Phones) CopyTestPhone(folder, p);
    if (c.Settings) WriteFileBytes(folder + "tamblo.ini", c.Settings);
    SetPolicies(c.Policies);
    SetPhoneMode("confirm");

    const TTracedRun run = RunTambloTraced(folder, "tel:9?PHONEID=171", 60000);
    EndPhones(ChannelName(171));
    EXPECT_TRUE(run.Run.Ended && run.Run.ExitCode == 0);
    EXPECT_TRUE(run.Traced(std::string("phone exe \"") + c.Started + "\""));
    EXPECT_TRUE(run.Traced(c.QuickLine));
    const TPhoneLog log = ReadPhoneLog(folder);
    ASSERT_EQ(log.Starts.size(), 1u);
    EXPECT_EQ(log.Starts[0].CommandLine, "\"" + folder + c.Started + "\" /MULTIPLE /PHONEID=171 /nosplash");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Policy,
    testing::Values(
        TPolicyCase{"MachineOverTheSettingsFile",
                    {{HKEY_LOCAL_MACHINE, "ExeName", "policy.exe"}, {HKEY_LOCAL_MACHINE, "QuickStart", "0"}},
                    {"policy.exe", "other.exe"}, "[COMMON]\r\nExeName=other.exe\r\nQuickStart=1\r\n", "policy.exe",
                    "quick start off"},
        TPolicyCase{"UserOverTheSettingsFile",
                    {{HKEY_CURRENT_USER, "ExeName", "policy.exe"}, {HKEY_CURRENT_USER, "QuickStart", "1"}},
                    {"policy.exe", "other.exe"}, "[COMMON]\r\nExeName=other.exe\r\nQuickStart=0\r\n", "policy.exe",
                    "quick start on"},
        TPolicyCase{"MachineOverUser",
                    {{HKEY_LOCAL_MACHINE, "ExeName", "policy.exe"},
                     {HKEY_CURRENT_USER, "ExeName", "other.exe"},
                     {HKEY_LOCAL_MACHINE, "QuickStart", "0"},
                     {HKEY_CURRENT_USER, "QuickStart", "1"}},
                    {"policy.exe", "other.exe"}, nullptr, "policy.exe", "quick start off"},
        TPolicyCase{"WithoutASettingsFile", {{HKEY_LOCAL_MACHINE, "ExeName", "phones policy.exe"}},
                    {"phones policy.exe"}, nullptr, "phones policy.exe", "quick start on"},
        // Excluded: an empty policy value, or one that is no string (the
        // template writes strings), is no policy; a phone of a fixed name
        // beside tamblo.exe is started before any name a setting gives.
        TPolicyCase{"EmptyValuesLeaveTheSettingsFile",
                    {{HKEY_LOCAL_MACHINE, "ExeName", ""}, {HKEY_LOCAL_MACHINE, "QuickStart", ""}},
                    {"other.exe"}, "[COMMON]\r\nExeName=other.exe\r\nQuickStart=0\r\n", "other.exe",
                    "quick start off"},
        TPolicyCase{"ANumberIsNoPolicy", {{HKEY_LOCAL_MACHINE, "QuickStart", "", 0, true}}, {"quorrel.exe"},
                    "[COMMON]\r\nQuickStart=1\r\n", "quorrel.exe", "quick start on"},
        TPolicyCase{"AFixedNameBesideTamblo", {{HKEY_LOCAL_MACHINE, "ExeName", "policy.exe"}},
                    {"policy.exe", "quorrel.exe"}, nullptr, "quorrel.exe", "quick start on"}));
