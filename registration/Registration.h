// What the registration writes, where, and how it tells its own values from
// another program's by what the registry holds alone: the names it
// registers under, the registry layout that the program and the package
// share, the values of each key, and the rule for a link scheme's key.
#pragma once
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
// A key missing or empty keeps its default. The text is UTF-8; a name's
// &#<decimal>; (past ASCII) is that character, as the package writes a
// letter that the system's ANSI code page may lack.
TRegistrationNames ReadRegistrationNames(const std::string& iniText, TSameText same);
// text with each &#<decimal>; of a character past ASCII as its UTF-8.
std::string WithCharacterCodes(const std::string& text);
// The link types of text (by blanks or commas), of LinkSchemes and in its
// order; all of them when it names none.
std::vector<std::string> ClaimedSchemes(const std::string& text, TSameText same);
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

// The registry layout, below HKEY_CURRENT_USER or HKEY_LOCAL_MACHINE.
// The classes (ProgIDs and link schemes) are below ClassesKey.
inline constexpr const char* ClassesKey = "Software\\Classes\\";
inline constexpr const char* RegisteredApplicationsKey = "Software\\RegisteredApplications";
// "<exe>" "%1", the command of every key that opens tamblo.exe.
std::string CommandOf(const std::string& exe);
// The program that a command of that form opens, else empty.
std::string ProgramOfCommand(const std::string& command);
// Software\<AppKey>\Capabilities.
std::string CapabilitiesKey(const TRegistrationNames& names);
// Keys that every program shares: made when missing, never removed.
bool IsSharedKey(const std::string& key);
// The link scheme of a key below ClassesKey ("tel" of
// "Software\Classes\tel\shell"), else empty.
std::string SchemeOfKey(const std::string& key);

// One REG_SZ value: its key below a root and its name (empty: the default).
struct TRegValue {
    std::string Key;
    std::string Name;
    std::string Data;
};
// The ProgID, below ClassesKey.
std::vector<TRegValue> ProgIdValues(const TRegistrationNames& names, const std::string& exe);
// The Capabilities and the RegisteredApplications value.
std::vector<TRegValue> ApplicationValues(const TRegistrationNames& names);
// A scheme's key below ClassesKey: its command first, then its name and
// "URL Protocol", which make the key a link type.
std::vector<TRegValue> SchemeValues(const std::string& scheme, const std::string& exe);
// The keys from the first below the root down to key ("a", "a\b", "a\b\c").
std::vector<std::string> KeyChain(const std::string& key);

// The rule: a link scheme's key belongs to this installation, or to no one,
// only while it holds nothing but what the registration writes there with
// this installation's own command. Anything else (another name, a verb, an
// icon, any other value, a command of another path, a value that is not
// text, a key below it of its own) belongs to another program, which then
// keeps the scheme.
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
// "URL Protocol", or ourCommand. No keys at all holds nothing.
bool HoldsOnlyOurs(const std::string& scheme, const std::vector<TKeyContent>& keys, const std::string& ourCommand);
