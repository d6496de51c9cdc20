// The registration mode: "tamblo.exe /register" registers the tamblo.exe
// that runs as the handler of its link schemes, per user or, with /allusers,
// for every user; "/unregister" removes what the registration added. Run
// from a command prompt, it says there what it did.
#include "RegisterMode_win.h"

#include <windows.h>

#include <vector>

#include "LinkSchemes.h"
#include "Registrants_win.h"
#include "RegistryEdit_win.h"
#include "base/Files.h"
#include "options/MyGetOpts_win.h"
#include "tools/CommonTools.h"
#include "trace/Trace.h"

namespace {
// Where the lines go: the standard output or error when the starter gave
// one (a pipe, a file), else the console of the command prompt that started
// this program, which a windowless program must attach to first.
HANDLE OutputFor(DWORD which)
{
    HANDLE h = GetStdHandle(which);
    if (h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN) return h;
    static HANDLE console = nullptr;
    if (!console && AttachConsole(ATTACH_PARENT_PROCESS))
        console = CreateFileA("CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    return console == INVALID_HANDLE_VALUE ? nullptr : console;
}

void Say(const std::string& line, bool error = false)
{
    Trace("register: " + line);
    HANDLE h = OutputFor(error ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    if (!h) return;
    // The lines are Mixed text, as the program's path in them is: a console
    // shows every character of it; a pipe or a file gets the ANSI bytes.
    const TWidePath wide = WidePath(line + "\r\n", TTextCode::Mixed);
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(h, &mode)) {
        WriteConsoleW(h, wide.c_str(), static_cast<DWORD>(wide.size()), &written, nullptr);
    } else {
        const std::string text = NarrowText(wide.c_str(), wide.size(), TTextCode::Ansi);
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

std::string Listed(const std::vector<std::string>& schemes)
{
    std::string text;
    for (const std::string& s : schemes) text += " " + s;
    return text;
}

// A registration made before registrations kept a record (by the earlier
// script): the values that hold what this tamblo.exe writes, and the keys
// below the classes and Software that hold them, as if recorded; only when
// the ProgID opens this tamblo.exe.
std::vector<TRecordEntry> UnrecordedRegistration(const TRegistrationNames& names, char root, bool alsoClassesRoot,
                                                 const std::string& exe)
{
    const std::string classes = "Software\\Classes\\";
    std::vector<TRecordEntry> record;
    if (ReadDefaultText(root, classes + names.ProgId + "\\shell\\open\\command") != CommandOf(exe)) return record;
    auto take = [&](char r, const std::vector<TRegValue>& values, size_t nameCount) {
        for (size_t i = 0; i < values.size(); ++i) {
            TRecordEntry e;
            e.Kind = i < nameCount ? TEntryKind::SchemeName : TEntryKind::Value;
            e.Root = r;
            e.Key = values[i].Key;
            e.Name = values[i].Name;
            e.Written = values[i].Data;
            record.push_back(e);
            for (const std::string& k : KeyChain(values[i].Key)) {
                if (r != 'R' && (k == "Software" || k == "Software\\Classes" || k == "Software\\RegisteredApplications"))
                    continue;
                TRecordEntry key;
                key.Kind = TEntryKind::Key;
                key.Root = r;
                key.Key = k;
                record = MergeRecord(record, {key});
            }
        }
    };
    std::vector<std::pair<char, std::string>> places = {{root, classes}};
    if (alsoClassesRoot) places.push_back({'R', ""});
    for (const auto& place : places) {
        take(place.first, ProgIdValues(names, place.second, exe), 0);
        for (const char* scheme : LinkSchemes)
            if (HoldsOnlyOurs(scheme, ReadKeyTree(place.first, place.second + scheme), {CommandOf(exe)}))
                take(place.first, SchemeValues(scheme, place.second, exe), 2);
    }
    take(root, ApplicationValues(names), 0);
    return record;
}

// The lines name the product by the AppName of tamblo.ini once it is read
// (a vendor's package writes its own), before that as tamblo.
int Failed(const std::string& why, const std::string& product = "tamblo")
{
    Say(product + ": " + why, true);
    return 1;
}

// Where a run registers: per user or for every user, and under Wine also in
// HKEY_CLASSES_ROOT, which Wine's shell reads handlers from alone (a
// prefix's HKLM\Software\Classes); the class keys go there by the same rule.
struct TScope {
    char Root;
    bool AlsoClassesRoot;
    std::string Whom;
    bool Wine;
};

// Under Wine, the record of the other scope (all users for a per-user run,
// this user for an all-users one), which shares the merged classes root.
std::vector<TRecordEntry> OtherScopeRecord(const TScope& scope, const TInstallation& inst)
{
    if (!scope.Wine) return {};
    const char other = scope.Root == 'M' ? 'U' : 'M';
    const TFoundRecord found = ReadRecord(other, inst.RegistrationKey);
    if (!found.Whole || !UntrustedEntry(found.Entries, inst.Names, other, other == 'U').empty()) return {};
    return found.Entries;
}

// The record of an earlier run, when it is the registration's own: a record
// that names anything else is set aside, saying so.
std::vector<TRecordEntry> TrustedRecord(const TScope& scope, const TInstallation& inst)
{
    const TFoundRecord found = ReadRecord(scope.Root, inst.RegistrationKey);
    if (found.Mended) Trace("register: a run ended part-way left its intent; the record is mended by it");
    const std::string where = RootName(scope.Root) + "\\" + inst.RegistrationKey;
    const std::string why = !found.Whole ? "it is no record of the registration's form or size"
                                         : UntrustedEntry(found.Entries, inst.Names, scope.Root, scope.AlsoClassesRoot);
    if (why.empty()) return found.Entries;
    Say("The record in " + where + " is not the registration's own (" + why +
        "); it is set aside, and " + inst.Names.AppName + "'s keys are told by what they hold.");
    return {};
}

int Register(const TScope& scope, const TInstallation& inst, const std::string& exe)
{
    const TRegistrationNames& names = inst.Names;
    const std::vector<TRecordEntry> earlier = TrustedRecord(scope, inst);

    // Ours: the command written now, the ones of earlier paths that the
    // record or the ProgID hold (tamblo moved, or registered again).
    std::vector<std::string> ours = RecordedCommands(earlier);
    ours.push_back(CommandOf(exe));
    const std::string progIdCommand = names.ProgId + "\\shell\\open\\command";
    for (const std::string& c : {ReadDefaultText(scope.Root, "Software\\Classes\\" + progIdCommand),
                                 ReadDefaultText('R', progIdCommand)})
        if (!c.empty()) ours.push_back(c);

    std::vector<TPlannedValue> values;
    auto add = [&](char root, const std::vector<TRegValue>& these) {
        for (const TRegValue& v : these) values.push_back({root, v, TEntryKind::Value});
    };
    add(scope.Root, ProgIdValues(names, "Software\\Classes\\", exe));
    if (scope.AlsoClassesRoot) add('R', ProgIdValues(names, "", exe));
    add(scope.Root, ApplicationValues(names));
    std::vector<std::string> free, taken;
    for (const TPlannedValue& v :
         FreeSchemeValues(scope.Root, scope.AlsoClassesRoot, exe, names.Schemes, ours, free, taken))
        values.push_back(v);

    TRegistryEdit edit;
    edit.OtherScope = OtherScopeRecord(scope, inst);
    // Among the registrants, so that a package's removal passes the schemes
    // it frees on to this registration too; the record takes the entry away.
    if (!ListRegistrant(edit, scope.Root, inst.RegistrationKey, exe, {}) ||
        !WriteRecorded(edit, scope.Root, inst.RegistrationKey, earlier, values)) {
        Rollback(edit);
        return Failed(edit.Failure + "; nothing was changed", names.AppName);
    }
    Say("tamblo.exe is registered for " + scope.Whom + ": \"" + exe + "\"");
    if (!free.empty()) Say("These link types open " + names.AppName + " now:" + Listed(free));
    if (!taken.empty()) Say("Another program holds these link types:" + Listed(taken));
    Say("To choose " + names.AppName + " for a link type: Settings > Apps > Default apps > " + names.AppName +
        " (or \"Choose defaults by link type\" at the foot of that page).");
    return 0;
}

int Unregister(const TScope& scope, const TInstallation& inst, const std::string& exe)
{
    std::vector<TRecordEntry> record = TrustedRecord(scope, inst);
    if (record.empty())
        record = MergeRecord(UnrecordedRegistration(inst.Names, scope.Root, scope.AlsoClassesRoot, exe),
                             RegistrantEntries(scope.Root, inst.RegistrationKey, exe));
    TRegistryEdit edit;
    const std::vector<TRecordEntry> other = OtherScopeRecord(scope, inst);
    if (!RemoveRecorded(edit, scope.Root, inst.RegistrationKey, record) ||
        !HandOverClassKeys(edit, record, scope.Root == 'M' ? 'U' : 'M', inst.RegistrationKey, other)) {
        Rollback(edit);
        return Failed(edit.Failure + "; nothing was changed", inst.Names.AppName);
    }
    if (record.empty())
        Say(inst.Names.AppName + " was not registered for " + scope.Whom + " (no record in " + RootName(scope.Root) + "\\" +
            inst.RegistrationKey + ").");
    else
        Say(inst.Names.AppName + " is no longer registered for " + scope.Whom + ".");
    return 0;
}
}  // namespace

int RunRegistration(bool remove)
{
    const bool allUsers = HasOption("allusers");
    const bool wine = UnderWine();
    const TScope scope{allUsers ? 'M' : 'U', !allUsers && wine, allUsers ? "every user" : "this user", wine};
    // The path for the files beside it, and as the registry's text holds it.
    const std::string path = OwnPath(), exe = OwnPath(TTextCode::Mixed);
    if (exe.empty()) return Failed("the program's own path is unknown; nothing was changed");
    const std::string pathProblem = CheckCommandPath(path);
    if (!remove && !pathProblem.empty()) return Failed(pathProblem + "; nothing was changed");
    const TInstallation inst = InstallationOf(path);
    if (!inst.Failure.empty()) return Failed(inst.Failure + "; nothing was changed");

    TRegistrationLock lock;
    std::string busy;
    if (!TakeRegistrationLock(lock, scope.Root, busy)) return Failed(busy + "; nothing was changed", inst.Names.AppName);
    return remove ? Unregister(scope, inst, exe) : Register(scope, inst, exe);
}
