// The registration's jobs by what the registry holds.
#include "Registering_win.h"

#include <algorithm>

#include "LinkSchemes.h"
#include "base/Bounds.h"
#include "base/Files.h"
#include "base/HeldFile.h"
#include "base/Text.h"
#include "tools/CommonTools.h"

TRegistrationNames NamesBeside(const std::string& exe, std::string& failure)
{
    TRegistrationNames names;
    try {
        const std::string ini = SettingsFileOf(exe, SingleByteCharNext);
        if (FileExists(ini, TTextCode::Utf8)) {
            std::string text = ReadWholeFileWaitingOutHolder(ini, HolderWait, TTextCode::Utf8);
            // As the system's profile calls read it: UTF-16 after its byte
            // order mark, UTF-8 after its own, else the ANSI code page.
            if (text.size() >= 2 && text[0] == '\xff' && text[1] == '\xfe')
                text = NarrowText(reinterpret_cast<const wchar_t*>(text.data() + 2), (text.size() - 2) / 2, TTextCode::Utf8);
            else if (text.compare(0, 3, "\xef\xbb\xbf") == 0)
                text.erase(0, 3);
            else
                text = Utf8OfAnsi(text);
            names = ReadRegistrationNames(text, SameTextAscii);
        }
        failure = CheckRegistrationNames(names);
    } catch (const TFileError& e) {
        failure = e.what();
    }
    return names;
}

bool TakeRegistrationLocks(TRegistrationLocks& locks, TRoot scope, std::string& failure)
{
    // The lock's own names of the scopes: 'U' this user, 'M' every user.
    if (!TakeRegistrationLock(locks.Scope, scope == TRoot::Machine ? 'M' : 'U', failure)) return false;
    if (!WineClassesAdapter()) return true;
    // Wine has one account and no private namespaces: a name of its own.
    switch (locks.WineClassesRoot.Take("Global\\tamblo-registration-wine-classes-root", RegistrationLockWait)) {
    case TNamedMutex::Taken: return true;
    case TNamedMutex::Held:
        failure = "another registration has been running for more than " + std::to_string(RegistrationLockWait / 1000) +
                  " s";
        return false;
    case TNamedMutex::NotMade: break;
    }
    failure = "the lock of Wine's classes root could not be had: " + SystemErrorText(locks.WineClassesRoot.Error());
    return false;
}

