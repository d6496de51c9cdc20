// The package's custom actions for the link schemes' keys, which other
// programs may hold or take later: deferred, in the installation's context,
// they write and remove those keys by the registration's own rule and record
// (the ProgID, the Capabilities and RegisteredApplications stay declarative).
// The action data is "<path of the installed tamblo.exe>|<ALLUSERS>".
//   InstallSchemes    writes every scheme free for tamblo, with its record
//   RemoveSchemes     takes what the record names, judged at that moment
//   the rollback of each does the other's job;
//   ReinstateRegistration, after the removal of the package's values: a
//   registration made with "tamblo.exe /register" in the same context gets
//   back the values of its record that the removal took (the ProgID, the
//   Capabilities, RegisteredApplications are the same values).
#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

#include "registration/RegistryEdit_win.h"

namespace {
struct TActionData {
    std::string Exe;
    char Root = 'U';
    TInstallation Installation;
};

TActionData ReadActionData(MSIHANDLE install)
{
    std::string buf(4096, '\0');
    DWORD size = static_cast<DWORD>(buf.size());
    if (MsiGetPropertyA(install, "CustomActionData", &buf[0], &size) != ERROR_SUCCESS) size = 0;
    buf.resize(size);
    TActionData data;
    const size_t bar = buf.rfind('|');
    data.Exe = buf.substr(0, bar);
    data.Root = bar != std::string::npos && buf.substr(bar + 1) == "1" ? 'M' : 'U';
    data.Installation = InstallationOf(data.Exe);
    return data;
}

// The record below recordKey, when it names nothing but the registration's
// own entries in the action's scope; else none (nothing is done by it).
std::vector<TRecordEntry> TrustedRecord(const TActionData& data, const std::string& recordKey)
{
    const TFoundRecord found = ReadRecord(data.Root, recordKey);
    const bool alsoClassesRoot = data.Root == 'U' && UnderWine();
    if (!found.Whole || !UntrustedEntry(found.Entries, data.Installation.Names, data.Root, alsoClassesRoot).empty())
        return {};
    return found.Entries;
}

// The installation's names, and the scope's lock held by lock; false when
// either cannot be had.
bool Ready(const TActionData& data, TNamedMutex& lock)
{
    std::string busy;
    return data.Installation.Failure.empty() && TakeRegistrationLock(lock, data.Root, busy);
}

UINT Install(MSIHANDLE install)
{
    const TActionData data = ReadActionData(install);
    TNamedMutex lock;
    if (!Ready(data, lock)) return ERROR_INSTALL_FAILURE;
    const std::vector<TRecordEntry> earlier = TrustedRecord(data, data.Installation.PackageKey);
    std::vector<std::string> ours = RecordedCommands(earlier);
    ours.push_back(CommandOf(data.Exe));
    TRegistryEdit edit;
    std::vector<std::string> free, taken;
    const bool alsoClassesRoot = data.Root == 'U' && UnderWine();
    if (!WriteRecorded(edit, data.Root, data.Installation.PackageKey, earlier,
                       FreeSchemeValues(data.Root, alsoClassesRoot, data.Exe, ours, free, taken))) {
        Rollback(edit);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}

UINT Remove(MSIHANDLE install)
{
    const TActionData data = ReadActionData(install);
    TNamedMutex lock;
    if (!Ready(data, lock)) return ERROR_INSTALL_FAILURE;
    const std::vector<TRecordEntry> record = TrustedRecord(data, data.Installation.PackageKey);
    TRegistryEdit edit;
    if (!RemoveRecorded(edit, data.Root, data.Installation.PackageKey, record)) {
        Rollback(edit);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}

UINT Reinstate(MSIHANDLE install)
{
    const TActionData data = ReadActionData(install);
    TNamedMutex lock;
    if (!Ready(data, lock)) return ERROR_INSTALL_FAILURE;
    TRegistryEdit edit;
    if (!RewriteMissing(edit, TrustedRecord(data, data.Installation.RegistrationKey))) {
        Rollback(edit);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}
}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall InstallSchemes(MSIHANDLE install) { return Install(install); }
extern "C" __declspec(dllexport) UINT __stdcall RemoveSchemes(MSIHANDLE install) { return Remove(install); }
extern "C" __declspec(dllexport) UINT __stdcall ReinstateRegistration(MSIHANDLE install) { return Reinstate(install); }
