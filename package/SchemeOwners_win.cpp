// The package's custom actions for the link schemes' keys, which other
// programs may hold or take later: deferred, in the installation's context
// (per user as the installing user, per machine as the installer's own
// service), they write and remove those keys by the registration's own rule
// and record (the ProgID, the Capabilities and RegisteredApplications stay
// declarative).
// The action data is "<path of the installed tamblo.exe>|<ALLUSERS>|
// <ProductCode>|<the product codes this installation upgrades, by ;>".
//   InstallSchemes    writes every scheme free for this product, with its
//                     record, one per product (PackageSchemes\<ProductCode>
//                     below the application key); takes over the records of
//                     the products it upgrades; lists the product among the
//                     registrants of its context
//   RemoveSchemes     takes what the record names, judged at that moment,
//                     goes on past a scheme it cannot take (and says so in
//                     the log), and passes every scheme that is free then to
//                     the registrants still listed, the earliest first
//   the rollback of each does the other's job;
//   ReinstateRegistration, after the removal of the package's values: a
//   registration made with "tamblo.exe /register" in the same context gets
//   back the values of its record that the removal took (the ProgID, the
//   Capabilities, RegisteredApplications are the same values).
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

#include "base/FileGrace.h"
#include "base/Files.h"
#include "base/RegKey_win.h"
#include "base/Text.h"
#include "base/Text_win.h"
#include "registration/Registrants_win.h"
#include "registration/RegistryEdit_win.h"
#include "tools/CommonTools_win.h"