namespace {
bool Adapted(const TInstallation& inst) { return inst.Scope == TRoot::User && WineClassesAdapter(); }

// A key below the scope's root as HKEY_CLASSES_ROOT names it.
std::string InClassesRoot(const std::string& key) { return key.substr(std::string(ClassesKey).size()); }

// Writes every value that is missing; one found with other data stays.
bool WriteMissing(TRegistryEdit& edit, TRoot root, const std::vector<TRegValue>& values, TReport& report)
{
    for (const TRegValue& v : values) {
        TFoundValue found;
        if (!ReadValue(edit, root, v.Key, v.Name, found)) return false;
        if (!found.Exists) {
            if (!SetText(edit, root, v.Key, v.Name, v.Data)) return false;
        } else if (!found.IsText || found.Text != v.Data) {
            report.Kept.push_back(RootName(root) + "\\" + v.Key + (v.Name.empty() ? "" : " " + v.Name));
        }
    }
    return true;
}

// Removes every value that holds what is written there, then the keys left empty.
bool RemoveWritten(TRegistryEdit& edit, TRoot root, const std::vector<TRegValue>& values, TReport& report)
{
    for (const TRegValue& v : values) {
        const size_t before = edit.Done.size();
        if (!DeleteText(edit, root, v.Key, v.Name, v.Data)) return false;
        report.Removed += edit.Done.size() - before;
    }
    return DeleteEmptyKeys(edit, root, KeysOf(values));
}

std::vector<TRegValue> InRoot(TRoot root, std::vector<TRegValue> values)
{
    if (root == TRoot::ClassesRoot)
        for (TRegValue& v : values) v.Key = InClassesRoot(v.Key);
    return values;
}

// Whether the scheme's key in root is free or already the program exe's.
bool Judge(TRegistryEdit& edit, TRoot root, const std::string& scheme, const std::string& exe, bool& free)
{
    std::vector<TKeyContent> tree;
    if (!ReadKeyTree(edit, root, root == TRoot::ClassesRoot ? scheme : ClassesKey + scheme, tree)) return false;
    free = HoldsOnlyOurs(scheme, tree, CommandOf(exe));
    return true;
}

// Writes the scheme for the program exe in root when its key is free or
// already that program's; false on a failure, with taken telling which.
bool WriteScheme(TRegistryEdit& edit, TRoot root, const std::string& scheme, const std::string& exe, bool& taken)
{
    bool free = false;
    if (!Judge(edit, root, scheme, exe, free)) return false;
    taken = !free;
    TReport unused;
    return taken || WriteMissing(edit, root, InRoot(root, SchemeValues(scheme, exe)), unused);
}

bool RemoveSchemeIn(TRegistryEdit& edit, TRoot root, const TInstallation& inst, const std::string& scheme,
                    TReport& report, bool& freed)
{
    const std::string key = root == TRoot::ClassesRoot ? scheme : ClassesKey + scheme;
    std::vector<TKeyContent> tree;
    if (!ReadKeyTree(edit, root, key, tree)) return false;
    const std::string command = CommandOf(inst.Exe);
    freed = false;
    if (tree.empty()) return true;
    // Every value of a key that holds only ours goes, as found; from a key
    // another program shares only the command, and the keys above it that
    // it leaves empty.
    freed = HoldsOnlyOurs(scheme, tree, command);
    std::vector<TRegValue> ours;
    for (const TKeyContent& k : tree)
        for (const TKeyValue& v : k.Values) {
            const bool ourCommand = SameTextAscii(k.Path, "shell\\open\\command") && v.Name.empty() && v.IsText &&
                                    SameTextAscii(v.Text, command);
            if (freed || ourCommand) ours.push_back({k.Path.empty() ? key : key + "\\" + k.Path, v.Name, v.Text});
        }
    return RemoveWritten(edit, root, ours, report) &&
           DeleteEmptyKeys(edit, root, KeyChain(key + "\\shell\\open\\command"));
}

// One installation's claim of a scheme for a program.
struct TClaim {
    unsigned long long Written = 0;  // its Capabilities key's
    std::string Name;                // its RegisteredApplications value
    std::string Scheme;
    std::string Program;
};

// The claims of the installations that RegisteredApplications lists in
// root, for a ProgID that opens a program there is, the first written
// first; gone's program left out.
bool Claims(TRegistryEdit& edit, TRoot root, const std::string& gone, std::vector<TClaim>& found)
{
    std::vector<TKeyContent> listed;
    if (!ReadKeyTree(edit, root, RegisteredApplicationsKey, listed)) return false;
    if (listed.empty()) return true;
    for (const TKeyValue& app : listed[0].Values) {
        if (!app.IsText || !StartsWithAscii(app.Text, "Software\\")) continue;
        std::vector<TKeyContent> caps;
        if (!ReadKeyTree(edit, root, app.Text + "\\URLAssociations", caps)) return false;
        const unsigned long long written = KeyWriteTime(root, app.Text);
        for (const TKeyValue& claim : caps.empty() ? std::vector<TKeyValue>() : caps[0].Values) {
            if (!claim.IsText || claim.Text.empty() || claim.Text.find('\\') != std::string::npos) continue;
            // Per user as the user's shell finds it: the user's classes,
            // then the classes root, which shows the machine's below them
            // (and where Wine's Windows Installer puts a per-user package's
            // ProgID).
            TFoundValue command;
            const std::string progId = claim.Text + "\\shell\\open\\command";
            if (!ReadValue(edit, root, ClassesKey + progId, "", command) ||
                (!command.Exists && root == TRoot::User && !ReadValue(edit, TRoot::ClassesRoot, progId, "", command)))
                return false;
            const std::string program = command.IsText ? ProgramOfCommand(command.Text) : "";
            if (program.empty() || SameTextAscii(program, gone) || !FileExists(program, TTextCode::Utf8)) continue;
            // In place by the time written, then by name: a sort of a handful.
            const TClaim c{written, app.Name, claim.Name, program};
            auto at = found.end();
            while (at != found.begin() &&
                   ((at - 1)->Written > c.Written || ((at - 1)->Written == c.Written && (at - 1)->Name > c.Name)))
                --at;
            found.insert(at, c);
        }
    }
    return true;
}

// Each freed scheme to the first claim of listRoot's installations, in
// root; the schemes given go out of freed.
bool GiveOut(TRegistryEdit& edit, TRoot listRoot, TRoot root, const std::string& gone, std::vector<std::string>& freed,
             TReport& report)
{
    if (freed.empty()) return true;
    std::vector<TClaim> claims;
    if (!Claims(edit, listRoot, gone, claims)) return false;
    std::vector<std::pair<std::string, std::string>> given;  // program, its schemes
    for (auto s = freed.begin(); s != freed.end();) {
        bool taken = true;
        for (const TClaim& c : claims) {
            if (!SameTextAscii(c.Scheme, *s)) continue;
            if (!WriteScheme(edit, root, *s, c.Program, taken)) return false;
            if (taken) continue;
            auto program = given.begin();
            while (program != given.end() && program->first != c.Program) ++program;
            if (program == given.end()) program = given.insert(given.end(), {c.Program, ""});
            program->second += " " + *s;
            break;
        }
        s = taken ? s + 1 : freed.erase(s);
    }
    for (const auto& g : given) report.PassedOn.push_back(g.first + ":" + g.second);
    return true;
}
}  // namespace

