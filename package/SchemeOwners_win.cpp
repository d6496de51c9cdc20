// The package's custom actions for the link schemes' keys, which other
// programs may hold or take later: deferred, in the installation's context
// (per user as the installing user, per machine as the installer's own
// service), they write and remove those keys by the registration's own rule
// (the ProgID, the Capabilities and RegisteredApplications are rows of the
// package).
// The action data comes from the package's own properties and names alone,
// so that removal needs nothing from disk (Windows Installer gives a blank
// [#filekey] for a component being removed, and the folder may be gone):
// "<INSTALLDIR>|<ALLUSERS>|<AppName>|<AppKey>|<ProgId>|<Company>|
// <Description>|<the link types claimed, by blanks>", read as Unicode, so
// that a vendor's name keeps its letters on any ANSI code page.
//   InstallSchemes    writes every claimed scheme that is free for the
//                     installation's tamblo.exe or already its own
//   RemoveSchemes     takes each scheme key that is the installation's, by
//                     what it holds at that moment, goes on past a scheme it
//                     cannot take (and says so in the log), and passes every
//                     scheme it freed on to the next holder that Windows
//                     lists (RegisteredApplications)
//   the rollback of each does the other's job.
// Each of them then removes what releases up to 1.1.0 kept of the
// package's installation (RemoveEarlierRecord): its records and its entry
// among the registrants, which a removal that an upgrade made left behind.
// Per machine on 64-bit Windows, the Capabilities and the RegisteredApplications
// value go into the 64-bit view of HKLM\Software too, where the 64-bit shell
// reads them (Windows Installer writes an x86 package's rows into the 32-bit
// view).
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/Files.h"
#include "base/Text.h"
#include "registration/LinkSchemes.h"
#include "registration/Registering_win.h"

namespace {
void Log(MSIHANDLE install, const std::string& text)
{
    const TWidePath wide = WidePath("SchemeOwners: " + text, TTextCode::Utf8);
    PMSIHANDLE record = MsiCreateRecord(0);
    MsiRecordSetStringW(record, 0, wide.c_str());
    MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
}

// The pieces of text between the separators, the empty ones too.
std::vector<std::string> Fields(const std::string& text, char separator)
{
    std::vector<std::string> fields(1);
    for (char c : text) {
        if (c == separator) fields.emplace_back();
        else fields.back() += c;
    }
    return fields;
}

// What releases up to 1.1.0 kept of this installation goes; the log names it.
void RemoveEarlierRecords(MSIHANDLE install, const TInstallation& inst)
{
    std::vector<std::string> removed;
    std::string failure;
    const bool ok = RemoveEarlierRecord(inst.Scope, inst.Names, TEarlierRecord::Package, removed, failure);
    for (const std::string& what : removed) Log(install, "removed what an earlier release kept: " + what);
    if (!ok) Log(install, "what an earlier release kept stays: " + failure);
}

// The installation as the action data gives it; failure when the data
// names no folder or unusable names.
TInstallation ReadActionData(MSIHANDLE install, std::string& failure)
{
    std::vector<wchar_t> buf(1);
    DWORD size = 0;
    if (MsiGetPropertyW(install, L"CustomActionData", buf.data(), &size) == ERROR_MORE_DATA) {
        buf.resize(++size);
        if (MsiGetPropertyW(install, L"CustomActionData", buf.data(), &size) != ERROR_SUCCESS) size = 0;
    }
    std::vector<std::string> fields = Fields(NarrowText(buf.data(), size, TTextCode::Utf8), '|');
    fields.resize(8);
    TInstallation inst;
    const std::string folder = fields[0];
    inst.Exe = folder + (!folder.empty() && folder.back() != '\\' ? "\\" : "") + "tamblo.exe";
    inst.Scope = fields[1] == "1" ? TRoot::Machine : TRoot::User;
    const std::pair<std::string*, size_t> names[] = {{&inst.Names.AppName, 2}, {&inst.Names.AppKey, 3},
                                                     {&inst.Names.ProgId, 4},  {&inst.Names.Company, 5},
                                                     {&inst.Names.Description, 6}};
    for (const auto& n : names)
        if (!fields[n.second].empty()) *n.first = fields[n.second];
    inst.Names.Schemes = ClaimedSchemes(fields[7], SameTextAscii);
    failure = folder.empty() ? "the action data names no folder" : CheckRegistrationNames(inst.Names);
    return inst;
}

bool UnderWow64()
{
    BOOL wow = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow) && wow;
}

TWidePath Wide(const std::string& text) { return WidePath(text, TTextCode::Utf8); }

