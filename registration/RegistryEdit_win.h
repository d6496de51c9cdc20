// Registry writes that can be taken back, and the two jobs of the
// registration built on them: writing a set of values with a record of what
// was found and added, and removing what a record names. Used by tamblo.exe's
// registration mode and by the package's custom actions.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "Registration.h"
#include "base/RegistrationLock_win.h"

HKEY RootKey(char root);  // 'U', 'M', 'R'

// The installation of the tamblo.exe at exe: the names of tamblo.ini beside
// it (the defaults without one) and the keys of its records. Failure says
// why it cannot be registered (the file unreadable, a name unusable).
struct TInstallation {
    TRegistrationNames Names;
    std::string RegistrationKey;  // the record of "tamblo.exe /register"
    std::string PackageKey;       // the record of the package's scheme actions
    std::string Failure;
};
TInstallation InstallationOf(const std::string& exe);

// What a failed write or removal undoes, the last step first.
struct TUndoStep {
    char Root;
    std::string Key;
    bool IsKey;  // a key made (to delete) or deleted (to make again)
    std::string Name;
    bool Existed = false;  // the value was there: put back Type and Data
    DWORD Type = 0;
    std::string Data;
};
struct TRegistryEdit {
    std::vector<TUndoStep> Undo;
    std::vector<TRecordEntry> Record;  // what this edit found and added
    std::string Failure;              // the first failure, in words
    // Under Wine: the other scope's record, whose values in the merged
    // classes root are that registration's, never found values of this one.
    std::vector<TRecordEntry> OtherScope;
};
// Puts everything back as it was before the edit.
void Rollback(TRegistryEdit& edit);

// One value to write (REG_SZ) under a root, and how the record keeps it.
struct TPlannedValue {
    char Root;
    TRegValue Value;
    TEntryKind Kind;
};

// Every key and value of the key root\key, for the rule. The read is
// bounded: a key deeper or a tree larger than the registration ever writes
// is shown as a key that holds another program's value.
std::vector<TKeyContent> ReadKeyTree(char root, const std::string& key);
// The default text of root\key, empty when none.
std::string ReadDefaultText(char root, const std::string& key);

// The record in root\recordKey (value "Entries"), mended by the intent that
// a run ended part-way left beside it (value "Intent"): the steps of a
// registration that were done join it, a removal's entries stay in it.
struct TFoundRecord {
    std::vector<TRecordEntry> Entries;
    bool Whole = true;  // within its bound, and every line an entry
    bool Mended = false;
};
TFoundRecord ReadRecord(char root, const std::string& recordKey);

// Writes values, with the intent first (every value and key about to be
// written, with what was found there), then the values, then the record
// (earlier and fresh merged), and removes the intent last.
bool WriteRecorded(TRegistryEdit& edit, char root, const std::string& recordKey,
                   const std::vector<TRecordEntry>& earlier, const std::vector<TPlannedValue>& values);
// Sets value (REG_SZ) under root, making the keys it needs, with its entry
// (and what it found) in edit's record; false on failure.
bool WriteValue(TRegistryEdit& edit, char root, const TRegValue& value, TEntryKind kind);
// The record's value Entries below recordKey, written (with the keys it
// needs) or taken away.
bool WriteRecord(TRegistryEdit& edit, char root, const std::string& recordKey, const std::vector<TRecordEntry>& record);
bool DeleteRecord(TRegistryEdit& edit, char root, const std::string& recordKey);
// Removes what record names, by its rules: a value while it holds what was
// written (put back as found), a key made while nothing else is in it.
bool RemoveRecorded(TRegistryEdit& edit, const std::vector<TRecordEntry>& record);
// The same as a run of its own: the intent first, the record and the
// intent last, then the record's own keys.
bool RemoveRecorded(TRegistryEdit& edit, char root, const std::string& recordKey,
                    const std::vector<TRecordEntry>& record);
// Under Wine, after a removal in one scope: the other scope's registration
// gets back its values in the merged classes root that the removal took,
// and takes over the keys there that hold them (in its record).
bool HandOverClassKeys(TRegistryEdit& edit, const std::vector<TRecordEntry>& removed, char otherRoot,
                       const std::string& recordKey, const std::vector<TRecordEntry>& other);
// Writes again every value of record that is missing now, with its keys:
// a registration comes back after another writer of the same values (the
// package) took them away.
bool RewriteMissing(TRegistryEdit& edit, const std::vector<TRecordEntry>& record);

// Of schemes, the values of those free for tamblo under root (and, under
// Wine, HKEY_CLASSES_ROOT), with the command of exe; the others go to taken.
std::vector<TPlannedValue> FreeSchemeValues(char root, bool alsoClassesRoot, const std::string& exe,
                                            const std::vector<std::string>& schemes,
                                            const std::vector<std::string>& ourCommands, std::vector<std::string>& free,
                                            std::vector<std::string>& taken);
// The same values written at once, with their entries in edit's record.
bool WriteFreeSchemes(TRegistryEdit& edit, char root, bool alsoClassesRoot, const std::string& exe,
                      const std::vector<std::string>& schemes, const std::vector<std::string>& ourCommands,
                      std::vector<std::string>& free, std::vector<std::string>& taken);
bool UnderWine();
