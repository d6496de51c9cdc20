// The registration's jobs, decided by what the registry holds alone, for
// tamblo.exe's registration mode and the package's custom actions alike.
//
// A value is this installation's only when it holds what the registration
// writes there: a command or icon that names this installation's own
// tamblo.exe by its full path, or one of the fixed texts beside them (the
// names, "URL:<scheme>", an empty "URL Protocol", the Capabilities' texts).
// The ProgID's command tells whose the ProgID, the Capabilities and the
// RegisteredApplications value are: another installation's (another
// tamblo.exe of the same names) while it names another program.
// Anything else is another program's and stays as it is.
// - Writing puts a value only where none is; a value found is never
//   overwritten (it is named in the report), so nothing needs putting back.
//   A scheme is written only while its key holds nothing but this
//   installation's values (HoldsOnlyOurs).
// - Removal takes the values that are this installation's, then the keys
//   left empty: the whole key of a scheme that held only this
//   installation's values, only the command from one another program
//   shares.
// - Every step can run again: a run ended at any point is finished by the
//   next run of either job. Nothing of the registration's own is kept.
// - A scheme that a removal frees goes on to the next holder among the
//   other installations that Windows lists in the same scope (below).
// - What earlier releases kept of an installation is removed by its names,
//   never read (RemoveEarlierRecord).
// Each job reads and writes only its scope's root, and through the Wine
// adapter (WineClassesAdapter) a per-user job also HKEY_CLASSES_ROOT.
#pragma once
#include <string>
#include <vector>

#include "RegistryEdit_win.h"
#include "base/NamedMutex_win.h"

// One installation of tamblo: its names, its tamblo.exe (full path, UTF-8)
// and the scope it registers in (TRoot::User or TRoot::Machine).
struct TInstallation {
    TRegistrationNames Names;
    std::string Exe;
    TRoot Scope = TRoot::User;
};
// The names of tamblo.ini beside exe (the defaults without one); failure
// says why they cannot be used (the file unreadable, a name unusable).
TRegistrationNames NamesBeside(const std::string& exe, std::string& failure);

// The lock of the scope (TakeRegistrationLock) and, under Wine, the lock of
// its classes root, which the two scopes share there (through the adapter):
// jobs of the two scopes then run one after the other under Wine, and
// apart on Windows. Each job takes its scope's lock first: no job waits in
// a circle.
struct TRegistrationLocks {
    TRegistrationLock Scope;
    TNamedMutex WineClassesRoot;
};
bool TakeRegistrationLocks(TRegistrationLocks& locks, TRoot scope, std::string& failure);

// What a job did, for its caller to say.
struct TReport {
    std::vector<std::string> Free;     // schemes that open this installation now
    std::vector<std::string> Taken;    // schemes another program holds
    std::vector<std::string> Kept;     // values found holding another's text, left
    std::vector<std::string> Freed;    // schemes a removal freed in the scope
    std::vector<std::string> FreedInClassesRoot;  // the same through the adapter
    std::vector<std::string> PassedOn; // "<program>: <schemes>"
    size_t Removed = 0;                // values removed
};

// The ProgID, the Capabilities and the RegisteredApplications value
// (tamblo.exe /register; the package writes these as rows of its own).
bool WriteOwnValues(TRegistryEdit& edit, const TInstallation& inst, TReport& report);
bool RemoveOwnValues(TRegistryEdit& edit, const TInstallation& inst, TReport& report);
// The claimed schemes that are free or already this installation's.
bool WriteSchemes(TRegistryEdit& edit, const TInstallation& inst, TReport& report);
// One link scheme's key (of any of LinkSchemes: what an earlier run
// claimed is removed too), in the scope and through the adapter.
bool RemoveScheme(TRegistryEdit& edit, const TInstallation& inst, const std::string& scheme, TReport& report);

// The next holder of each scheme in report's Freed: of the installations
// that RegisteredApplications lists in the scope, the first whose
// Capabilities (URLAssociations) claim the scheme for a ProgID whose
// command, "<program>" "%1", names a program that exists, and whose key is
// free for it; first is the Capabilities key written first (ties by name).
// Left out: a listed program that is gone, gone's own, a command of
// another form, a claim of another scheme. Through the adapter, the schemes
// freed in HKEY_CLASSES_ROOT follow the user's next holder, else go on the
// same way among the installations for every user. Each program that got a
// scheme is in report's PassedOn; a failure stops there, with edit's failure.
bool PassOn(TRegistryEdit& edit, const TInstallation& gone, TReport& report);

// What releases up to 1.1.0 kept of an installation, which nothing reads
// any more: the record of "tamblo.exe /register" (Software\<AppKey>\Registration,
// with its intent) or of the package (Software\<AppKey>\PackageSchemes,
// and a key per product below it), and the record's entry in the list of
// registrants (a value of Software\tamblo\Registrants named by the record's
// key). Removed by those names in root alone, without reading what they
// hold; then the keys above them that are left empty, as those releases
// took them (Software\tamblo too). Another installation's record and entry
// (other names, the other kind, the other scope) stay. removed names what
// went; false, with failure, when something could not be removed.
enum class TEarlierRecord { Registration, Package };
bool RemoveEarlierRecord(TRoot root, const TRegistrationNames& names, TEarlierRecord which,
                         std::vector<std::string>& removed, std::string& failure);