// The package's own values in the 64-bit view of HKLM\Software.
bool Write64(const TInstallation& inst, std::string& failure)
{
    for (const TRegValue& v : ApplicationValues(inst.Names)) {
        HKEY k = nullptr;
        LONG code = RegCreateKeyExW(HKEY_LOCAL_MACHINE, Wide(v.Key).c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY,
                                    nullptr, &k, nullptr);
        if (code == ERROR_SUCCESS) {
            const TWidePath data = Wide(v.Data);
            code = RegSetValueExW(k, Wide(v.Name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                  static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(k);
        }
        if (code != ERROR_SUCCESS) {
            failure = "could not write HKEY_LOCAL_MACHINE\\" + v.Key + " (64-bit view): " + SystemErrorText(code);
            return false;
        }
    }
    return true;
}

// Takes them away again: each value while it holds what was written, then
// the keys below Software that are left empty.
void Remove64(const TInstallation& inst)
{
    TRegistrationNames all = inst.Names;
    all.Schemes = AllLinkSchemes();
    const std::vector<TRegValue> values = ApplicationValues(all);
    for (const TRegValue& v : values) {
        HKEY k = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(v.Key).c_str(), 0, KEY_READ | KEY_SET_VALUE | KEY_WOW64_64KEY, &k) !=
            ERROR_SUCCESS)
            continue;
        wchar_t now[2048] = {};
        DWORD size = sizeof now - sizeof(wchar_t), type = 0;
        if (RegQueryValueExW(k, Wide(v.Name).c_str(), nullptr, &type, reinterpret_cast<BYTE*>(now), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ && lstrcmpW(Wide(v.Data).c_str(), now) == 0)
            RegDeleteValueW(k, Wide(v.Name).c_str());
        RegCloseKey(k);
    }
    // One pass per depth, the deepest first.
    const std::vector<std::string> keys = KeysOf(values);
    size_t deepest = 0;
    for (const std::string& key : keys) deepest = std::max<size_t>(deepest, std::count(key.begin(), key.end(), '\\'));
    for (size_t depth = deepest + 1; depth-- > 0;)
        for (const std::string& key : keys) {
            HKEY k = nullptr;
            DWORD subKeys = 1, count = 1;
            if (static_cast<size_t>(std::count(key.begin(), key.end(), '\\')) != depth ||
                RegOpenKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &k) != ERROR_SUCCESS)
                continue;
            RegQueryInfoKeyW(k, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                             nullptr);
            RegCloseKey(k);
            if (!subKeys && !count) RegDeleteKeyExW(HKEY_LOCAL_MACHINE, Wide(key).c_str(), KEY_WOW64_64KEY, 0);
        }
}

UINT Install(MSIHANDLE install)
{
    std::string failure;
    const TInstallation inst = ReadActionData(install, failure);
    if (!failure.empty()) {
        Log(install, "the link types could not be registered: " + failure);
        return ERROR_INSTALL_FAILURE;
    }
    // One registration at a time in the scope: a "tamblo.exe /register"
    // meanwhile waits for this action, and this one for it.
    TRegistrationLocks locks;
    if (!TakeRegistrationLocks(locks, inst.Scope, failure)) {
        Log(install, failure);
        return ERROR_INSTALL_FAILURE;
    }
    TRegistryEdit edit;
    TReport report;
    bool ok = WriteSchemes(edit, inst, report);
    failure = edit.Failure;
    if (ok && inst.Scope == TRoot::Machine && UnderWow64() && !Write64(inst, failure)) {
        Remove64(inst);
        ok = false;
    }
    if (!ok) {
        Log(install, "the link types could not be registered: " + failure);
        Rollback(edit);
        return ERROR_INSTALL_FAILURE;
    }
    Log(install, "registered for " + std::to_string(report.Free.size()) + " link type(s); held by other programs: " +
                     std::to_string(report.Taken.size()));
    RemoveEarlierRecords(install, inst);
    return ERROR_SUCCESS;
}

UINT Remove(MSIHANDLE install)
{
    std::string failure;
    const TInstallation inst = ReadActionData(install, failure);
    if (!failure.empty()) {
        Log(install, "nothing was removed: " + failure);
        return ERROR_INSTALL_FAILURE;
    }
    // One registration at a time in the scope; a removal goes on without
    // the lock rather than keep the product from being removed.
    TRegistrationLocks locks;
    if (!TakeRegistrationLocks(locks, inst.Scope, failure)) Log(install, failure + "; going on without the lock");
    // Scheme by scheme, so that one that cannot be taken away keeps nothing
    // else back.
    TReport report;
    bool complete = true;
    for (const char* scheme : LinkSchemes) {
        TRegistryEdit edit;
        if (!RemoveScheme(edit, inst, scheme, report)) {
            Log(install, std::string("the link type ") + scheme + " stays: " + edit.Failure);
            Rollback(edit);
            complete = false;
        }
    }
    if (inst.Scope == TRoot::Machine && UnderWow64()) Remove64(inst);
    if (!report.Removed)
        Log(install, "no link type of " + inst.Names.AppName + " (\"" + inst.Exe + "\") was found in " +
                         RootName(inst.Scope) + ": nothing to remove");
    TRegistryEdit edit;
    if (!PassOn(edit, inst, report)) {
        Log(install, "could not pass the free link types on: " + edit.Failure);
        Rollback(edit);
    }
    for (const std::string& line : report.PassedOn) Log(install, "passed on to " + line);
    RemoveEarlierRecords(install, inst);
    // The removal goes on whatever this returns (the action's return is
    // ignored); the code tells the log that something stayed.
    return complete ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}
}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall InstallSchemes(MSIHANDLE install) { return Install(install); }
extern "C" __declspec(dllexport) UINT __stdcall RemoveSchemes(MSIHANDLE install) { return Remove(install); }
