// The registration mode: "tamblo.exe /register" registers the tamblo.exe
// that runs as the handler of its link schemes, per user or, with /allusers,
// for every user; "/unregister" removes what the registration added. Run
// from a command prompt, it says there what it did.
#include "RegisterMode_win.h"

#include <windows.h>

#include <vector>

#include "LinkSchemes.h"
#include "Registering_win.h"
#include "base/Console_win.h"
#include "base/Files.h"
#include "options/MyGetOpts_win.h"
#include "trace/Trace.h"

namespace {
// The lines are UTF-8, as the program's path in them is.
void Say(const std::string& line, bool error = false)
{
    Trace("register: " + line);
    WriteConsoleLine(line, TTextCode::Utf8, error);
}

std::string Listed(const std::vector<std::string>& items, const char* separator = " ")
{
    std::string text;
    for (const std::string& s : items) text += (text.empty() ? "" : separator) + s;
    return text;
}

// The lines name the product by the AppName of tamblo.ini once it is read
// (a vendor's package writes its own), before that as tamblo.
int Failed(const std::string& why, const std::string& product = "tamblo")
{
    Say(product + ": " + why + "; nothing was changed", true);
    return 1;
}

// What releases up to 1.1.0 kept of a registration goes after the job.
void RemoveEarlierRecords(const TInstallation& inst)
{
    std::vector<std::string> removed;
    std::string failure;
    if (!RemoveEarlierRecord(inst.Scope, inst.Names, TEarlierRecord::Registration, removed, failure))
        Say("What an earlier release kept stays: " + failure, true);
    if (!removed.empty()) Say("Removed what an earlier release kept: " + Listed(removed, ", "));
}

std::string Whom(const TInstallation& inst) { return inst.Scope == TRoot::Machine ? "every user" : "this user"; }

int Register(const TInstallation& inst)
{
    TRegistryEdit edit;
    TReport report;
    if (!WriteOwnValues(edit, inst, report) || !WriteSchemes(edit, inst, report)) {
        Rollback(edit);
        return Failed(edit.Failure, inst.Names.AppName);
    }
    const std::string& app = inst.Names.AppName;
    Say("tamblo.exe is registered for " + Whom(inst) + ": \"" + inst.Exe + "\"");
    if (!report.Free.empty()) Say("These link types open " + app + " now: " + Listed(report.Free));
    if (!report.Taken.empty()) Say("Another program holds these link types: " + Listed(report.Taken));
    if (!report.Kept.empty())
        Say("These values hold another program's data and stay as they are: " + Listed(report.Kept, ", "));
    Say("To choose " + app + " for a link type: Settings > Apps > Default apps > " + app +
        " (or \"Choose defaults by link type\" at the foot of that page).");
    RemoveEarlierRecords(inst);
    return 0;
}

int Unregister(const TInstallation& inst)
{
    TRegistryEdit edit;
    TReport report;
    bool ok = RemoveOwnValues(edit, inst, report);
    for (const char* scheme : LinkSchemes) ok = ok && RemoveScheme(edit, inst, scheme, report);
    if (!ok || !PassOn(edit, inst, report)) {
        Rollback(edit);
        return Failed(edit.Failure, inst.Names.AppName);
    }
    const std::string& app = inst.Names.AppName;
    if (report.Removed)
        Say(app + " is no longer registered for " + Whom(inst) + ".");
    else
        Say(app + " was not registered for " + Whom(inst) + " from \"" + inst.Exe + "\" (none of its values were found).");
    for (const std::string& line : report.PassedOn) Say("These link types open another program now: " + line);
    RemoveEarlierRecords(inst);
    return 0;
}
}  // namespace

int RunRegistration(bool remove)
{
    TInstallation inst;
    inst.Scope = HasOption("allusers") ? TRoot::Machine : TRoot::User;
    // The path as the system gives it, in UTF-8 for the files beside it and the registry alike.
    inst.Exe = OwnPath(TTextCode::Utf8);
    if (inst.Exe.empty()) return Failed("the program's own path is unknown");
    const std::string pathProblem = CheckCommandPath(inst.Exe);
    if (!remove && !pathProblem.empty()) return Failed(pathProblem);
    std::string failure;
    inst.Names = NamesBeside(inst.Exe, failure);
    if (!failure.empty()) return Failed(failure);

    TRegistrationLocks locks;
    if (!TakeRegistrationLocks(locks, inst.Scope, failure)) return Failed(failure, inst.Names.AppName);
    return remove ? Unregister(inst) : Register(inst);
}
