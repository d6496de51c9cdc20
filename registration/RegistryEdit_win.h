// The registry as the registration reads and changes it: the roots, a
// bounded read of a key's tree, text values written and removed with the
// steps kept so that a failed run puts everything back, and the one
// adapter for Wine's classes root.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "Registration.h"
#include "base/RegistrationLock_win.h"

enum class TRoot {
    User,         // HKEY_CURRENT_USER: a registration for this user
    Machine,      // HKEY_LOCAL_MACHINE: for every user
    ClassesRoot,  // HKEY_CLASSES_ROOT: only through the Wine adapter below
};
HKEY RootKey(TRoot root);
std::string RootName(TRoot root);

// The Wine adapter. Windows shows a user's classes (HKCU\Software\Classes)
// in HKEY_CLASSES_ROOT above the machine's; Wine's HKEY_CLASSES_ROOT is the
// machine's classes alone, and its shell opens links from there only. So
// under Wine, and only there, a per-user registration also keeps its scheme
// keys in HKEY_CLASSES_ROOT by the same rule (UnderWine, base/Wine_win.h).
bool WineClassesAdapter();

// What a run changed, in order, and the first failure in words. Text is
// UTF-8 here and UTF-16 in the registry: every character of any script
// goes there and back unchanged.
struct TRegistryStep {
    enum TKind { MadeKey, SetText, DeletedText, DeletedKey } Kind;
    TRoot Root;
    std::string Key;
    std::string Name;
    std::string Text;  // the text set or deleted
};
struct TRegistryEdit {
    std::vector<TRegistryStep> Done;
    std::string Failure;
};
// Puts everything back as it was before the edit, the last step first.
void Rollback(TRegistryEdit& edit);

// A value as found: missing, text (REG_SZ) or of another type.
struct TFoundValue {
    bool Exists = false;
    bool IsText = false;
    std::string Text;
};
// False (with the failure in edit) when the key or value cannot be read;
// a missing key or value is no failure.
bool ReadValue(TRegistryEdit& edit, TRoot root, const std::string& key, const std::string& name, TFoundValue& found);
// Every key and value of root\key, for the rule. The read is bounded: a
// key deeper or a tree larger than the registration ever writes is shown as
// a key that holds another program's value, without listing the rest.
bool ReadKeyTree(TRegistryEdit& edit, TRoot root, const std::string& key, std::vector<TKeyContent>& tree);
// Sets a REG_SZ value, making the keys it needs.
bool SetText(TRegistryEdit& edit, TRoot root, const std::string& key, const std::string& name, const std::string& text);
// Deletes the value while it holds exactly text (REG_SZ); true when it
// is gone or holds anything else.
bool DeleteText(TRegistryEdit& edit, TRoot root, const std::string& key, const std::string& name,
                const std::string& text);
// Deletes each of the keys that is empty, the deepest first; never a key
// every program shares.
bool DeleteEmptyKeys(TRegistryEdit& edit, TRoot root, std::vector<std::string> keys);
// The keys of the values and the keys above them, below the shared ones.
std::vector<std::string> KeysOf(const std::vector<TRegValue>& values);
// The time the key was written last, as a number that grows; 0 when none.
unsigned long long KeyWriteTime(TRoot root, const std::string& key);
