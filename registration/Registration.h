// What the registration writes and how it tells its own from another
// program's: the names it registers under, the values of each key, the rule
// for a link scheme's key, and the record of what it found and what it added,
// which removal follows.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "options/MyGetOpts.h"

std::vector<std::string> AllLinkSchemes();

// The names from section REGISTRATION of the settings file beside tamblo.exe.
struct TRegistrationNames {
    std::string AppName = "tamblo";  // the RegisteredApplications value, ApplicationName
    std::string Description = "Hands call links to the phone program";
    std::string ProgId = "tamblo.url";
    std::string AppKey = "tamblo\\tamblo";  // below Software\ .
    std::string Company = "tamblo developers";  // ApplicationCompany of the ProgID
    // The link types claimed ("Schemes", by blanks or commas), of
    // LinkSchemes and in its order; all of them when none is named.
    std::vector<std::string> Schemes = AllLinkSchemes();
};
// A key missing or empty keeps its default.
TRegistrationNames ReadRegistrationNames(const std::string& iniText, TSameText same);
// The keys below the root that hold a record: the one of "tamblo.exe
// /register", and apart from it the one of the package's scheme actions, so
// that the two never take each other's values.
std::string RegistrationRecordKey(const TRegistrationNames& names);
// The list of every tamblo that registers link schemes in a context.
inline constexpr const char* RegistrantsKey = "Software\\tamblo\\Registrants";
std::string PackageRecordKey(const TRegistrationNames& names);
// Empty when the names can be registered, else what is wrong with them.
std::string CheckRegistrationNames(const TRegistrationNames& names);
// The longest program path (UTF-8, counted in the system's characters) that
// the shell starts a program from: MAX_PATH less its terminating NUL. The
// system's long-path setting does not reach the shell's start of a program.
const size_t LongestShellPath = 259;
// Empty when exe (UTF-8) can stand in a shell command, else why not: a
// longer path, or "%", which the shell reads, followed by a character, as a
// placeholder of its own.
std::string CheckCommandPath(const std::string& exe);

// One REG_SZ value: its key below a root and its name (empty: the default).
struct TRegValue {
    std::string Key;
    std::string Name;
    std::string Data;
};
std::string CommandOf(const std::string& exe);  // "<exe>" "%1"
// The ProgID below classes ("Software\Classes\" or "" for HKEY_CLASSES_ROOT).
std::vector<TRegValue> ProgIdValues(const TRegistrationNames& names, const std::string& classes, const std::string& exe);
// The Capabilities and the RegisteredApplications value, below HKCU or HKLM.
std::vector<TRegValue> ApplicationValues(const TRegistrationNames& names);
// A scheme's key: its name and "URL Protocol" first, then its command.
std::vector<TRegValue> SchemeValues(const std::string& scheme, const std::string& classes, const std::string& exe);
// The keys from the first below the root down to key ("a", "a\b", "a\b\c").
std::vector<std::string> KeyChain(const std::string& key);

// The rule: a link scheme's key belongs to tamblo, or to no one, only while
// it holds nothing but what tamblo writes there. Anything else (another name,
// a verb, an icon, any other value, a command not in ourCommands, a value
// that is not text, a key below it of its own) belongs to another program,
// which then keeps the scheme.
struct TKeyValue {
    std::string Name;  // empty: the key's default value
    bool IsText = false;  // REG_SZ
    std::string Text;
};
// One key of a scheme: its path below the scheme's key ("" for the key
// itself, e.g. "shell\open") and its values.
struct TKeyContent {
    std::string Path;
    std::vector<TKeyValue> Values;
};
// True when every key is the scheme's own key, shell, shell\open or
// shell\open\command, and every value is the name "URL:<scheme>", an empty
// "URL Protocol", or a command in ourCommands. No keys at all holds nothing.
bool HoldsOnlyOurs(const std::string& scheme, const std::vector<TKeyContent>& keys,
                   const std::vector<std::string>& ourCommands);

// The record, kept in the registration's own key: every value it wrote, with
// what it found there before, and every key it made.
enum class TEntryKind : char {
    Value = 'V',
    SchemeName = 'N',  // the name or "URL Protocol" of a scheme's key
    Key = 'K',
};
const uint32_t TextType = 1;  // REG_SZ
std::string RootName(char root);  // 'U', 'M', 'R' in full
struct TRecordEntry {
    TEntryKind Kind = TEntryKind::Value;
    char Root = 'U';  // 'U' HKEY_CURRENT_USER, 'M' HKEY_LOCAL_MACHINE, 'R' HKEY_CLASSES_ROOT
    std::string Key;
    std::string Name;     // values only
    std::string Written;  // values only
    bool Found = false;   // a value was there before: its type and bytes as found
    uint32_t FoundType = 0;
    std::string FoundData;
};
// The entry of a value found as the text data (REG_SZ, with its end).
TRecordEntry WithFoundText(TRecordEntry e, const std::string& data);
// True when the value found held exactly the text written.
bool FoundWhatIsWritten(const TRecordEntry& e);
std::vector<std::string> FormatRecord(const std::vector<TRecordEntry>& record);
// Lines that are not entries are left out; rejected (when given) counts them.
std::vector<TRecordEntry> ParseRecord(const std::vector<std::string>& lines, size_t* rejected = nullptr);
// Empty when every entry of a record found in root is one that the
// registration under these names writes there (and, with alsoClassesRoot,
// in HKEY_CLASSES_ROOT), once; else the first that is not, in words. A
// record is the user's to write: removal follows only such a record.
std::string UntrustedEntry(const std::vector<TRecordEntry>& record, const TRegistrationNames& names, char root,
                           bool alsoClassesRoot);
// The record after a registration that wrote fresh over an earlier one: an
// entry of both keeps what the earlier one found; earlier entries stay.
std::vector<TRecordEntry> MergeRecord(const std::vector<TRecordEntry>& earlier, const std::vector<TRecordEntry>& fresh);
bool SameEntry(const TRecordEntry& a, const TRecordEntry& b);
// The commands that the record wrote: the ones of earlier paths.
std::vector<std::string> RecordedCommands(const std::vector<TRecordEntry>& record);

// Under Wine one key of HKEY_CLASSES_ROOT (a prefix's HKLM\Software\Classes)
// holds what both scopes write there: the per-user registration's 'R'
// entries and the all-users one's below Software\Classes. The key below the
// classes root of an entry there, else empty.
std::string MergedKeyOf(const TRecordEntry& e);
// The entry as the other scope's record names it (root 'M' or 'R').
TRecordEntry AsOtherScope(TRecordEntry e);
// Whether other names the same value (or key) of the merged classes root.
const TRecordEntry* SameMergedEntry(const std::vector<TRecordEntry>& other, const TRecordEntry& e);

// What removal does with a recorded value, given what it holds now.
enum class TValueFate { Leave, Delete, Restore };
TValueFate FateOf(const TRecordEntry& entry, bool exists, bool isText, const std::string& now);

// What a run is about to do, kept beside the record before it starts: a
// run ended part-way (killed, the machine off) leaves it, and the next run
// mends the record by it. The first line names the job, the others are
// entries as in the record.
enum class TIntentJob { None, Register, Unregister };
std::vector<std::string> FormatIntent(TIntentJob job, const std::vector<TRecordEntry>& entries);
TIntentJob IntentJobOf(const std::vector<std::string>& lines);
// The recorded keys, the deepest first.
std::vector<TRecordEntry> KeysDeepestFirst(const std::vector<TRecordEntry>& record);
