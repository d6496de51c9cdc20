// The check: "tamblo.exe /check [LINK]", run by support from a command
// prompt. It says which phone a click on the link (without one: a call on
// channel 0) would reach and why, each fact with what to do when it is not
// as it should be, and ends with an exit code that names the first reason
// on the click's way that keeps it from a phone. It sends no command and
// starts nothing: each phone window gets one WM_NULL, which any window
// answers by itself, and the registry and the files are only read.
#include <windows.h>

#include <algorithm>

#include "Channels_win.h"
#include "RunModes.h"
#include "UrlCommands.h"
#include "base/Bounds.h"
#include "base/Console_win.h"
#include "base/Deadline.h"
#include "base/Files.h"
#include "base/Handle_win.h"
#include "base/RegKey_win.h"
#include "base/Text_win.h"
#include "options/MyGetOpts_win.h"
#include "registration/LinkSchemes.h"
#include "registration/Registration.h"
#include "tools/CommonTools_win.h"
#include "trace/Trace.h"

namespace {
// In the order of the click's way; docs/support.md lists them.
enum TCheckCode : int {
    Reaches = 0,
    NotTheHandler = 2,
    NoPhone = 3,
    PhoneCannotStart = 4,
    NotAnswering = 5,
    OtherChannelOnly = 6,
    NoPhoneLink = 7,
};

// Every line is UTF-8 (the paths are); it goes to the trace as well.
void Say(const std::string& line)
{
    Trace("check: " + Printable(line));
    WriteConsoleLine(line, TTextCode::Utf8);
}

std::string InQuotes(const std::string& text) { return "\"" + text + "\""; }

// A value of root\key as text (REG_SZ or REG_EXPAND_SZ as stored), UTF-8;
// empty when there is none. name null: the default value.
std::string RegistryText(HKEY root, const std::string& key, const wchar_t* name)
{
    TRegKey k;
    if (!k.Open(root, key.c_str())) return std::string();
    wchar_t data[2048] = {};
    DWORD type = 0, size = sizeof data - sizeof(wchar_t);
    if (RegQueryValueExW(k.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::string();
    return NarrowText(data, wcsnlen(data, size / sizeof(wchar_t)), TTextCode::Utf8);
}

bool SamePath(const std::string& a, const std::string& b)
{
    const TWidePath wa = WidePath(a, TTextCode::Utf8), wb = WidePath(b, TTextCode::Utf8);
    return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, wa.c_str(), static_cast<int>(wa.size()), wb.c_str(),
                          static_cast<int>(wb.size())) == CSTR_EQUAL;
}

// Who opens a link type for this user, as Windows decides it: the user's
// choice (Windows 8 and later) names a ProgID; else the type's own key,
// the user's over the machine's.
struct THandler {
    std::string Command;  // empty: no program opens it
    std::string Where;
};

THandler HandlerOf(const std::string& scheme)
{
    const std::string choice =
        RegistryText(HKEY_CURRENT_USER,
                     "Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\" + scheme + "\\UserChoice",
                     L"ProgId");
    const std::string key = ClassesKey + (choice.empty() ? scheme : choice) + "\\shell\\open\\command";
    const std::string via = choice.empty() ? std::string() : " by the user's choice " + choice;
    for (const auto& root :
         {std::make_pair(HKEY_CURRENT_USER, "per user"), std::make_pair(HKEY_LOCAL_MACHINE, "per machine")}) {
        const std::string command = RegistryText(root.first, key, nullptr);
        if (!command.empty()) return {command, root.second + via};
    }
    return {std::string(), choice.empty() ? std::string() : "the user's choice " + choice + " has no command"};
}

// What a link type's handler is, for its line: this tamblo.exe (ours),
// another program's command, or none. Ours is a command of the form the
// registration writes that starts this very file; a tamblo.exe in another
// folder is another program (a click reaches that one, and the phone beside
// it).
std::string HandlerFacts(const THandler& h, const std::string& own, bool& ours)
{
    ours = !h.Command.empty() && SamePath(ProgramOfCommand(h.Command), own);
    if (h.Command.empty())
        return "no program opens it" + (h.Where.empty() ? std::string() : " (" + h.Where + ")") +
               ": run tamblo.exe /register, or install the package";
    if (ours) return "this tamblo.exe (" + h.Where + ")";
    return "another program, " + h.Command + " (" + h.Where +
           "): choose tamblo for it in Settings, Default apps, or remove that program's registration";
}

// One line for each handler, with the link types it opens; the link
// types that open this tamblo.exe go to ours.
void SayHandlers(const std::string& own, std::vector<std::string>& ours)
{
    std::vector<std::pair<std::string, std::string>> lines;  // facts, link types
    for (const char* scheme : LinkSchemes) {
        bool isOurs = false;
        const std::string facts = HandlerFacts(HandlerOf(scheme), own, isOurs);
        if (isOurs) ours.push_back(scheme);
        auto at = lines.begin();
        while (at != lines.end() && at->first != facts) ++at;
        if (at == lines.end()) lines.push_back({facts, scheme});
        else at->second += std::string(" ") + scheme;
    }
    for (const auto& line : lines) Say(line.second + ": " + line.first);
}

// The link type of a link, or empty (hang-up and mute come from the phone).
std::string SchemeOf(const std::string& link)
{
    const std::string url = Trim(link);
    for (const char* scheme : LinkSchemes)
        if (StartsWithAscii(url, std::string(scheme) + ":")) return scheme;
    return std::string();
}

// "ExeName "x", no QuickStart": the two settings as one place holds them.
std::string SettingsText(const std::string& exeName, const std::string& quick)
{
    return (exeName.empty() ? std::string("no ExeName") : "ExeName " + InQuotes(Utf8OfAnsi(exeName))) + ", " +
           (quick.empty() ? std::string("no QuickStart") : "QuickStart " + InQuotes(Utf8OfAnsi(quick)));
}

// The settings as the phone lookup and the phone start read them: the
// administrator's policy, which wins, and tamblo.ini.
void SaySettings(const std::string& own)
{
    std::string policy;
    std::string quick;
    for (const char* key : {"ExeName", "QuickStart"}) {
        bool machine = false;
        const std::string value = PolicySetting(key, &machine);
        if (value.empty()) continue;
        policy += std::string(policy.empty() ? "" : ", ") + key + " " + InQuotes(Utf8OfAnsi(value)) +
                  (machine ? " (HKLM)" : " (HKCU)");
        if (std::string(key) == "QuickStart") quick = value;
    }
    Say(policy.empty() ? std::string("policy: none under Software\\Policies\\tamblo")
                       : "policy: " + policy + " under Software\\Policies\\tamblo, over tamblo.ini; the "
                                                 "administrator's Group Policy sets it");
    const std::string ini = SettingsFileOf(own, SingleByteCharNext);
    if (!FileExists(ini, TTextCode::Utf8)) {
        Say("settings: no " + InQuotes(ini));
    } else {
        try {
            const std::string fileQuick = FileSettingFor(own, "QuickStart");
            Say("settings " + InQuotes(ini) + ": " + SettingsText(FileSettingFor(own, "ExeName"), fileQuick));
            if (quick.empty()) quick = fileQuick;
        } catch (const TFileError& e) {
            Say("settings " + InQuotes(ini) + " cannot be read: " + Utf8OfAnsi(e.what()) +
                "; a call that needs it ends in an error box: let the user read it");
        }
    }
    Say(quick == "0" ? "quick start: off" : "quick start: on");
}

// 0 when the file is a program that the system can start, else why not.
uint32_t ProgramProblem(const std::string& path)
{
    DWORD type = 0;
    SetLastError(0);
    if (GetBinaryTypeW(WidePath(path, TTextCode::Utf8).c_str(), &type))
        return type == SCS_32BIT_BINARY || type == SCS_64BIT_BINARY ? 0 : ERROR_BAD_EXE_FORMAT;
    const DWORD error = GetLastError();
    return error ? error : ERROR_BAD_EXE_FORMAT;
}

// The program file of process pid, UTF-8; empty when it cannot be asked.
std::string ProcessPath(uint32_t pid)
{
    const THandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
    wchar_t image[LongestFilePath + 1];
    DWORD size = LongestFilePath;
    if (!process.IsOpen() || !QueryFullProcessImageNameW(process.Get(), 0, image, &size)) return std::string();
    return NarrowText(image, size, TTextCode::Utf8);
}

// The phone windows: whose each is, and whether it answers.
struct TChannelFacts {
    bool Asked = false;  // the link's channel has a window
    bool Answers = false;
    uint32_t Pid = 0;
    int32_t Other = -1;  // a channel with a window that the link does not ask for
};

TChannelFacts SayChannels(int32_t asked)
{
    TChannelFacts facts;
    const std::vector<TChannelWindow> windows = ChannelWindows();
    if (windows.empty()) Say("phone windows: none on any channel");
    for (const TChannelWindow& w : windows) {
        const TDeadline since = TDeadline::Never();
        DWORD_PTR result = 0;
        const bool answers = SendMessageTimeoutW(static_cast<HWND>(w.Window), WM_NULL, 0, 0, SMTO_NORMAL,
                                                 CheckAnswerBound, &result) != 0;
        const std::string path = ProcessPath(w.Pid);
        Say("channel " + std::to_string(w.PhoneId) + ": the window of pid " + std::to_string(w.Pid) +
            (path.empty() ? std::string() : " " + InQuotes(path)) +
            (answers ? ", answered in " + std::to_string(since.Gone()) + " ms"
                     : ", no answer within " + std::to_string(CheckAnswerBound / 1000) +
                           " s: the phone is busy or hung (a click waits 25 s for it); restart the phone"));
        if (w.PhoneId == asked && !facts.Asked) {
            facts.Asked = true;
            facts.Answers = answers;
            facts.Pid = w.Pid;
        } else if (w.PhoneId != asked && facts.Other < 0) {
            facts.Other = w.PhoneId;
        }
    }
    return facts;
}

// The program a call starts when its channel has no window; its path (empty:
// none), with why it cannot be started in problem.
std::string SayPhoneProgram(const std::string& own, uint32_t& problem)
{
    problem = 0;
    std::string name;
    try {
        name = FindPhoneExe();
    } catch (const TFileError&) {
        // Said with the settings.
    }
    if (name.empty()) {
        Say("phone program: none: no Pellim.exe, Vostrel.exe or quorrel.exe beside tamblo.exe and no ExeName (of a "
            "policy or tamblo.ini); put tamblo.exe into the phone's folder, or name the phone in ExeName");
        return std::string();
    }
    const std::string path = ProgramFolderOf(own, SingleByteCharNext) + name;
    bool known = false;
    for (const char* n : PhoneExeNames) known = known || name == n;
    const bool byPolicy = !known && !PolicySetting("ExeName").empty();
    const std::string found = known ? "found beside tamblo.exe" : byPolicy ? "ExeName of the policy" : "ExeName of tamblo.ini";
    problem = ProgramProblem(path);
    if (problem == 0) Say("phone program: " + InQuotes(path) + ", " + found);
    else
        Say("phone program: " + InQuotes(path) + ", " + found + ", cannot be started: " + StartErrorText(problem) +
            (known      ? "; replace it by the phone program"
             : byPolicy ? "; the administrator mends the policy, or puts the phone program there"
                        : "; mend ExeName, or put the phone program there"));
    return path;
}

// Processes of the phone program without a channel window (a phone that is
// loading): a call waits for their window and starts no phone beside them.
// A process that has the window of any channel serves that channel and is
// left out, as the phone start leaves it out. The first one's pid, or 0.
uint32_t SayWindowlessPhones(const std::string& path)
{
    const std::vector<TChannelWindow> windows = ChannelWindows();
    uint32_t first = 0;
    for (uint32_t pid : ProcessesOf(path)) {
        bool hasWindow = false;
        for (const TChannelWindow& w : windows) hasWindow = hasWindow || w.Pid == pid;
        if (hasWindow) continue;
        Say("pid " + std::to_string(pid) +
            " runs the phone program without a phone window: a call waits for its window (at most 55 s) and "
            "starts no phone beside it; if it never opens one, end it");
        if (!first) first = pid;
    }
    return first;
}

// The note for a channel without a window while a phone runs on another.
std::string OtherChannel(int32_t other)
{
    if (other < 0) return std::string();
    return "; a phone runs on channel " + std::to_string(other) +
           ": if it is the user's, the link's PHONEID and the phone's /PHONEID differ";
}
}  // namespace

int RunCheck(const std::string& version)
{
    const std::string own = OwnPath(TTextCode::Utf8);
    const std::string given = GetParam(2);
    const std::string link = given.empty() ? "callto:" : given;
    const TUrlCommand urlCommand = ClassifyUrl(link, ExpandEnvStr, AnsiCharNext);
    int32_t asked = 0;
    PhoneIdOfTitle(urlCommand.ChannelName, asked);
    Say("tamblo " + version + ", " + InQuotes(own));
    if (!urlCommand.SendWanted) {
        Say(InQuotes(Utf8OfAnsi(link)) +
            " is no call, hang-up or mute link: a click on it sends the phone nothing; check the link itself");
        return NoPhoneLink;
    }
    Say((given.empty() ? std::string("no link given") : "the link " + InQuotes(Utf8OfAnsi(link))) + ": a " +
        KindName(urlCommand.Kind) + " on channel " + std::to_string(asked) + ", window title " +
        urlCommand.ChannelName);

    // Without a link, any of the link types will do; hang-up and mute come
    // from the phone, not through the shell.
    const std::string scheme = given.empty() ? std::string() : SchemeOf(link);
    const bool viaShell = given.empty() || !scheme.empty();
    std::vector<std::string> ours;
    SayHandlers(own, ours);
    const bool handled = scheme.empty() ? !ours.empty() : std::find(ours.begin(), ours.end(), scheme) != ours.end();
    int code = viaShell && !handled ? NotTheHandler : Reaches;

    SaySettings(own);
    const std::string traceFile = TraceFileOfRun();
    Say(traceFile.empty() ? "trace: off; docs/support.md says how to switch it on"
                          : "trace: on, into " + InQuotes(traceFile));

    uint32_t problem = 0;
    const std::string phone = SayPhoneProgram(own, problem);
    const TChannelFacts channels = SayChannels(asked);
    const uint32_t loading = phone.empty() ? 0 : SayWindowlessPhones(phone);

    const std::string channel = "channel " + std::to_string(asked);
    int phoneCode = Reaches;
    if (channels.Asked && channels.Answers) {
        Say("a click reaches the phone on " + channel + " (pid " + std::to_string(channels.Pid) + ")");
    } else if (channels.Asked) {
        phoneCode = NotAnswering;
        Say("a click finds the phone on " + channel + " and waits for it: it did not answer");
    } else if (!urlCommand.PhoneStart) {
        phoneCode = NoPhone;
        Say(channel + " has no window, and a hang-up or mute starts no phone: start the phone");
    } else if (loading != 0) {
        Say(channel + " has no window yet: a click waits for the phone that is loading (pid " +
            std::to_string(loading) + ") and asks it once its window is there");
    } else if (!phone.empty() && problem == 0) {
        Say(channel + " has no window: a click starts " + InQuotes(phone) + " " + PhoneStartParams(urlCommand.PhoneId) +
            " and asks it" + OtherChannel(channels.Other));
    } else {
        phoneCode = !phone.empty() ? PhoneCannotStart : channels.Other >= 0 ? OtherChannelOnly : NoPhone;
        Say(channel + " has no window, and no phone can be started for it" + OtherChannel(channels.Other));
    }
    if (code == Reaches) code = phoneCode;
    if (code == NotTheHandler)
        Say(scheme.empty() ? "no link type opens this tamblo.exe: a click never reaches it"
                           : scheme + " links do not open this tamblo.exe: a click never reaches it");
    Say("exit code " + std::to_string(code));
    return code;
}
