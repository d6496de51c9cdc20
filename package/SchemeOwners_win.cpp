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

#include "base/FileGrace.h"
#include "base/Files.h"
#include "base/Text_win.h"
#include "registration/RegistryEdit_win.h"
#include "tools/CommonTools_win.h"

namespace {
struct TActionData {
    std::string Exe;
    char Root = 'U';
    std::string RecordKey;
    std::string RegistrationKey;  // the record of "tamblo.exe /register"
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
    TRegistrationNames names;
    try {
        const std::string ini = SettingsFileOf(data.Exe, AnsiCharNext);
        if (FileExists(ini)) names = ReadRegistrationNames(ReadWholeFileWithGrace(ini), SameTextAscii);
    } catch (const TFileError&) {
    }
    // Apart from a registration's record, so that the two never take each
    // other's values.
    data.RecordKey = "Software\\" + names.AppKey + "\\PackageSchemes";
    data.RegistrationKey = "Software\\" + names.AppKey + "\\Registration";
    return data;
}

UINT Install(MSIHANDLE install)
{
    const TActionData data = ReadActionData(install);
    const std::vector<TRecordEntry> earlier = ReadRecord(data.Root, data.RecordKey);
    std::vector<std::string> ours = RecordedCommands(earlier);
    ours.push_back(CommandOf(data.Exe));
    TRegistryEdit edit;
    std::vector<std::string> free, taken;
    const bool alsoClassesRoot = data.Root == 'U' && UnderWine();
    if (!WriteFreeSchemes(edit, data.Root, alsoClassesRoot, data.Exe, ours, free, taken) ||
        !WriteRecord(edit, data.Root, data.RecordKey, MergeRecord(earlier, edit.Record))) {
        Rollback(edit);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}

UINT Remove(MSIHANDLE install)
{
    const TActionData data = ReadActionData(install);
    const std::vector<TRecordEntry> record = ReadRecord(data.Root, data.RecordKey);
    TRegistryEdit edit;
    if (!DeleteRecord(edit, data.Root, data.RecordKey) || !RemoveRecorded(edit, record)) {
        Rollback(edit);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}
UINT Reinstate(MSIHANDLE install)
{
    const TActionData data = ReadActionData(install);
    TRegistryEdit edit;
    if (!RewriteMissing(edit, ReadRecord(data.Root, data.RegistrationKey))) {
        Rollback(edit);
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}
}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall InstallSchemes(MSIHANDLE install) { return Install(install); }
extern "C" __declspec(dllexport) UINT __stdcall RemoveSchemes(MSIHANDLE install) { return Remove(install); }
extern "C" __declspec(dllexport) UINT __stdcall ReinstateRegistration(MSIHANDLE install) { return Reinstate(install); }
