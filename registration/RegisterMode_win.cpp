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
#include "base/FileGrace.h"
#include "base/Files.h"
#include "base/Text_win.h"
#include "options/MyGetOpts_win.h"
#include "tools/CommonTools_win.h"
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
    const std::string text = line + "\r\n";
    DWORD mode = 0, written = 0;
    if (GetConsoleMode(h, &mode)) {
        // A console shows its own code page: the path goes there as the
        // characters it names.
        std::vector<wchar_t> wide(text.size());
        const int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                                          static_cast<int>(wide.size()));
        WriteConsoleW(h, wide.data(), static_cast<DWORD>(n), &written, nullptr);
    } else {
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
}

std::string Listed(const std::vector<std::string>& schemes)
{
    std::string text;
    for (const std::string& s : schemes) text += " " + s;
    return text;
}

std::string ModulePath()
{
    std::string path(32768, '\0');
    const DWORD n = GetModuleFileNameA(nullptr, &path[0], static_cast<DWORD>(path.size()));
    path.resize(n < path.size() ? n : 0);
    return path;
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
}  // namespace

int RunRegistration(bool remove)
{
    const bool allUsers = HasOption("allusers");
    const char root = allUsers ? 'M' : 'U';
    const std::string whom = allUsers ? "every user" : "this user";
    const std::string exe = ModulePath();
    if (exe.empty()) return Failed("the program's own path is unknown; nothing was changed");
    const std::string pathProblem = CheckCommandPath(exe);
    if (!remove && !pathProblem.empty()) return Failed(pathProblem + "; nothing was changed");

    TRegistrationNames names;
    try {
        const std::string ini = SettingsFileOf(exe, AnsiCharNext);
        if (FileExists(ini)) names = ReadRegistrationNames(ReadWholeFileWithGrace(ini), SameTextAscii);
    } catch (const TFileError& e) {
        return Failed(std::string(e.what()) + "; nothing was changed");
    }
    const std::string namesProblem = CheckRegistrationNames(names);
    if (!namesProblem.empty()) return Failed(namesProblem + "; nothing was changed");

    const std::string recordKey = "Software\\" + names.AppKey + "\\Registration";
    // Wine's shell reads handlers from HKEY_CLASSES_ROOT alone (a prefix's
    // HKLM\Software\Classes), so the class keys go there too, by the same rule.
    const bool alsoClassesRoot = !allUsers && UnderWine();
    const std::vector<TRecordEntry> earlier = ReadRecord(root, recordKey);
    TRegistryEdit edit;

    if (remove) {
        const std::vector<TRecordEntry> record =
            earlier.empty() ? MergeRecord(UnrecordedRegistration(names, root, alsoClassesRoot, exe),
                                          RegistrantEntries(root, recordKey, exe))
                            : earlier;
        if (!DeleteRecord(edit, root, recordKey) || !RemoveRecorded(edit, record)) {
            Rollback(edit);
            return Failed(edit.Failure + "; nothing was changed", names.AppName);
        }
        if (record.empty())
            Say(names.AppName + " was not registered for " + whom + " (no record in " + RootName(root) + "\\" + recordKey + ").");
        else
            Say(names.AppName + " is no longer registered for " + whom + ".");
        return 0;
    }

    // Ours: the command written now, the ones of earlier paths that the
    // record or the ProgID hold (tamblo moved, or registered again).
    std::vector<std::string> ours = RecordedCommands(earlier);
    ours.push_back(CommandOf(exe));
    const std::string progIdCommand = names.ProgId + "\\shell\\open\\command";
    for (const std::string& c : {ReadDefaultText(root, "Software\\Classes\\" + progIdCommand),
                                 ReadDefaultText('R', progIdCommand)})
        if (!c.empty()) ours.push_back(c);

    std::vector<std::string> free, taken;
    bool ok = true;
    for (const TRegValue& v : ProgIdValues(names, "Software\\Classes\\", exe))
        ok = ok && WriteValue(edit, root, v, TEntryKind::Value);
    if (alsoClassesRoot)
        for (const TRegValue& v : ProgIdValues(names, "", exe)) ok = ok && WriteValue(edit, 'R', v, TEntryKind::Value);
    for (const TRegValue& v : ApplicationValues(names)) ok = ok && WriteValue(edit, root, v, TEntryKind::Value);
    ok = ok && WriteFreeSchemes(edit, root, alsoClassesRoot, exe, names.Schemes, ours, free, taken);
    // Among the registrants, so that a package's removal passes the schemes
    // it frees on to this registration too; the record takes the entry away.
    ok = ok && ListRegistrant(edit, root, recordKey, exe, {});
    ok = ok && WriteRecord(edit, root, recordKey, MergeRecord(earlier, edit.Record));
    if (!ok) {
        Rollback(edit);
        return Failed(edit.Failure + "; nothing was changed", names.AppName);
    }
    Say("tamblo.exe is registered for " + whom + ": \"" + exe + "\"");
    if (!free.empty()) Say("These link types open " + names.AppName + " now:" + Listed(free));
    if (!taken.empty()) Say("Another program holds these link types:" + Listed(taken));
    Say("To choose " + names.AppName + " for a link type: Settings > Apps > Default apps > " + names.AppName +
        " (or \"Choose defaults by link type\" at the foot of that page).");
    return 0;
}