namespace {
struct TActionData {
    std::string Exe;
    char Root = 'U';
    std::string ProductCode;
    std::vector<std::string> Upgraded;  // product codes
    TRegistrationNames Names;
    std::string SchemesKey;       // PackageSchemes below the application key
    std::string RecordKey;        // this product's record below it
    std::string RegistrationKey;  // the record of "tamblo.exe /register"
};

void Log(MSIHANDLE install, const std::string& text)
{
    PMSIHANDLE record = MsiCreateRecord(0);
    MsiRecordSetStringA(record, 0, ("SchemeOwners: " + text).c_str());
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

TActionData ReadActionData(MSIHANDLE install)
{
    std::string buf(8192, '\0');
    DWORD size = static_cast<DWORD>(buf.size());
    if (MsiGetPropertyA(install, "CustomActionData", &buf[0], &size) != ERROR_SUCCESS) size = 0;
    buf.resize(size);
    std::vector<std::string> fields = Fields(buf, '|');
    fields.resize(4);
    TActionData data;
    data.Exe = fields[0];
    data.Root = fields[1] == "1" ? 'M' : 'U';
    data.ProductCode = fields[2];
    for (const std::string& code : Fields(fields[3], ';'))
        if (!Trim(code).empty() && !SameTextAscii(Trim(code), data.ProductCode)) data.Upgraded.push_back(Trim(code));
    try {
        const std::string ini = SettingsFileOf(data.Exe, AnsiCharNext);
        if (FileExists(ini)) data.Names = ReadRegistrationNames(ReadWholeFileWithGrace(ini), SameTextAscii);
    } catch (const TFileError&) {
    }
    // Apart from a registration's record, so that the two never take each
    // other's values; one record per product, so that no product takes what
    // another one holds.
    data.SchemesKey = "Software\\" + data.Names.AppKey + "\\PackageSchemes";
    data.RecordKey = data.SchemesKey + "\\" + data.ProductCode;
    data.RegistrationKey = "Software\\" + data.Names.AppKey + "\\Registration";
    return data;
}

bool UnderWow64()
{
    BOOL wow = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow) && wow;
}

// Lists data's product as a registrant, keeping the place of a product it
// upgrades (or its own, at a repair).
bool ListRegistrant(TRegistryEdit& edit, const TActionData& data)
{
    std::vector<std::string> earlier;
    for (const std::string& code : data.Upgraded) earlier.push_back(data.SchemesKey + "\\" + code);
    return ListRegistrant(edit, data.Root, data.RecordKey, data.Exe, earlier);
}

// The records of the products this installation upgrades become this
// product's: the schemes they hold are the new version's. A package of the
// first release kept one record for every product, in PackageSchemes itself.
bool TakeOverRecords(TRegistryEdit& edit, const TActionData& data, std::vector<TRecordEntry>& record)
{
    if (data.Upgraded.empty()) return true;
    std::vector<std::string> keys = {data.SchemesKey};
    for (const std::string& code : data.Upgraded) keys.push_back(data.SchemesKey + "\\" + code);
    for (const std::string& key : keys) {
        std::vector<TRecordEntry> taken, ownKey;
        for (const TRecordEntry& e : ReadRecord(data.Root, key).Entries)
            (e.Kind == TEntryKind::Key && SameTextAscii(e.Key, key) && key != data.SchemesKey ? ownKey : taken)
                .push_back(e);
        if (taken.empty() && ownKey.empty()) continue;
        record = MergeRecord(record, taken);
        if (!DeleteRecord(edit, data.Root, key) || !RemoveRecorded(edit, ownKey)) return false;
    }
    return true;
}

// The package's own values in the 64-bit view of HKLM\Software.
bool Write64(const TActionData& data, std::string& failure)
{
    for (const TRegValue& v : ApplicationValues(data.Names)) {
        TRegKey k;
        LONG code = k.Create(HKEY_LOCAL_MACHINE, v.Key.c_str(), KEY_WOW64_64KEY);
        if (code == ERROR_SUCCESS)
            code = RegSetValueExA(k.Get(), v.Name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(v.Data.c_str()),
                                  static_cast<DWORD>(v.Data.size() + 1));
        if (code != ERROR_SUCCESS) {
            failure = "could not write HKEY_LOCAL_MACHINE\\" + v.Key + " (64-bit view), error " + std::to_string(code);
            return false;
        }
    }
    return true;
}

// Takes them away again: each value while it holds what was written, then
// the keys below Software that are left empty (Software\RegisteredApplications stays).
void Remove64(const TActionData& data)
{
    std::vector<std::string> keys;
    for (const TRegValue& v : ApplicationValues(data.Names)) {
        TRegKey k;
        if (!k.OpenFor(HKEY_LOCAL_MACHINE, v.Key.c_str(), KEY_READ | KEY_SET_VALUE | KEY_WOW64_64KEY)) continue;
        char now[2048] = {};
        DWORD size = sizeof now - 1, type = 0;
        if (RegQueryValueExA(k.Get(), v.Name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(now), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ && v.Data == now)
            RegDeleteValueA(k.Get(), v.Name.c_str());
        for (const std::string& chain : KeyChain(v.Key))
            if (std::find(keys.begin(), keys.end(), chain) == keys.end()) keys.push_back(chain);
    }
    std::sort(keys.begin(), keys.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    for (const std::string& key : keys) {
        if (key == "Software" || key == "Software\\RegisteredApplications") continue;
        TRegKey k;
        DWORD subKeys = 1, values = 1;
        if (!k.Open(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_64KEY) ||
            RegQueryInfoKeyA(k.Get(), nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr,
                             nullptr, nullptr, nullptr) != ERROR_SUCCESS || subKeys || values)
            continue;
        k.Reset();
        RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_64KEY, 0);
    }
}

bool AlsoClassesRoot(char root) { return root == 'U' && UnderWine(); }

UINT Install(MSIHANDLE install)
{
    const TActionData data = ReadActionData(install);
    // One registration at a time in the scope: a "tamblo.exe /register"
    // meanwhile waits for this action, and this one for it.
    TRegistrationLock lock;
    std::string busy;
    if (!TakeRegistrationLock(lock, data.Root, busy)) {
        Log(install, busy);
        return ERROR_INSTALL_FAILURE;
    }
    std::vector<TRecordEntry> earlier = ReadRecord(data.Root, data.RecordKey).Entries;
    TRegistryEdit edit;
    bool ok = TakeOverRecords(edit, data, earlier);
    std::vector<std::string> ours = RecordedCommands(earlier);
    ours.push_back(CommandOf(data.Exe));
    std::vector<std::string> free, taken;
    // The registrant's value and keys go into the record too.
    ok = ok && WriteFreeSchemes(edit, data.Root, AlsoClassesRoot(data.Root), data.Exe, data.Names.Schemes, ours, free,
                                taken) &&
         ListRegistrant(edit, data) && WriteRecord(edit, data.Root, data.RecordKey, MergeRecord(earlier, edit.Record));
    std::string failure = edit.Failure;
    if (ok && data.Root == 'M' && UnderWow64() && !Write64(data, failure)) {
        Remove64(data);
        ok = false;
    }
    if (!ok) {
        Log(install, "the link types could not be registered: " + failure);
        Rollback(edit);
        return ERROR_INSTALL_FAILURE;
    }
    Log(install, "registered for " + std::to_string(free.size()) + " link type(s); held by other programs: " +
                     std::to_string(taken.size()));
    return ERROR_SUCCESS;
}

// The scheme of a record entry: the first name below the classes.
std::string SchemeOf(const TRecordEntry& e)
{
    std::string key = e.Key;
    if (e.Root != 'R' && StartsWithAscii(key, "Software\\Classes\\")) key = key.substr(17);
    return key.substr(0, key.find('\\'));
}

// Every scheme that is free now goes to the registrants still listed, the
// earliest first, by the rule and into the record that they use themselves.
void PassOn(MSIHANDLE install, const TActionData& data)
{
    for (const TRegistrant& r : ReadRegistrants(data.Root)) {
        if (SameTextAscii(r.RecordKey, data.RecordKey)) continue;
        if (!FileExists(r.Exe)) {
            Log(install, "the registrant " + r.RecordKey + " has no " + r.Exe + " any more: left out");
            continue;
        }
        TRegistryEdit edit;
        const std::vector<TRecordEntry> theirs = ReadRecord(data.Root, r.RecordKey).Entries;
        std::vector<std::string> ours = RecordedCommands(theirs), free, taken;
        ours.push_back(CommandOf(r.Exe));
        // The link types that registrant claims, by its own settings file.
        TRegistrationNames theirNames;
        try {
            const std::string ini = SettingsFileOf(r.Exe, AnsiCharNext);
            if (FileExists(ini)) theirNames = ReadRegistrationNames(ReadWholeFileWithGrace(ini), SameTextAscii);
        } catch (const TFileError&) {
        }
        if (!WriteFreeSchemes(edit, data.Root, AlsoClassesRoot(data.Root), r.Exe, theirNames.Schemes, ours, free, taken) ||
            !WriteRecord(edit, data.Root, r.RecordKey, MergeRecord(theirs, edit.Record))) {
            Log(install, "could not pass the free link types on to " + r.Exe + ": " + edit.Failure);
            Rollback(edit);
            continue;
        }
        std::vector<std::string> got;
        for (const TRecordEntry& e : edit.Record)
            if (e.Kind == TEntryKind::SchemeName && e.Name.empty()) got.push_back(SchemeOf(e));
        if (!got.empty()) {
            std::string list;
            for (const std::string& s : got) list += " " + s;
            Log(install, "passed on to " + r.Exe + ":" + list);
        }
    }
}

UINT Remove(MSIHANDLE install)
{
    const TActionData data = ReadActionData(install);
    // One registration at a time in the scope; a removal goes on without
    // the lock rather than keep the product from being removed.
    TRegistrationLock lock;
    std::string busy;
    if (!TakeRegistrationLock(lock, data.Root, busy)) Log(install, busy + "; going on without the lock");
    const std::vector<TRecordEntry> record = ReadRecord(data.Root, data.RecordKey).Entries;
    // Scheme by scheme, so that one that cannot be taken away keeps nothing
    // else back; the record's own keys and value, and the registrant's, last.
    auto isScheme = [](const TRecordEntry& e) { return e.Root == 'R' || StartsWithAscii(e.Key, "Software\\Classes\\"); };
    std::vector<std::string> schemes;
    std::vector<TRecordEntry> rest;
    for (const TRecordEntry& e : record) {
        if (!isScheme(e)) {
            rest.push_back(e);
        } else if (std::find(schemes.begin(), schemes.end(), SchemeOf(e)) == schemes.end()) {
            schemes.push_back(SchemeOf(e));
        }
    }
    bool complete = true;
    for (const std::string& s : schemes) {
        std::vector<TRecordEntry> part;
        for (const TRecordEntry& e : record)
            if (isScheme(e) && SchemeOf(e) == s) part.push_back(e);
        TRegistryEdit edit;
        if (!RemoveRecorded(edit, part)) {
            Log(install, "the link type " + s + " stays: " + edit.Failure);
            Rollback(edit);
            complete = false;
        }
    }
    TRegistryEdit edit;
    if (!DeleteRecord(edit, data.Root, data.RecordKey) || !RemoveRecorded(edit, rest)) {
        Log(install, "the record stays: " + edit.Failure);
        Rollback(edit);
        complete = false;
    }
    if (data.Root == 'M' && UnderWow64()) Remove64(data);
    PassOn(install, data);
    // The removal goes on whatever this returns (the action's return is
    // ignored); the code tells the log that something stayed.
    return complete ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

UINT Reinstate(MSIHANDLE install)
{
    const TActionData data = ReadActionData(install);
    // One registration at a time in the scope; a removal goes on without
    // the lock rather than keep the product from being removed.
    TRegistrationLock lock;
    std::string busy;
    if (!TakeRegistrationLock(lock, data.Root, busy)) Log(install, busy + "; going on without the lock");
    TRegistryEdit edit;
    if (!RewriteMissing(edit, ReadRecord(data.Root, data.RegistrationKey).Entries)) {
        Log(install, "the registration could not be put back: " + edit.Failure);
        Rollback(edit);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}
}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall InstallSchemes(MSIHANDLE install) { return Install(install); }
extern "C" __declspec(dllexport) UINT __stdcall RemoveSchemes(MSIHANDLE install) { return Remove(install); }
extern "C" __declspec(dllexport) UINT __stdcall ReinstateRegistration(MSIHANDLE install) { return Reinstate(install); }
