// Registry helpers of the registration scenes.
#include "tests/e2e/Registry.h"

#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/RegKey_win.h"
#include "tests/e2e/Harness.h"

namespace e2e {

// Every failure gives the same marker: a missing key or value, data of another type, or data too
// long for the buffer. A test can so check for absence with a plain comparison. A null name reads
// the key's default value.
std::string ReadValue(HKEY root, const std::string& subKey, const char* name)
{
    char buf[1024] = {};
    DWORD size = sizeof buf;
    if (RegGetValueA(root, subKey.c_str(), name, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
        return "<missing>";
    return buf;
}

bool KeyExists(HKEY root, const std::string& subKey)
{
    TRegKey key;
    return key.Open(root, subKey.c_str());
}

// Creates the missing keys on the way to subKey as well, so a caller can write a deep path in one
// call.
bool WriteValue(HKEY root, const std::string& subKey, const char* name, const std::string& value)
{
    HKEY key;
    if (RegCreateKeyExA(root, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    // The size counts the terminating zero, which registry text should carry; AddTree shows text
    // plainly only when it ends exactly there.
    LONG r = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() + 1));
    RegCloseKey(key);
    return r == ERROR_SUCCESS;
}

bool WriteCommand(HKEY root, const std::string& scheme, const std::string& command)
{
    return WriteValue(root, scheme + "\\shell\\open\\command", nullptr, command);
}

// Walks the tree depth first: the key's own path, then its values, then each subkey by recursion.
// A key that cannot be opened adds no line, so a missing tree gives an empty list.
static void AddTree(HKEY parent, const std::string& path, const std::string& shown, std::vector<std::string>& out)
{
    TRegKey key;
    if (!key.Open(parent, path.c_str())) return;
    out.push_back(shown);
    for (DWORD i = 0;; ++i) {
        char name[256], data[1024] = {};
        // The sizes are set anew each round because the call overwrites them with the lengths it
        // found. The byte held back from data stays zero, so strlen ends inside the buffer even
        // for text stored without a terminator.
        DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type = 0;
        if (RegEnumValueA(key.Get(), i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize) !=
            ERROR_SUCCESS)
            break;
        // Text as it reads; any other type, or text with bytes after its
        // end, as the type and every byte.
        const bool text = type == REG_SZ && dataSize && strlen(data) + 1 == dataSize;
        // A REG_DWORD of 2, for example, is shown as "<type 4: 2 0 0 0>", and text of no bytes at
        // all as "<type 1:>".
        std::string shownData = text ? std::string(data) : "<type " + std::to_string(type) + ":";
        for (DWORD b = 0; !text && b < dataSize; ++b) shownData += " " + std::to_string(static_cast<unsigned char>(data[b]));
        if (!text) shownData += ">";
        out.push_back(shown + "\\" + (name[0] ? name : "(default)") + "=" + shownData);
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD nameSize = sizeof name;
        if (RegEnumKeyExA(key.Get(), i, name, &nameSize, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // The child is opened relative to its parent's handle, while shown carries the whole path
        // for the output.
        AddTree(key.Get(), name, shown + "\\" + name, out);
    }
}

std::vector<std::string> Snapshot(HKEY root, const std::string& subKey)
{
    std::vector<std::string> out;
    AddTree(root, subKey, subKey, out);
    return out;
}

// Results are ignored, since most of these keys are usually absent. RegisteredApplications is
// shared with other programs, so only tamblo's value goes, not the key.
void ForgetRegistration()
{
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const char* s : Schemes) RegDeleteTreeA(root, (std::string(UserClasses) + s).c_str());
        RegDeleteTreeA(root, "Software\\Classes\\tamblo.url");
        RegDeleteTreeA(root, "Software\\tamblo");
        RegDeleteKeyValueA(root, "Software\\RegisteredApplications", "tamblo");
    }
    // HKEY_CLASSES_ROOT is a merged view of both Software\Classes branches, so this pass takes
    // what is still visible there after the two roots.
    for (const char* s : Schemes) RegDeleteTreeA(HKEY_CLASSES_ROOT, s);
    RegDeleteTreeA(HKEY_CLASSES_ROOT, "tamblo.url");
}

namespace {
// The scheme's key and the path below it are kept apart because writing needs both joined, while
// the snapshot starts at the scheme's key and so also notices additions beside the written value.
struct TForeign {
    HKEY Root;
    std::string SchemeKey;  // below the root
    std::string Sub;        // below the scheme's key
    const char* Name;
    std::string Value;
};
const TForeign Foreign[] = {
    {HKEY_CURRENT_USER, "Software\\Classes\\callto2", "", nullptr, "URL:Other Phone Protocol"},
    {HKEY_CLASSES_ROOT, "kalvo", "\\shell\\dial\\command", nullptr, "\"C:\\Other\\dial.exe\" \"%1\""},
    {HKEY_CURRENT_USER, "Software\\Classes\\virid", "\\DefaultIcon", nullptr, "C:\\Other\\other.exe,0"},
    {HKEY_CLASSES_ROOT, "sip2", "\\shell\\open\\command", nullptr, "\"C:\\Other\\other.exe\" \"%1\""},
    {HKEY_CURRENT_USER, "Software\\Classes\\phone", "", "EditFlags", "2"},
};
}  // namespace

// These must name the same schemes as the rows of Foreign, and FreeSchemes must name none of them.
const char* const ForeignSchemes[5] = {"callto2", "kalvo", "virid", "sip2", "phone"};
const char* const FreeSchemes[3] = {"callto", "sip", "tel"};

bool WriteForeignSchemeKeys()
{
    for (const TForeign& f : Foreign)
        if (!WriteValue(f.Root, f.SchemeKey + f.Sub, f.Name, f.Value)) return false;
    return true;
}

// The row for kalvo gives five lines: four keys from "kalvo" down to "command", then the default
// value of the last.
std::vector<std::string> ForeignSchemeKeys()
{
    std::vector<std::string> all;
    for (const TForeign& f : Foreign)
        for (const std::string& line : Snapshot(f.Root, f.SchemeKey)) all.push_back(line);
    return all;
}

// Wine's ntdll.dll exports this function and that of Windows does not.
bool UnderWine()
{
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

std::string CommandOf(const std::string& exe) { return Quoted(exe) + " \"%1\""; }

void OpenLink(const std::string& link)
{
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    // The first flag makes the shell hand over the process handle, which is waited for and closed
    // below; the second keeps an error box from blocking an unattended run.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = "open";
    info.lpFile = link.c_str();
    info.nShow = SW_SHOWNORMAL;
    // Under a heavy load Wine's shell now and then fails to start the
    // handler at all (error 1359); nothing ran, so it is asked again.
    bool opened = false;
    for (int attempt = 1; !opened && attempt <= 5; ++attempt) {
        opened = ShellExecuteExA(&info);
        if (!opened) {
            printf("note: the shell could not open %s (error %lu, try %d)\n", link.c_str(), GetLastError(), attempt);
            Sleep(200);
        }
    }
    // A failed ASSERT leaves only this function, so the calling test goes on unless it checks for
    // the failure itself.
    ASSERT_TRUE(opened) << link;
    ASSERT_NE(info.hProcess, nullptr) << link;
    EXPECT_EQ(WaitForSingleObject(info.hProcess, 30000), WAIT_OBJECT_0) << link;
    DWORD code = 99;
    GetExitCodeProcess(info.hProcess, &code);
    EXPECT_EQ(code, 0u) << link;
    CloseHandle(info.hProcess);
}

// Reads the log afresh on each poll and needs a whole line to match, not a part of one.
bool PhoneReported(const TSamplePhone& phone, const std::string& line)
{
    return WaitUntil([&] {
        std::vector<std::string> log = phone.Log();
        return std::find(log.begin(), log.end(), line) != log.end();
    }, 5000);
}

// Runs without any user interface, so no dialog waits for an answer; 99 stands for an installer
// that did not end in time.
DWORD Msiexec(const std::string& args)
{
    TProcess p("msiexec.exe " + args + " /qn");
    TRun run = p.Wait(120000);
    return run.Ended ? run.ExitCode : 99;
}

void SwitchTraceOff()
{
    RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\tamblo", "TraceFile");
    RegDeleteKeyValueA(HKEY_CURRENT_USER, "Software\\Policies\\tamblo", "TraceFile");
    RegDeleteKeyValueA(HKEY_LOCAL_MACHINE, "Software\\Policies\\tamblo", "TraceFile");
    // Software under HKEY_LOCAL_MACHINE has separate 64-bit and 32-bit views, so the value is
    // deleted in each; a view without the key is passed over.
    for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
        HKEY key;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\tamblo", 0, KEY_SET_VALUE | view, &key) != ERROR_SUCCESS)
            continue;
        RegDeleteValueA(key, "TraceFile");
        RegCloseKey(key);
    }
}

DWORD RunCmd(const std::string& commandLine, const std::string& folder)
{
    // Under a heavy load Wine now and then fails to start a process at all;
    // that is no run of the command, so it is tried again a few times. The
    // same goes for a program that cmd.exe itself could not start: it then
    // says it cannot recognise the command and ends with 9009, and a batch
    // file that ends on that code ran its last program not at all.
    const DWORD CannotStart = 9009;
    DWORD code = 99;
    for (int run = 0; run < 5; ++run) {
        if (run) Sleep(100);
        TProcess p;
        for (int attempt = 0; attempt < 5 && !p.Started(); ++attempt) {
            if (attempt) Sleep(100);
            p = TProcess("cmd.exe /c " + commandLine, folder);
        }
        const TRun ended = p.Wait(120000);
        code = ended.Ended ? ended.ExitCode : 99;
        // Any other code ends the loop, 99 for a run that did not end included. A command that
        // cmd.exe can never start returns 9009 after the fifth run.
        if (code != CannotStart) break;
    }
    return code;
}

}  // namespace e2e
