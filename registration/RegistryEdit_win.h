// Registry writes that can be taken back, and the two jobs of the
// registration built on them: writing a set of values with a record of what
// was found and added, and removing what a record names. Used by tamblo.exe's
// registration mode and by the package's custom action.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "Registration.h"

HKEY RootKey(char root);  // 'U', 'M', 'R'
std::string RootName(char root);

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
};
// Sets value (REG_SZ) under root, making the keys it needs; false on failure.
bool WriteValue(TRegistryEdit& edit, char root, const TRegValue& value, TEntryKind kind);
// Puts everything back as it was before the edit.
void Rollback(TRegistryEdit& edit);

// Every key and value of the key root\key, for the rule.
std::vector<TKeyContent> ReadKeyTree(char root, const std::string& key);
// The default text of root\key, empty when none.
std::string ReadDefaultText(char root, const std::string& key);

// The record in root\recordKey (value "Entries").
std::vector<TRecordEntry> ReadRecord(char root, const std::string& recordKey);
bool WriteRecord(TRegistryEdit& edit, char root, const std::string& recordKey, const std::vector<TRecordEntry>& record);
bool DeleteRecord(TRegistryEdit& edit, char root, const std::string& recordKey);

// Removes what record names, by its rules: a value while it holds what was
// written (put back as found), a key made while nothing else is in it.
bool RemoveRecorded(TRegistryEdit& edit, const std::vector<TRecordEntry>& record);
// Writes again every value of record that is missing now, with its keys:
// a registration comes back after another writer of the same values (the
// package) took them away.
bool RewriteMissing(TRegistryEdit& edit, const std::vector<TRecordEntry>& record);

// Of schemes, those free for tamblo under root (and, under Wine,
// HKEY_CLASSES_ROOT) are written with the command of exe; the others go to
// taken.
bool WriteFreeSchemes(TRegistryEdit& edit, char root, bool alsoClassesRoot, const std::string& exe,
                      const std::vector<std::string>& schemes,
                      const std::vector<std::string>& ourCommands, std::vector<std::string>& free,
                      std::vector<std::string>& taken);
bool UnderWine();