namespace {
// The ProgID's command tells whose the ProgID, the Capabilities and the
// RegisteredApplications value are: another installation's (of the same
// names, another tamblo.exe) while it names another program.
bool OwnValuesAreOurs(TRegistryEdit& edit, const TInstallation& inst, bool& ours)
{
    TFoundValue command;
    if (!ReadValue(edit, inst.Scope, ClassesKey + inst.Names.ProgId + "\\shell\\open\\command", "", command)) return false;
    ours = !command.Exists || (command.IsText && SameTextAscii(command.Text, CommandOf(inst.Exe)));
    return true;
}
}  // namespace

bool WriteOwnValues(TRegistryEdit& edit, const TInstallation& inst, TReport& report)
{
    std::vector<TRegValue> values = ProgIdValues(inst.Names, inst.Exe);
    for (const TRegValue& v : ApplicationValues(inst.Names)) values.push_back(v);
    return WriteMissing(edit, inst.Scope, values, report);
}

bool RemoveOwnValues(TRegistryEdit& edit, const TInstallation& inst, TReport& report)
{
    bool ours = false;
    if (!OwnValuesAreOurs(edit, inst, ours)) return false;
    if (!ours) return true;
    // The claims of every scheme: those of an earlier, wider claim too.
    TRegistrationNames all = inst.Names;
    all.Schemes = AllLinkSchemes();
    std::vector<TRegValue> values = ProgIdValues(all, inst.Exe);
    for (const TRegValue& v : ApplicationValues(all)) values.push_back(v);
    // The keys go when left empty, up to the vendor's below Software.
    return RemoveWritten(edit, inst.Scope, values, report);
}

bool WriteSchemes(TRegistryEdit& edit, const TInstallation& inst, TReport& report)
{
    for (const std::string& scheme : inst.Names.Schemes) {
        // Per user, what the user's shell opens too: HKEY_CLASSES_ROOT shows
        // the classes of every user below the user's own, and a scheme that
        // another program holds there for every user stays its own.
        bool free = true, taken = true;
        if (inst.Scope == TRoot::User && !Judge(edit, TRoot::ClassesRoot, scheme, inst.Exe, free)) return false;
        if (free && !WriteScheme(edit, inst.Scope, scheme, inst.Exe, taken)) return false;
        (taken ? report.Taken : report.Free).push_back(scheme);
        // The user's key is this installation's: so is the adapter's copy.
        bool takenThere = true;
        if (!taken && Adapted(inst) && !WriteScheme(edit, TRoot::ClassesRoot, scheme, inst.Exe, takenThere)) return false;
    }
    return true;
}

