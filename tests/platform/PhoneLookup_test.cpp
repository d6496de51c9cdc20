// The phone lookup beside a program file, with real files and folders: the
// order of the fixed names, the settings-file fallback and its share mode.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/Files.h"
#include "tests/e2e/Harness.h"
#include "tools/CommonTools_win.h"

namespace {

// Each scene is a fresh folder filled with files and subfolders, and FindPhoneExeFor is asked
// which phone program lies beside a given program path. The table runs through Scene and covers
// the name order and the reading of the settings file. The separate tests hold the settings file
// open with different access and share modes, to check when the lookup fails, waits or reads. The
// files must be written before they are held, since the holders open existing files only.
struct TLookupCase {
    const char* Why;
    std::vector<std::pair<std::string, std::string>> Files;  // name, content
    std::vector<std::string> Folders;
    const char* ExeName;  // the program file the lookup is made for
    const char* Found;
};

// The test library finds this by the type's namespace and prints the reason instead of the raw
// bytes of the case.
void PrintTo(const TLookupCase& c, std::ostream* os) { *os << c.Why; }

std::string Scene(const TLookupCase& c)
{
    std::string folder = e2e::FreshFolder("lookup");
    // A folder may carry a candidate's name, which checks that the lookup asks for a file and not
    // just for an existing name.
    for (const std::string& name : c.Folders) CreateDirectoryA((folder + name).c_str(), nullptr);
    for (const auto& file : c.Files) e2e::WriteFileBytes(folder + file.first, file.second);
    return folder;
}

const std::string NamesOther = "[COMMON]\r\nExeName=other.exe\r\n";

class FindPhoneExeTable : public ::testing::TestWithParam<TLookupCase> {};

TEST_P(FindPhoneExeTable, NamesThePhoneBesideTheProgram)
{
    const TLookupCase& c = GetParam();
    std::string folder = Scene(c);
    // The program file itself is not created: the lookup works from its path. An empty result
    // means that no phone was found.
    EXPECT_EQ(FindPhoneExeFor(folder + c.ExeName), c.Found) << c.Why;
}

// The candidates rank Pellim, Vostrel, quorrel, and the settings count when none of them is a
// file. With two COMMON sections the second holds just X=1, so the ExeName of the first is lost
// and the result is empty. A program path ending in "tamblo" leads to tamblo.ini.
INSTANTIATE_TEST_SUITE_P(Scenes, FindPhoneExeTable, ::testing::Values(
    TLookupCase{"Vostrel before quorrel", {{"Vostrel.exe", ""}, {"quorrel.exe", "x"}}, {}, "tamblo.exe",
                "Vostrel.exe"},
    TLookupCase{"Pellim first", {{"quorrel.exe", ""}, {"Vostrel.exe", ""}, {"Pellim.exe", ""}}, {}, "tamblo.exe",
                "Pellim.exe"},
    TLookupCase{"the listed name, not the name on disk", {{"PELLIM.EXE", ""}}, {}, "tamblo.exe", "Pellim.exe"},
    TLookupCase{"a candidate wins over the settings", {{"quorrel.exe", ""}, {"tamblo.ini", NamesOther}}, {},
                "tamblo.exe", "quorrel.exe"},
    TLookupCase{"a folder is no candidate", {{"tamblo.ini", NamesOther}}, {"Pellim.exe", "quorrel.exe"},
                "tamblo.exe", "other.exe"},
    TLookupCase{"a folder is passed over", {{"Vostrel.exe", ""}}, {"Pellim.exe"}, "tamblo.exe", "Vostrel.exe"},
    TLookupCase{"header and key trimmed, any case", {{"tamblo.ini", "[ common ]\r\n  exename =  other.exe  \r\n"}},
                {}, "tamblo.exe", "other.exe"},
    TLookupCase{"text after the header's bracket", {{"tamblo.ini", "[COMMON] ; main\r\nExeName=other.exe\r\n"}},
                {}, "tamblo.exe", ""},
    TLookupCase{"quotes are kept", {{"tamblo.ini", "[COMMON]\r\nExeName=\"other.exe\"\r\n"}}, {}, "tamblo.exe",
                "\"other.exe\""},
    TLookupCase{"only the last COMMON counts",
                {{"tamblo.ini", "[COMMON]\r\nExeName=other.exe\r\n[COMMON]\r\nX=1\r\n"}}, {}, "tamblo.exe", ""},
    TLookupCase{"no candidate, no settings", {}, {}, "tamblo.exe", ""},
    TLookupCase{"settings of a folder are none", {}, {"tamblo.ini"}, "tamblo.exe", ""},
    TLookupCase{"other.exe reads other.ini",
                {{"other.ini", "[COMMON]\nExeName=from-other.exe"}, {"tamblo.ini", "[COMMON]\nExeName=from-tamblo.exe"}},
                {}, "other.exe", "from-other.exe"},
    TLookupCase{"tamblo.exe reads tamblo.ini",
                {{"other.ini", "[COMMON]\nExeName=from-other.exe"}, {"tamblo.ini", "[COMMON]\nExeName=from-tamblo.exe"}},
                {}, "tamblo.exe", "from-tamblo.exe"},
    TLookupCase{"a program without extension", {{"tamblo.ini", NamesOther}}, {}, "tamblo", "other.exe"}));

// Another program holds the settings file open in the given way.
struct THeldFile {
    // INVALID_HANDLE_VALUE when the open failed, so tests check it before relying on the hold.
    HANDLE Handle;
    THeldFile(const std::string& path, DWORD access, DWORD share)
        : Handle(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
    {
    }
    // Ends the hold with the scope. A copy of the struct would close the same handle twice.
    ~THeldFile() { if (Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle); }
};

TEST(FindPhoneExe, SettingsHeldByAWriterRaiseAFileError)
{
    std::string folder = e2e::FreshFolder("lookup-held");
    const std::string ini = folder + "tamblo.ini";
    e2e::WriteFileBytes(ini, NamesOther);
    // This holder shares reading and writing, so the refusal comes from the lookup's own open,
    // which does not share writing with it.
    THeldFile writer(ini, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_NE(writer.Handle, INVALID_HANDLE_VALUE);
    try {
        FindPhoneExeFor(folder + "tamblo.exe");
        // Reached when nothing was thrown; without it a silent success would pass.
        ADD_FAILURE() << "no error for a settings file held by a writer";
    } catch (const TFileError& e) {
        EXPECT_EQ(e.Code, static_cast<unsigned long>(ERROR_SHARING_VIOLATION));
        EXPECT_NE(std::string(e.what()).find(ini), std::string::npos) << e.what();
    }

    // A candidate file spares the settings file: it is not even opened.
    e2e::WriteFileBytes(folder + "quorrel.exe", "");
    // The writer still holds the settings here, so an attempt to read them would raise the error
    // again.
    EXPECT_EQ(FindPhoneExeFor(folder + "tamblo.exe"), "quorrel.exe");
}

// Takes over the handle it is given; handles belong to the process, so another thread may close
// them.
DWORD WINAPI CloseAfterHalfASecond(void* handle)
{
    Sleep(500);
    CloseHandle(static_cast<HANDLE>(handle));
    return 0;
}

// A writer that lets go within the wait for a held file: the settings are read after it.
TEST(FindPhoneExe, SettingsHeldForAMomentAreReadOnceFree)
{
    std::string folder = e2e::FreshFolder("lookup-moment");
    const std::string ini = folder + "tamblo.ini";
    e2e::WriteFileBytes(ini, NamesOther);
    HANDLE writer = CreateFileA(ini.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    // From here the thread owns the writer handle, and the test must not close it as well.
    HANDLE release = CreateThread(nullptr, 0, CloseAfterHalfASecond, writer, 0, nullptr);
    ASSERT_NE(release, nullptr);
    // The call starts while the writer normally still holds the file, so it has to try again until
    // the file is free instead of raising the error at once.
    EXPECT_EQ(FindPhoneExeFor(folder + "tamblo.exe"), "other.exe");
    // The thread has to finish before the test leaves, so no hold reaches into later tests.
    WaitForSingleObject(release, INFINITE);
    CloseHandle(release);
}

TEST(FindPhoneExe, SettingsHeldByAReaderAreRead)
{
    std::string folder = e2e::FreshFolder("lookup-read");
    const std::string ini = folder + "tamblo.ini";
    e2e::WriteFileBytes(ini, NamesOther);
    // This holder shares reading only, so the lookup succeeds just when it asks for no write
    // access.
    THeldFile reader(ini, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_NE(reader.Handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(FindPhoneExeFor(folder + "tamblo.exe"), "other.exe");
}

}  // namespace
