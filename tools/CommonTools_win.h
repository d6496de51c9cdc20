// System helpers that call the platform: environment expansion, the phone's
// executable lookup and the settings beside the program, process queries and
// process start.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CommonTools.h"

struct _PROCESS_INFORMATION;
using TProcessWaitCallback = std::function<void(const _PROCESS_INFORMATION& info, bool& stop)>;

// Empty also for an expansion longer than twice LongestFilePath, which is
// never made.
std::string ExpandEnvStr(const std::string& text);
// The program's folder, with its paths, in UTF-8 (TTextCode in base/Files.h).
std::string ProgramFolder();
// The phone's file name in UTF-8, from the names beside the program or its
// settings file.
std::string FindPhoneExe();
// The same lookup for a program file at exePath (UTF-8).
std::string FindPhoneExeFor(const std::string& exePath);
// The value of key in section COMMON of the settings file beside the program
// (beside the program file at exePath, UTF-8), read as FindPhoneExe reads
// ExeName, in ANSI as the file holds it; empty when there is none. An
// administrator's policy of that name (Software\Policies\tamblo, the
// machine's, then the user's) wins over the file, which is then not read. An
// existing file that cannot be read raises TFileError.
std::string ReadSetting(const std::string& key);
std::string ReadSettingFor(const std::string& exePath, const std::string& key);
// Its two places apart, for tamblo.exe /check: the administrator's policy
// (perMachine, when given, says whether the machine's), and the file alone.
std::string PolicySetting(const std::string& key, bool* perMachine = nullptr);
std::string FileSettingFor(const std::string& exePath, const std::string& key);
bool IsProcessRunning(uint32_t pid);
// A process as the system lists it.
struct TListedProcess {
    uint32_t Pid = 0;
    uint32_t ParentPid = 0;  // the process that created it, which may have ended since
    uint32_t SessionId = 0;
    uint64_t Created = 0;    // system time, in 100 ns steps
};
// Every process of the system, those of the program file at exePath among
// them (compared by full path without letter case; one that cannot be
// asked for its path is left out), and this process's session.
struct TProcessList {
    std::vector<TListedProcess> All, OfProgram;
    uint32_t OwnSession = 0;
};
TProcessList ListProcessesOf(const std::string& exePath);
// The ids of the running processes of the program file at exePath.
std::vector<uint32_t> ProcessesOf(const std::string& exePath);
std::string GetParentExeName();
// exe and workDir are UTF-8, params ANSI. Without waiting and with
// keepProcess given, the new process's handle is handed over there instead
// of being closed, and the caller closes it. When nothing was started (0),
// startError (when given) gets the system's error code of the start.
uint32_t RunProcess(const std::string& exe, const std::string& params, const std::string& workDir, bool wait,
                    const TProcessWaitCallback& callback = nullptr, void** keepProcess = nullptr,
                    uint32_t* startError = nullptr);
// Why a program could not be started, in words for the trace and /check:
// "not found", "not a program", "access denied", "needs elevated rights",
// else the system's text; each with the error's number.
std::string StartErrorText(uint32_t error);