bool RemoveScheme(TRegistryEdit& edit, const TInstallation& inst, const std::string& scheme, TReport& report)
{
    bool freed = false;
    if (!RemoveSchemeIn(edit, inst.Scope, inst, scheme, report, freed)) return false;
    if (freed) report.Freed.push_back(scheme);
    if (!Adapted(inst)) return true;
    if (!RemoveSchemeIn(edit, TRoot::ClassesRoot, inst, scheme, report, freed)) return false;
    if (freed) report.FreedInClassesRoot.push_back(scheme);
    return true;
}

bool PassOn(TRegistryEdit& edit, const TInstallation& gone, TReport& report)
{
    std::vector<std::string> freed = report.Freed;
    if (!GiveOut(edit, gone.Scope, gone.Scope, gone.Exe, freed, report)) return false;
    if (!Adapted(gone)) return true;
    // What the user's installations got goes to the adapter's copy too;
    // the rest of what the adapter freed, to the installations for every
    // user, as Windows shows their keys once the user's are gone.
    std::vector<std::string> rest;
    for (const std::string& s : report.FreedInClassesRoot) {
        TFoundValue command;
        if (!ReadValue(edit, gone.Scope, ClassesKey + s + "\\shell\\open\\command", "", command)) return false;
        const std::string program = command.IsText ? ProgramOfCommand(command.Text) : "";
        bool taken = true;
        if (!program.empty() && program != gone.Exe && FileExists(program, TTextCode::Utf8) &&
            !WriteScheme(edit, TRoot::ClassesRoot, s, program, taken))
            return false;
        if (taken) rest.push_back(s);
    }
    return GiveOut(edit, TRoot::Machine, TRoot::ClassesRoot, gone.Exe, rest, report);
}

bool RemoveEarlierRecord(TRoot root, const TRegistrationNames& names, TEarlierRecord which,
                         std::vector<std::string>& removed, std::string& failure)
{
    const std::string app = "Software\\" + names.AppKey, registrants = "Software\\tamblo\\Registrants";
    const std::string record = app + (which == TEarlierRecord::Package ? "\\PackageSchemes" : "\\Registration");
    const HKEY base = RootKey(root);
    auto wide = [](const std::string& text) { return WidePath(text, TTextCode::Utf8); };
    auto failed = [&](const std::string& key, LONG code) {
        failure = "could not change " + RootName(root) + "\\" + key + ": " + SystemErrorText(code);
        return false;
    };
    // The entries' names: the record's key, and the key of each product's
    // record below it (the package's).
    std::vector<std::string> entries = {record};
    HKEY k = nullptr;
    if (RegOpenKeyExW(base, wide(record).c_str(), 0, KEY_READ, &k) == ERROR_SUCCESS) {
        wchar_t name[256];
        for (DWORD i = 0, size = 256; RegEnumKeyExW(k, i, name, &size, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
             ++i, size = 256)
            entries.push_back(record + "\\" + NarrowText(name, size, TTextCode::Utf8));
        RegCloseKey(k);
    }
    // The entries first: a run ended part-way leaves the keys that name them.
    LONG code = RegOpenKeyExW(base, wide(registrants).c_str(), 0, KEY_SET_VALUE, &k);
    if (code == ERROR_SUCCESS) {
        for (const std::string& entry : entries) {
            code = RegDeleteValueW(k, wide(entry).c_str());
            if (code == ERROR_SUCCESS) removed.push_back(RootName(root) + "\\" + registrants + " " + entry);
            if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) break;
        }
        RegCloseKey(k);
    }
    if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) return failed(registrants, code);
    code = RegDeleteTreeW(base, wide(record).c_str());
    if (code == ERROR_SUCCESS) {
        code = RegDeleteKeyW(base, wide(record).c_str());
        if (code != ERROR_SUCCESS && code != ERROR_FILE_NOT_FOUND) return failed(record, code);
        removed.push_back(RootName(root) + "\\" + record);
    } else if (code != ERROR_FILE_NOT_FOUND) {
        return failed(record, code);
    }
    if (removed.empty()) return true;
    TRegistryEdit edit;
    std::vector<std::string> above = KeyChain(app);
    for (const std::string& key : KeyChain(registrants)) above.push_back(key);
    if (!DeleteEmptyKeys(edit, root, above)) {
        failure = edit.Failure;
        return false;
    }
    return true;
}
